// cartsend-cli: sends one file to the cartridge from the command line, for
// build-and-send loops.
//
//   cartsend-cli --list [--json]
//   cartsend-cli [--port DEVICE] [--timeout MS] [--watch] [--quiet] FILE
//
// Without --port the device is $CARTSEND_PORT, else the one the loader
// window remembers. --watch sends the file again whenever it has been
// written, closed by its writer and left alone for a moment, until Ctrl+C;
// an empty file is not sent then. A file that does not
// look like a cartridge image is sent with a warning, which --quiet drops.
//
// Exit status: 0 sent and every echo matched, 4 sent with echo mismatches,
// 5 sent and matched but the file changed meanwhile, 1 file, serial or
// output failure, 2 bad usage; ended by SIGINT, SIGTERM or SIGHUP, the
// signal's status (130, 143, 129).
//
// File and device names are taken from the command line as the bytes they
// are, whatever their encoding, and printed with control bytes escaped.

#include "cartsend/cli/console_progress.h"
#include "cartsend/cli/default_port.h"
#include "cartsend/cli/device_listing.h"
#include "cartsend/cli/file_watch.h"
#include "cartsend/cli/messages.h"
#include "cartsend/cli/open_writers.h"
#include "cartsend/serial/device_details.h"
#include "cartsend/serial/terminal_serial_port.h"
#include "cartsend/upload/sender_texts.h"
#include "cartsend/upload/upload.h"
#include "plumbing/file_size_signal.h"
#include "plumbing/program_texts.h"
#include "plumbing/regular_file.h"
#include "plumbing/standard_output.h"
#include "plumbing/terminal_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace {

enum ExitStatus {
    kClean = 0,
    kFailure = 1,
    kBadUsage = 2,
    kEchoMismatches = 4,
    kFileChanged = 5,
};

constexpr const char* kUsage =
    "Usage: cartsend-cli [options] FILE\n"
    "Sends a file to a Korvane cartridge over a serial line, checking every byte's echo.\n"
    "Exit status: 0 clean, 4 echo mismatches, 5 the file changed while sent,\n"
    "1 file or serial failure, 2 bad usage.\n"
    "\n"
    "Options:\n"
    "  -h, --help       Displays help on commandline options.\n"
    "  -v, --version    Displays version information.\n"
    "  --list           List the serial devices present and exit: path, description,\n"
    "                   manufacturer, USB vendor:product id, serial number.\n"
    "  --json           With --list: print them as a JSON array.\n"
    "  --port <DEVICE>  Serial device to send through, e.g. /dev/ttyUSB0; by default\n"
    "                   $CARTSEND_PORT, else the device the cartsend window remembers.\n"
    "  --timeout <MS>   How long to wait for each echo (default 1000).\n"
    "  --watch          Send FILE again each time it is written, until Ctrl+C.\n"
    "  -q, --quiet      No warning for a file that does not look like a cartridge\n"
    "                   image (it is sent all the same).\n"
    "\n"
    "Arguments:\n"
    "  FILE             File to send.\n";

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

int listDevices(bool json) {
    std::vector<cartsend::DeviceDetails> devices = cartsend::listDeviceDetails();
    if (json) {
        std::fputs(cartsend::cli::detailsJson(devices).c_str(), stdout);
        return kClean;
    }
    for (cartsend::DeviceDetails& device : devices) {
        device.device = plumbing::escapeName(device.device);
        std::printf("%s\n", cartsend::cli::detailsLine(device).c_str());
    }
    return kClean;
}

// The same words as the window's box, then where the first mismatches were.
void reportEchoes(const cartsend::EchoReport& echoes) {
    if (echoes.clean()) {
        std::printf("%s\n", cartsend::echoesMatchedText(echoes).c_str());
        return;
    }
    std::printf("%s\n", cartsend::verifyErrorText(echoes).c_str());
    for (const auto& mismatch : echoes.mismatches())
        std::printf("  offset %lld (0x%04llX): sent 0x%02X, received 0x%02X\n",
                    static_cast<long long>(mismatch.offset), static_cast<long long>(mismatch.offset),
                    mismatch.sent, mismatch.received);
    if (echoes.mismatchCount() > static_cast<std::int64_t>(echoes.mismatches().size()))
        std::printf("  ...\n");
}

