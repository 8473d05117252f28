/*
 * Words the outcomes of a send, a failed open and a watch as text for the command-line sender to
 * print. The functions share no state and return their text without a line end, program name or
 * clock time, which the caller adds. Names go in as given, so a caller that prints them escapes
 * control bytes first.
 */
#include "cartsend/cli/messages.h"

#include "cartsend/upload/sender_texts.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string_view>

namespace cartsend::cli {

// "ttyUSB0" becomes "/dev/ttyUSB0"; a name with a slash anywhere, even "./tty", stays as it is,
// and an empty one must not turn into "/dev/".
std::string fullDevicePath(const std::string& device) {
    if (device.empty() || device.find('/') != std::string::npos)
        return device;
    return "/dev/" + device;
}

std::string timeoutText(std::int64_t offset, std::int64_t total, int timeoutMs) {
    // The wording takes 55 characters and the numbers at most 20, 20 and 11, so the longest text
    // fits with its terminator.
    char text[128];
    std::snprintf(text, sizeof text,
                  "Timeout: no echo for the byte at offset %" PRId64 " of %" PRId64 " within %d ms", offset,
                  total, timeoutMs);
    return text;
}

std::string lineLostText(const std::string& reason, std::int64_t sent, std::int64_t total) {
    return reason + ". " + stoppedAtText(sent, total);
}

std::string stoppedBySignalText(int signal, std::int64_t sent, std::int64_t total) {
    const char* name = signal == SIGINT    ? "SIGINT"
                       : signal == SIGTERM ? "SIGTERM"
                       : signal == SIGHUP  ? "SIGHUP"
                                           : nullptr;
    const std::string shown = name ? name : "signal " + std::to_string(signal);
    return "stopped by " + shown + ". " + stoppedAtText(sent, total);
}

std::string openFailureHint(const std::string& device, int code) {
    if (code == EACCES || code == EPERM) {
        struct stat info {};
        // stat follows a symbolic link, so the group named is that of the device itself.
        if (::stat(fullDevicePath(device).c_str(), &info) != 0)
            return {};
        // A group id without an entry gives null; its number is shown instead.
        const group* owner = ::getgrgid(info.st_gid);
        const std::string name = owner ? owner->gr_name : std::to_string(info.st_gid);
        return "  The device belongs to the group '" + name + "': add yourself to it (sudo usermod -aG " +
               name + " \"$USER\") and log in again.";
    }
    // Only a bare name was looked for in /dev, so a path with a slash gets no hint.
    if (code == ENOENT && !device.empty() && device.find('/') == std::string::npos)
        return "  No such device in /dev; 'cartsend-cli --list' shows the serial devices present.";
    return {};
}

std::string notAnImageReason(std::span<const std::uint8_t> file) {
    // Every cartridge image starts with these bytes; 32 KiB is all a
    // cartridge's address space holds.
    constexpr std::string_view kHeader = "g GCE ";
    constexpr std::size_t kMaxImageBytes = 32768;
    std::string reason;
    // The size test comes first: it keeps std::equal from reading past the end of a short or empty
    // file.
    if (file.size() < kHeader.size() || !std::equal(kHeader.begin(), kHeader.end(), file.begin()))
        reason = "it does not start with the \"g GCE \" header";
    // Exactly 32768 bytes still pass. A 40000-byte text file gets both reasons, joined by "; ".
    if (file.size() > kMaxImageBytes) {
        if (!reason.empty())
            reason += "; ";
        reason +=
            std::to_string(file.size()) + " bytes; an image holds at most " + std::to_string(kMaxImageBytes);
    }
    return reason;
}

std::string watchStartText(const std::string& file, const std::string& device) {
    return "Watching " + file + "; every change is sent to " + device + ". Ctrl+C stops.";
}

std::string watchGoesOnText(const std::string& file) {
    return "Still watching " + file + "; the next change is sent again.";
}

std::string watchEmptyText(const std::string& file) {
    return file + " is empty: not sent; still watching.";
}

std::string watchStillOpenText(const std::string& file, int seconds) {
    return file + ": warning: still open for writing after " + std::to_string(seconds) +
           " s; sending it as it is now";
}

}  // namespace cartsend::cli
