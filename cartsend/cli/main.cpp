// cartsend-cli: sends one file to the cartridge from the command line, for
// build-and-send loops.
//
//   cartsend-cli --list
//   cartsend-cli --port DEVICE [--timeout MS] FILE
//
// Exit status: 0 sent and every echo matched, 4 sent with echo mismatches,
// 1 file, serial or output failure, 2 bad usage.
//
// File and device names are taken from the command line as the bytes they
// are, whatever their encoding, and printed with control bytes escaped.

#include "cartsend/cli/console_view.h"
#include "cartsend/cli/echo_recorder.h"
#include "cartsend/upload/qt_serial_port.h"
#include "cartsend/upload/upload.h"

#include <QCoreApplication>

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

enum ExitStatus {
    kClean = 0,
    kFailure = 1,
    kBadUsage = 2,
    kEchoMismatches = 4,
};

constexpr const char* kUsage =
    "Usage: cartsend-cli [options] FILE\n"
    "Sends a file to a Korvane cartridge over a serial line, checking every byte's echo.\n"
    "Exit status: 0 clean, 4 echo mismatches, 1 file or serial failure, 2 bad usage.\n"
    "\n"
    "Options:\n"
    "  -h, --help       Displays help on commandline options.\n"
    "  -v, --version    Displays version information.\n"
    "  --list           List the serial devices present and exit.\n"
    "  --port <DEVICE>  Serial device to send through, e.g. /dev/ttyUSB0.\n"
    "  --timeout <MS>   How long to wait for each echo (default 1000).\n"
    "\n"
    "Arguments:\n"
    "  FILE             File to send.\n";

// A name as it may be shown on a terminal: control characters (C0, DEL and
// C1), bytes that are not UTF-8 and the backslash become \xHH, so that a
// name cannot send escape sequences to the terminal.
std::string printable(const std::string& name) {
    std::string text;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                                                           : 0;
        if (i + length > name.size())
            length = 0;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0) != 0x80)
                length = 0;
            code = (code << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        const bool invalid = length == 0 || overlong || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000);
        if (invalid || code < 0x20 || (code >= 0x7F && code < 0xA0) || code == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
            text += escaped;
            ++i;
        } else {
            text.append(name, i, length);
            i += length;
        }
    }
    return text;
}

int badUsage(const std::string& message) {
    std::fprintf(stderr, "cartsend-cli: %s\nTry 'cartsend-cli --help'.\n", message.c_str());
    return kBadUsage;
}

// Everything printed must have reached standard output: a report lost to a
// full disk or a closed pipe is a failure.
int flushed(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    const int code = errno;
    std::fprintf(stderr, "cartsend-cli: standard output: %s\n", std::strerror(code));
    return kFailure;
}

int listDevices() {
    cartsend::QtSerialPort port;
    std::vector<std::string> devices;
    port.listDevices(devices);
    for (const auto& device : devices)
        std::printf("%s\n", printable(device).c_str());
    return kClean;
}

void reportMismatches(const cartsend::cli::EchoRecorder& recorder) {
    std::printf("%lld echo mismatch%s\n", static_cast<long long>(recorder.mismatchCount()),
                recorder.mismatchCount() == 1 ? "" : "es");
    for (const auto& mismatch : recorder.mismatches())
        std::printf("  offset %lld (0x%04llX): sent 0x%02X, received 0x%02X\n",
                    static_cast<long long>(mismatch.offset), static_cast<long long>(mismatch.offset),
                    mismatch.sent, mismatch.received);
    if (recorder.mismatchCount() > static_cast<std::int64_t>(recorder.mismatches().size()))
        std::printf("  ...\n");
}

// Why the file was not sent whole, in the sender's words.
std::string fileFailure(const cartsend::UploadResult& result) {
    switch (result.outcome) {
    case cartsend::UploadOutcome::Sent:
        break;
    case cartsend::UploadOutcome::NotOpened:
    case cartsend::UploadOutcome::ReadFailed:
        return std::strerror(result.error);
    case cartsend::UploadOutcome::NotRegular:
        return "not a regular file";
    case cartsend::UploadOutcome::FileChanged:
        return cartsend::kFileChangedText;
    }
    return {};
}