// The signal that asked the program to end, 0 while none has. The handler
// only notes it and makes the wake pipe readable, which ends a wait for the
// line or the watch's event loop at once.
volatile std::sig_atomic_t g_signal = 0;
int g_wakeRead = -1;
int g_wakeWrite = -1;

void noteSignal(int signal) {
    g_signal = signal;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(g_wakeWrite, &byte, 1);
}

// Ends by the signal that was noted, as the default action would have: the
// shell sees 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
[[noreturn]] void endBySignal() {
    std::fflush(stdout);
    std::signal(g_signal, SIG_DFL);
    std::raise(g_signal);
    std::_Exit(128 + g_signal);
}

struct Target {
    std::string device;
    std::string source;  // where the device came from, empty for --port
};

// " (from $CARTSEND_PORT)" and the like, as reports name the device's source.
std::string sourceText(const Target& target) {
    return target.source.empty() ? std::string() : " (from " + plumbing::escapeName(target.source) + ")";
}

// The console's progress, and a warning before a file that does not look
// like a cartridge image (a README picked by mistake) goes out.
class SendProgress final : public cartsend::UploadProgress {
public:
    SendProgress(cartsend::cli::ConsoleProgress& progress, std::string file, std::string when, bool quiet)
        : m_progress(progress), m_file(std::move(file)), m_when(std::move(when)), m_quiet(quiet) {}

    void fileRead(std::span<const std::uint8_t> bytes) override {
        const std::string reason = cartsend::cli::notAnImageReason(bytes);
        if (!m_quiet && !reason.empty())
            std::fprintf(stderr,
                         "%scartsend-cli: %s: warning: not a cartridge image (%s); sending it anyway\n",
                         m_when.c_str(), m_file.c_str(), reason.c_str());
    }
    bool sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) override {
        return m_progress.sent(done, total, mismatches);
    }

private:
    cartsend::cli::ConsoleProgress& m_progress;
    std::string m_file;
    std::string m_when;
    bool m_quiet;
};

struct Options {
    int timeoutMs = 1000;
    bool quiet = false;
};

// "[14:03:22] ", the time a send of a watch ended.
std::string clockPrefix() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "[%H:%M:%S] ", &local);
    return text;
}

// Opens the port, sends the file and closes the port again, reporting the
// outcome; the exit status of this send. `watching` prefixes each report
// with the time. A signal ends the program here, the port released and no
// end byte sent.
int send(const Target& target, const Options& options, const std::filesystem::path& file, bool watching) {
    const std::string when = watching ? clockPrefix() : std::string();
    const std::string device = plumbing::escapeName(cartsend::cli::fullDevicePath(target.device));
    const std::string name = plumbing::escapeName(file.native());

    cartsend::TerminalSerialPort port(options.timeoutMs);
    port.setInterruptDescriptor(g_wakeRead);
    try {
        port.setDeviceName(target.device);
        port.open();
    } catch (const cartsend::SerialError& error) {
        if (g_signal != 0)
            endBySignal();
        std::fprintf(stderr, "%scartsend-cli: %s: %s\n", when.c_str(), device.c_str(), error.what());
        const std::string hint = cartsend::cli::openFailureHint(target.device, error.code());
        if (!hint.empty())
            std::fprintf(stderr, "%s\n", hint.c_str());
        return kFailure;
    }

    if (g_signal != 0) {  // noted while the device was opened
        port.close();
        endBySignal();
    }

    cartsend::cli::ConsoleProgress progress(isatty(STDERR_FILENO) == 1, stderr, g_signal);
    SendProgress view(progress, name, when, options.quiet);
    const cartsend::UploadResult result = cartsend::upload(file, port, view);
    const bool begun = result.outcome == cartsend::UploadOutcome::Stopped ||
                       result.outcome == cartsend::UploadOutcome::SerialFailed;
    if (g_signal != 0 && result.outcome != cartsend::UploadOutcome::Sent) {
        std::fputc('\n', stderr);
        port.close();  // no end byte: the cartridge must not take a part for the whole
        if (begun)
            std::fprintf(
                stderr, "%scartsend-cli: %s: %s\n", when.c_str(), device.c_str(),
                cartsend::cli::stoppedBySignalText(g_signal, result.echoes.bytes(), result.total).c_str());
        endBySignal();
    }
    progress.finish();
    if (result.outcome == cartsend::UploadOutcome::SerialFailed) {
        std::string text = result.serialText;
        if (text == cartsend::kTimeoutText)
            text = cartsend::cli::timeoutText(result.echoes.bytes(), result.total, options.timeoutMs);
        else
            text = cartsend::cli::lineLostText(text, result.echoes.bytes(), result.total);
        std::fprintf(stderr, "%scartsend-cli: %s: %s\n", when.c_str(), device.c_str(), text.c_str());
        return kFailure;
    }
    if (result.outcome != cartsend::UploadOutcome::Sent) {
        std::fprintf(stderr, "%scartsend-cli: %s: %s\n", when.c_str(), name.c_str(),
                     cartsend::refusalReason(result).c_str());
        return kFailure;
    }
    port.close();  // the end byte is on its way; closing waits for nothing else

    const double seconds = progress.elapsedSeconds();
    const std::int64_t sent = result.echoes.bytes();
    const std::string from = sourceText(target);
    // The rate in the progress bar's unit.
    std::printf("%ssent %lld bytes to %s%s in %.2f s (%.1f KiB/s)\n", when.c_str(),
                static_cast<long long>(sent), device.c_str(), from.c_str(), seconds,
                seconds > 0 ? static_cast<double>(sent) / seconds / 1024.0 : 0.0);
    reportEchoes(result.echoes);
    std::fflush(stdout);
    if (result.fileChanged)
        std::fprintf(stderr, "%scartsend-cli: %s: %s\n", when.c_str(), name.c_str(),
                     cartsend::kFileChangedWarning);
    if (!result.echoes.clean())
        return kEchoMismatches;
    return result.fileChanged ? kFileChanged : kClean;
}

