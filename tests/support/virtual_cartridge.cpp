#include "tests/support/virtual_cartridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace cartsend::testing {

namespace {

constexpr std::uint8_t kCommandByte = 0x40;
constexpr std::uint8_t kEndByte = 0x79;
// 0x40, the data byte and the echo: three characters of ten bits at 115200 baud.
constexpr auto kPacedExchange = std::chrono::nanoseconds(3 * 10 * 1'000'000'000LL / 115200);

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Leaves -1 behind, so closing twice does nothing: stop() may follow a hangUp() that has already
// closed both ends.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Sleeps most of the way and spins the rest: a sleep alone wakes tens of
// microseconds late, by an amount that varies from byte to byte.
void waitUntil(std::chrono::steady_clock::time_point when) {
    constexpr auto kSpin = std::chrono::microseconds(60);
    std::this_thread::sleep_until(when - kSpin);
    while (std::chrono::steady_clock::now() < when) {
    }
}

}  // namespace

VirtualCartridge::VirtualCartridge(CartridgeFaults faults) : m_faults(std::move(faults)) {}

// A std::thread that is destroyed while joinable ends the program, so the thread has to be joined
// here.
VirtualCartridge::~VirtualCartridge() {
    stop();
}

void VirtualCartridge::start() {
    // A thread that has returned from run() is still joinable, so stop() is needed before another
    // start even after a hang-up.
    if (m_thread.joinable() || m_master >= 0)
        throw std::logic_error("the virtual cartridge is already running");
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        fail("posix_openpt");
    std::array<char, 128> name{};
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name.data(), name.size()) != 0) {
        closeFd(m_master);
        fail("pseudo-terminal");
    }
    m_slavePath = name.data();
    // Kept open although nothing is read from it: on Linux, reading the master fails once the last
    // slave descriptor is closed, which would end run() when the sender closes its port.
    m_slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (m_slave < 0 || tcgetattr(m_slave, &raw) != 0) {
        closeFd(m_master);
        closeFd(m_slave);
        fail("open pseudo-terminal");
    }
    // No line discipline: no echo by the terminal itself, no translation.
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    // With a blocking master, an echo to a full line could hang the thread where no wake reaches
    // it; this way writeEcho() gets EAGAIN and can poll both descriptors.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        closeFd(m_master);
        closeFd(m_slave);
        fail("eventfd");
    }
    m_thread = std::thread([this] { run(); });
}

void VirtualCartridge::stop() {
    if (m_thread.joinable()) {
        // An eventfd takes writes of eight bytes. The counter is not read back, so the wake stays
        // visible to whichever poll comes next.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    closeFd(m_master);
    closeFd(m_slave);
    closeFd(m_wake);
}

void VirtualCartridge::hangUpNow() {
    // Set before the wake, so that the thread finds it when the poll returns.
    m_hangUpRequested = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
}

void VirtualCartridge::sendUnasked(const std::vector<std::uint8_t>& bytes) {
    if (::write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fail("write to the pseudo-terminal");
}

bool VirtualCartridge::waitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_ended; });
}

std::vector<std::uint8_t> VirtualCartridge::payload() const {
    std::lock_guard lock(m_mutex);
    return m_payload;
}

std::vector<std::uint8_t> VirtualCartridge::line() const {
    std::lock_guard lock(m_mutex);
    return m_line;
}

bool VirtualCartridge::waitForEnds(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this, count] { return m_ends.size() >= count; });
}

std::vector<std::size_t> VirtualCartridge::ends() const {
    std::lock_guard lock(m_mutex);
    return m_ends;
}

bool VirtualCartridge::ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

bool VirtualCartridge::hungUp() const {
    std::lock_guard lock(m_mutex);
    return m_hungUp;
}

bool VirtualCartridge::sentBeforeEcho() const {
    std::lock_guard lock(m_mutex);
    return m_sentBeforeEcho;
}

