// upload_bench: 32 KiB through the real transfer code and serial port to the
// virtual cartridge, against a plain blocking termios loop doing the same
// protocol on the same kind of line, unpaced and paced like a 115200-baud
// line. Prints both rates and their ratio.

#include "cartsend/serial/terminal_serial_port.h"
#include "cartsend/upload/upload.h"
#include "tests/support/virtual_cartridge.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

using namespace cartsend;
using namespace cartsend::testing;

namespace {

constexpr std::size_t kFileSize = 32 * 1024;
using Clock = std::chrono::steady_clock;

// A progress that does what a window's does per byte, minus the painting.
// With a pump interval it runs the event loop only when that much time has
// passed, as a window can do to stay responsive without paying for a full
// event loop pass (several microseconds) on every byte.
class CountingProgress final : public UploadProgress {
public:
    explicit CountingProgress(std::chrono::microseconds pumpInterval) : m_interval(pumpInterval) {}
    bool sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) override {
        failures = mismatches;
        if (done > 0)
            last = progressPercent(done, total);
        const auto now = Clock::now();
        if (now - m_lastPump >= m_interval) {
            m_lastPump = now;
            QCoreApplication::processEvents();
        }
        return true;
    }
    std::int64_t failures = 0;
    int last = 0;

private:
    std::chrono::microseconds m_interval;
    Clock::time_point m_lastPump{};
};

double viaUpload(const std::filesystem::path& file, bool paced, std::chrono::microseconds pumpInterval) {
    VirtualCartridge cartridge(CartridgeFaults{{}, {}, {}, paced});
    cartridge.start();
    TerminalSerialPort port;
    port.setDeviceName(cartridge.devicePath());
    port.open();
    CountingProgress progress(pumpInterval);
    const auto start = Clock::now();
    const UploadResult result = upload(file, port, progress);
    if (result.outcome != UploadOutcome::Sent || !cartridge.waitForEnd(std::chrono::seconds(30)) ||
        progress.failures != 0 || cartridge.payload().size() != kFileSize)
        throw std::runtime_error("the transfer went wrong");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same protocol as plainly as it can be written: blocking writes and reads.
double viaPlainLoop(const std::vector<std::uint8_t>& data, bool paced) {
    VirtualCartridge cartridge(CartridgeFaults{{}, {}, {}, paced});
    cartridge.start();
    const int fd = ::open(cartridge.devicePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error("cannot open the line");
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &settings);
    tcflush(fd, TCIOFLUSH);

    const auto start = Clock::now();
    for (const std::uint8_t byte : data) {
        const std::uint8_t out[2] = {0x40, byte};
        std::uint8_t echo = 0;
        if (::write(fd, out, 2) != 2 || ::read(fd, &echo, 1) != 1 || echo != byte) {
            ::close(fd);
            throw std::runtime_error("the plain loop went wrong");
        }
    }
    const std::uint8_t end = 0x79;
    [[maybe_unused]] auto written = ::write(fd, &end, 1);
    const bool ended = cartridge.waitForEnd(std::chrono::seconds(30));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    if (!ended)
        throw std::runtime_error("the plain loop's end byte did not arrive");
    return seconds;
}

void compare(const char* name, const std::filesystem::path& file, const std::vector<std::uint8_t>& data,
             bool paced, std::chrono::microseconds pumpInterval, double goal, int rounds) {
    // Alternate the two and keep the best of each, to be fair to both under load.
    double best = 1e9, plain = 1e9;
    for (int i = 0; i < rounds; ++i) {
        plain = std::min(plain, viaPlainLoop(data, paced));
        best = std::min(best, viaUpload(file, paced, pumpInterval));
    }
    const double ratio = plain / best;
    std::printf("%-27s upload %8.0f B/s   plain loop %8.0f B/s   ratio %.3f  ", name, kFileSize / best,
                kFileSize / plain, ratio);
    if (goal > 0)
        std::printf("(goal >= %.2f: %s)\n", goal, ratio >= goal ? "met" : "MISSED");
    else
        std::printf("(for comparison)\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<std::uint8_t> data(kFileSize);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    const std::filesystem::path file = dir.filePath(QStringLiteral("bench.bin")).toStdString();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

    try {
        using std::chrono::microseconds;
        std::printf("%zu bytes to the virtual cartridge on a pseudo-terminal, best of each\n", kFileSize);
        compare("unpaced, events every 20 ms", file, data, false, microseconds(20000), 0.80, 5);
        compare("paced, events every 20 ms", file, data, true, microseconds(20000), 0.97, 3);
        // The window handles its events every 20 ms of a transfer; this row
        // shows what a pass of the event loop at every byte would cost.
        compare("unpaced, events every byte", file, data, false, microseconds(0), 0, 5);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "upload_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