// How long a writer may hold the watched file open before it is sent as it is.
constexpr int kWatchOpenLimitSeconds = 10;

// Sends the file, then again whenever it has changed, until a signal ends
// the program. Failed sends are reported and the watch goes on.
[[noreturn]] void watch(const Target& target, const Options& options, const std::filesystem::path& file) {
    // Watching first: a change during the first send gives the next one.
    cartsend::cli::FileWatch changes(file, std::chrono::milliseconds(300),
                                     std::chrono::seconds(kWatchOpenLimitSeconds));
    const std::string name = plumbing::escapeName(file.native());
    if (changes.error() != 0) {
        std::fprintf(stderr, "cartsend-cli: cannot watch %s: %s\n", name.c_str(),
                     std::strerror(changes.error()));
        std::exit(kFailure);
    }
    const std::string from = sourceText(target);
    std::fprintf(stderr, "%s\n",
                 cartsend::cli::watchStartText(
                     name, plumbing::escapeName(cartsend::cli::fullDevicePath(target.device)) + from)
                     .c_str());
    const auto sendOnce = [&](bool stillOpen) {
        const std::optional<plumbing::FileVersion> version = plumbing::currentVersion(file);
        if (version && version->size == 0) {
            std::fprintf(stderr, "%s\n", cartsend::cli::watchEmptyText(name).c_str());
            return;
        }
        if (stillOpen)
            std::fprintf(stderr, "%scartsend-cli: %s\n", clockPrefix().c_str(),
                         cartsend::cli::watchStillOpenText(name, kWatchOpenLimitSeconds).c_str());
        if (send(target, options, file, true) != kClean && g_signal == 0)
            std::fprintf(stderr, "%s\n", cartsend::cli::watchGoesOnText(name).c_str());
    };
    QSocketNotifier woken(g_wakeRead, QSocketNotifier::Read);
    QObject::connect(&woken, &QSocketNotifier::activated, [] { QCoreApplication::exit(); });
    QObject::connect(&changes, &cartsend::cli::FileWatch::changed, sendOnce);
    // A build under way at the start is sent once it is done.
    const std::optional<plumbing::FileVersion> start = plumbing::currentVersion(file);
    if (start && cartsend::cli::heldOpenForWriting(start->device, start->inode))
        changes.takeWhenClosed();
    else
        sendOnce(false);
    if (g_signal == 0)
        QCoreApplication::exec();
    endBySignal();
}

