// cartsend-cli: sends one file to the cartridge from the command line, for
// build-and-send loops.
//
//   cartsend-cli --list
//   cartsend-cli --port DEVICE [--timeout MS] FILE
//
// Exit status: 0 sent and every echo matched, 4 sent with echo mismatches,
// 1 file or serial failure, 2 bad usage.

#include "cartsend/cli/console_view.h"
#include "cartsend/cli/echo_recorder.h"
#include "cartsend/upload/qt_serial_port.h"
#include "cartsend/upload/upload.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

enum ExitStatus {
    kClean = 0,
    kFailure = 1,
    kBadUsage = 2,
    kEchoMismatches = 4,
};

int badUsage(const QString& message) {
    std::fprintf(stderr, "cartsend-cli: %s\nTry 'cartsend-cli --help'.\n", qPrintable(message));
    return kBadUsage;
}

int listDevices() {
    cartsend::QtSerialPort port;
    std::vector<std::string> devices;
    port.listDevices(devices);
    for (const auto& device : devices)
        std::printf("%s\n", device.c_str());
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

int send(const std::string& device, int timeoutMs, const std::filesystem::path& file) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(file, ignored);
    const std::int64_t fileSize = ignored ? 0 : static_cast<std::int64_t>(size);

    cartsend::QtSerialPort port(timeoutMs);
    cartsend::cli::EchoRecorder recorder(port);
    cartsend::cli::ConsoleView view(recorder, fileSize, isatty(STDERR_FILENO) == 1, stderr);
    try {
        port.setDeviceName(device);
        port.open();
        cartsend::upload(file, recorder, view);
    } catch (const cartsend::SerialError& error) {
        std::fprintf(stderr, "cartsend-cli: %s: %s\n", device.c_str(), error.what());
        return kFailure;
    }
    if (!view.errorText().empty()) {
        // The only box the transfer shows: the file could not be opened.
        std::string text = view.errorText();
        if (!text.empty() && text.front() == '\r')
            text.erase(0, 1);
        std::fprintf(stderr, "cartsend-cli: %s: %s\n", file.c_str(), text.c_str());
        return kFailure;
    }
    port.close();  // the end byte is on its way; closing waits for nothing else

    const double seconds = view.elapsedSeconds();
    const std::int64_t sent = recorder.bytesSent();
    std::printf("sent %lld bytes to %s in %.2f s (%.0f bytes/s)\n", static_cast<long long>(sent),
                device.c_str(), seconds, seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
    if (recorder.mismatchCount() == 0)
        return kClean;
    reportMismatches(recorder);
    return kEchoMismatches;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cartsend-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends a file to a Korvane cartridge over a serial line, checking every "
                       "byte's echo.\nExit status: 0 clean, 4 echo mismatches, 1 file or serial "
                       "failure, 2 bad usage."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption list(QStringLiteral("list"),
                                  QStringLiteral("List the serial devices present and exit."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Serial device to send through, e.g. /dev/ttyUSB0."),
                                  QStringLiteral("DEVICE"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("How long to wait for each echo (default 1000)."),
                                     QStringLiteral("MS"), QStringLiteral("1000"));
    parser.addOptions({list, port, timeout});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("File to send."));

    if (!parser.parse(QCoreApplication::arguments()))
        return badUsage(parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(kClean);
    if (parser.isSet(version))
        parser.showVersion();

    const QStringList files = parser.positionalArguments();
    if (parser.isSet(list)) {
        if (parser.isSet(port) || !files.isEmpty())
            return badUsage(QStringLiteral("--list takes no device and no file"));
        return listDevices();
    }
    if (!parser.isSet(port))
        return badUsage(QStringLiteral("no device given (--port DEVICE)"));
    if (files.size() != 1)
        return badUsage(files.isEmpty() ? QStringLiteral("no file given")
                                        : QStringLiteral("only one file can be sent at a time"));
    bool valid = false;
    const int timeoutMs = parser.value(timeout).toInt(&valid);
    if (!valid || timeoutMs <= 0)
        return badUsage(QStringLiteral("--timeout needs a positive number of milliseconds"));

    return send(parser.value(port).toStdString(), timeoutMs,
                std::filesystem::path(files.front().toStdString()));
}