int send(const std::string& device, int timeoutMs, const std::filesystem::path& file) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(file, ignored);
    const std::int64_t fileSize = ignored ? 0 : static_cast<std::int64_t>(size);

    cartsend::QtSerialPort port(timeoutMs);
    cartsend::cli::EchoRecorder recorder(port);
    cartsend::cli::ConsoleView view(recorder, fileSize, isatty(STDERR_FILENO) == 1, stderr);
    cartsend::UploadResult result;
    try {
        port.setDeviceName(device);
        port.open();
        result = cartsend::upload(file, recorder, view);
    } catch (const cartsend::SerialError& error) {
        std::fprintf(stderr, "cartsend-cli: %s: %s\n", printable(device).c_str(), error.what());
        return kFailure;
    }
    if (result.outcome != cartsend::UploadOutcome::Sent) {
        std::fprintf(stderr, "cartsend-cli: %s: %s\n", printable(file).c_str(), fileFailure(result).c_str());
        return kFailure;
    }
    port.close();  // the end byte is on its way; closing waits for nothing else

    const double seconds = view.elapsedSeconds();
    const std::int64_t sent = recorder.bytesSent();
    std::printf("sent %lld bytes to %s in %.2f s (%.0f bytes/s)\n", static_cast<long long>(sent),
                printable(device).c_str(), seconds, seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
    if (recorder.mismatchCount() == 0)
        return kClean;
    reportMismatches(recorder);
    return kEchoMismatches;
}

struct Arguments {
    bool help = false;
    bool version = false;
    bool list = false;
    std::optional<std::string> port;
    std::optional<std::string> timeout;
    std::vector<std::string> files;
};

// Parses the command line into arguments; the text of the first fault when
// it cannot.
std::optional<std::string> parse(int argc, char* argv[], Arguments& arguments) {
    enum { kList = 256, kPort, kTimeout };
    static const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {"list", no_argument, nullptr, kList},
        {"port", required_argument, nullptr, kPort},
        {"timeout", required_argument, nullptr, kTimeout},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the faults are told below, in one form
    for (;;) {
        const int option = getopt_long(argc, argv, ":hv", options, nullptr);
        if (option == -1)
            break;
        // The option at fault: a short one by its letter, a long one as given.
        const auto given = [argv] {
            return optopt > 0 && optopt < 256 ? std::string{'-', static_cast<char>(optopt)}
                                              : printable(argv[optind - 1]);
        };
        switch (option) {
        case 'h':
            arguments.help = true;
            break;
        case 'v':
            arguments.version = true;
            break;
        case kList:
            arguments.list = true;
            break;
        case kPort:
        case kTimeout: {
            auto& value = option == kPort ? arguments.port : arguments.timeout;
            if (value)
                return std::string(option == kPort ? "--port" : "--timeout") + " given more than once";
            value = optarg;
            break;
        }
        case ':':
            return "missing value after '" + given() + "'";
        default:
            return "unknown option '" + given() + "'";
        }
    }
    for (int i = optind; i < argc; ++i)
        arguments.files.emplace_back(argv[i]);
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    Arguments arguments;
    if (const auto fault = parse(argc, argv, arguments))
        return badUsage(*fault);
    if (arguments.help) {
        std::fputs(kUsage, stdout);
        return flushed(kClean);
    }
    if (arguments.version) {
        std::printf("cartsend-cli %s\n", PROJECT_VERSION);
        return flushed(kClean);
    }

    // The serial port stands on Qt's event machinery.
    QCoreApplication app(argc, argv);
    if (arguments.list) {
        if (arguments.port || !arguments.files.empty())
            return badUsage("--list takes no device and no file");
        return flushed(listDevices());
    }
    if (!arguments.port)
        return badUsage("no device given (--port DEVICE)");
    if (arguments.files.size() != 1)
        return badUsage(arguments.files.empty() ? "no file given" : "only one file can be sent at a time");
    int timeoutMs = 1000;
    if (arguments.timeout) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(arguments.timeout->c_str(), &end, 10);
        if (arguments.timeout->empty() || *end != '\0' || errno != 0 || value <= 0 || value > 24 * 3600 * 1000)
            return badUsage("--timeout needs a positive number of milliseconds");
        timeoutMs = static_cast<int>(value);
    }
    return flushed(send(*arguments.port, timeoutMs, std::filesystem::path(arguments.files.front())));
}