struct Arguments {
    bool help = false;
    bool version = false;
    bool list = false;
    bool json = false;
    bool watch = false;
    bool quiet = false;
    std::optional<std::string> port;
    std::optional<std::string> timeout;
    std::vector<std::string> files;
};

// Parses the command line into arguments; the text of the first fault when
// it cannot.
std::optional<std::string> parse(int argc, char* argv[], Arguments& arguments) {
    enum { kList = 256, kJson, kPort, kTimeout, kWatch };
    static const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {"list", no_argument, nullptr, kList},
        {"json", no_argument, nullptr, kJson},
        {"port", required_argument, nullptr, kPort},
        {"timeout", required_argument, nullptr, kTimeout},
        {"watch", no_argument, nullptr, kWatch},
        {"quiet", no_argument, nullptr, 'q'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the faults are told below, in one form
    for (;;) {
        const int option = getopt_long(argc, argv, ":hvq", options, nullptr);
        if (option == -1)
            break;
        // The option at fault: a short one by its letter, a long one as given.
        const auto given = [argv] {
            return optopt > 0 && optopt < 256 ? std::string{'-', static_cast<char>(optopt)}
                                              : plumbing::escapeName(argv[optind - 1]);
        };
        switch (option) {
        case 'h': arguments.help = true; break;
        case 'v': arguments.version = true; break;
        case kList: arguments.list = true; break;
        case kJson: arguments.json = true; break;
        case kWatch: arguments.watch = true; break;
        case 'q': arguments.quiet = true; break;
        case kPort:
        case kTimeout: {
            auto& value = option == kPort ? arguments.port : arguments.timeout;
            if (value)
                return std::string(option == kPort ? "--port" : "--timeout") + " given more than once";
            value = optarg;
            break;
        }
        case ':': return "missing value after '" + given() + "'";
        default: return "unknown option '" + given() + "'";
        }
    }
    for (int i = optind; i < argc; ++i)
        arguments.files.emplace_back(argv[i]);
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    plumbing::reserveStandardDescriptors();
    plumbing::ignoreFileSizeSignal();
    Arguments arguments;
    if (const auto fault = parse(argc, argv, arguments))
        return badUsage(*fault);
    if (arguments.help)
        return plumbing::answerOnStandardOutput("cartsend-cli", kUsage + plumbing::helpClosing());
    if (arguments.version)
        return plumbing::answerOnStandardOutput("cartsend-cli", plumbing::versionText("cartsend-cli"));

    // The device list and the watch stand on Qt's event machinery.
    QCoreApplication app(argc, argv);
    if (arguments.list) {
        if (arguments.port || arguments.watch || !arguments.files.empty())
            return badUsage("--list takes no device and no file");
        return flushed(listDevices(arguments.json));
    }
    if (arguments.json)
        return badUsage("--json goes with --list");
    if (arguments.files.size() != 1)
        return badUsage(arguments.files.empty() ? "no file given" : "only one file can be sent at a time");
    Options options;
    options.quiet = arguments.quiet;
    if (arguments.timeout) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(arguments.timeout->c_str(), &end, 10);
        if (arguments.timeout->empty() || *end != '\0' || errno != 0 || value <= 0 ||
            value > 24 * 3600 * 1000)
            return badUsage("--timeout needs a positive number of milliseconds");
        options.timeoutMs = static_cast<int>(value);
    }
    Target target;
    if (arguments.port) {
        target.device = *arguments.port;
    } else if (const auto found = cartsend::cli::defaultPort(std::getenv("CARTSEND_PORT"),
                                                             QProcessEnvironment::systemEnvironment(),
                                                             QCoreApplication::applicationFilePath())) {
        target.device = found->device;
        target.source = QFile::encodeName(found->source).toStdString();
    } else {
        return badUsage(
            "no device given: use --port DEVICE, set CARTSEND_PORT, or pick the device once "
            "in the cartsend window");
    }

    // Ctrl+C, SIGTERM or a closed terminal cut a send short at once, also
    // in the middle of a wait for an echo, without its end byte, and release
    // the port (and its lock file) before the program ends.
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeRead = wake[0];
        g_wakeWrite = wake[1];
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);

    const std::filesystem::path file(arguments.files.front());
    if (arguments.watch)
        watch(target, options, file);
    return flushed(send(target, options, file, false));
}