void VirtualCartridge::hangUp() {
    // Told before the line goes: a sender that meets the hang-up may ask at once.
    {
        std::lock_guard lock(m_mutex);
        m_hungUp = true;
    }
    // Closing both ends hangs the line up for the sender, as a pulled adapter does.
    closeFd(m_master);
    closeFd(m_slave);
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

// Writes one echo; false when told to stop while the line was full.
bool VirtualCartridge::writeEcho(std::uint8_t byte) {
    for (;;) {
        if (::write(m_master, &byte, 1) == 1)
            return true;
        if (errno != EAGAIN && errno != EINTR)
            return true;  // the sender is gone; nobody reads the echo
        // Waits for room in the line or for a wake, whichever comes first.
        std::array<pollfd, 2> fds{{{m_master, POLLOUT, 0}, {m_wake, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents)
            return false;
    }
}

void VirtualCartridge::run() {
    // Pacing sleeps of a few hundred microseconds need a fine timer.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    bool dataNext = false;  // the previous byte was 0x40
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        std::array<pollfd, 2> fds{{{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents) {
            if (m_hangUpRequested)
                hangUp();
            return;
        }
        const ssize_t count = ::read(m_master, buffer.data(), buffer.size());
        // No data for now means poll again; an end of file or any other error ends the thread,
        // which stays joinable until stop().
        if (count <= 0) {
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            return;
        }
        // Taken once for each read, so all bytes of one chunk are paced from the same moment.
        const auto received = std::chrono::steady_clock::now();
        for (ssize_t i = 0; i < count; ++i) {
            const std::uint8_t byte = buffer[static_cast<std::size_t>(i)];
            std::size_t index = 0;
            {
                // The lock covers only the bookkeeping. hangUp() takes the same mutex, so it has
                // to be called after this block.
                std::lock_guard lock(m_mutex);
                m_line.push_back(byte);
                // A byte is data only right after a command byte, whatever its value. For 40 40 40
                // 79 79 the payload is 40 79, and only the last 79 is an end.
                if (!dataNext) {
                    dataNext = byte == kCommandByte;
                    if (byte == kEndByte) {
                        m_ended = true;
                        // Stores how much payload had come by this end: two payload bytes before
                        // the first end give 2, and three more before the next give 5.
                        m_ends.push_back(m_payload.size());
                        m_changed.notify_all();
                    }
                    continue;
                }
                dataNext = false;
                index = m_payload.size();
                m_payload.push_back(byte);
            }
            // The byte is already recorded but gets no echo: with hangUpAt 0 the payload holds one
            // byte when the line drops.
            if (m_faults.hangUpAt && index == *m_faults.hangUpAt) {
                hangUp();
                return;
            }
            // Runs on the cartridge's thread without the mutex, so it may call the accessors;
            // calling stop() from it would make the thread join itself.
            if (m_beforeEcho)
                m_beforeEcho(index);
            // Later bytes are still recorded, but they get no echo and are not checked for being
            // sent early.
            if (m_faults.silentFrom && index >= *m_faults.silentFrom)
                continue;
            // The echo is held until 260,416 ns after the read, which is 30 bits at 115200 baud.
            if (m_faults.paced)
                waitUntil(received + kPacedExchange);
            int waiting = 0;
            // Bytes sent early may sit in the rest of this buffer or still in the terminal, so
            // both are checked. This comes after the pacing, which also catches bytes sent during
            // the wait.
            ioctl(m_master, FIONREAD, &waiting);
            if (i + 1 < count || waiting > 0) {
                std::lock_guard lock(m_mutex);
                m_sentBeforeEcho = true;
            }
            // Inverting flips every bit, so a corrupt echo always differs from the byte sent: 0x41
            // comes back as 0xBE.
            const bool corrupt = m_faults.corruptEchoes.count(index) != 0;
            if (!writeEcho(corrupt ? static_cast<std::uint8_t>(~byte) : byte))
                return;
        }
    }
}

}  // namespace cartsend::testing
