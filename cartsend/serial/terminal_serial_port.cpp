#include "cartsend/serial/terminal_serial_port.h"

#include <QSerialPortInfo>

#include "cartsend/serial/device_details.h"
#include "cartsend/serial/port_holder.h"
#include "cartsend/upload/protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/serial.h>
#endif

namespace cartsend {

namespace {

// Each byte waits for its echo, so a USB adapter's latency timer, not the
// baud rate, sets the speed. Drivers that know the flag shorten it; others
// and pseudo-terminals refuse, which is fine.
void requestLowLatency([[maybe_unused]] int fd) {
#ifdef __linux__
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
#endif
}

// True when the line has been hung up (an adapter pulled out, say).
bool isHungUp(int fd) {
    pollfd poll{fd, POLLIN, 0};
    return ::poll(&poll, 1, 0) > 0 && (poll.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool isReadable(int fd) {
    pollfd poll{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&poll, 1, 0) > 0 && (poll.revents & POLLIN);
}

SerialError systemError(int code) {
    return SerialError(std::strerror(code), code);
}

// Busy, said in the system's words, with the process that locked the device
// or has it open where one can be found.
SerialError busyDevice(const std::string& device) {
    const std::string busy = std::strerror(EBUSY);
    std::optional<PortHolder> holder = deviceLockHolder(device);
    if (!holder)
        holder = processHoldingDevice(device);
    if (holder)
        return SerialError(busy + ": " + heldByText(*holder), EBUSY);
    return SerialError(busy, EBUSY);
}

// The device's real path: a bare name such as "ttyUSB0" is one in /dev, and
// links (by-id names, a user's own) are followed, so that every name of a
// device locks the same.
std::string realDevicePath(const std::string& name) {
    const std::string full = name.find('/') == std::string::npos ? "/dev/" + name : name;
    char* resolved = ::realpath(full.c_str(), nullptr);
    if (!resolved)
        throw systemError(errno);
    std::string real = resolved;
    std::free(resolved);
    return real;
}

}  // namespace

TerminalSerialPort::TerminalSerialPort(int readTimeoutMs, std::string lockFolder)
    : m_timeoutMs(readTimeoutMs), m_lockFolder(std::move(lockFolder)) {}

TerminalSerialPort::~TerminalSerialPort() {
    closeQuietly();
}

void TerminalSerialPort::listDevices(std::vector<std::string>& list) {
    try {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            list.push_back(info.systemLocation().toStdString());
    } catch (...) {
        // An unreadable device list is an empty one.
    }
}

std::string TerminalSerialPort::deviceDescription(const std::string& name) const {
    return cartsend::deviceDescription(name);
}

void TerminalSerialPort::setDeviceName(const std::string& name) {
    if (m_fd.valid() && name != m_name)
        throw SerialError(kOpenPortText);
    m_name = name;
}

bool TerminalSerialPort::isOpen() const {
    return m_fd.valid() && !isHungUp(m_fd.get());
}

void TerminalSerialPort::throwIfInterrupted() const {
    if (isReadable(m_interrupt))
        throw systemError(EINTR);
}

void TerminalSerialPort::open() {
    if (m_fd.valid()) {
        if (!isHungUp(m_fd.get()))
            return;
        closeQuietly();  // opened anew: an adapter plugged in again is found
    }
    // The system says of an empty path that there is no such file.
    if (m_name.empty())
        throw systemError(ENOENT);
    // The system would open the name up to a NUL while the lock file is
    // named after the whole of it; a line break is no part of a device path.
    if (m_name.find('\0') != std::string::npos)
        throw SerialError(kNulInNameText, EINVAL);
    if (m_name.find('\n') != std::string::npos)
        throw SerialError(kNewlineInNameText, EINVAL);
    throwIfInterrupted();
    const std::string device = realDevicePath(m_name);

    // The lock file first: a device that another program holds is not even
    // opened, since opening raises its modem lines.
    DeviceLock lock = DeviceLock::take(m_lockFolder, device);
    throwIfInterrupted();
    // Non-blocking: the open does not wait for a carrier, nor any read or
    // write for the line.
    plumbing::FileDescriptor fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        const int code = errno;
        if (code == EBUSY)  // the terminal's exclusive mode, set by a program that keeps no lock file
            throw busyDevice(device);
        throw systemError(code);
    }
    // Held until the descriptor closes, also when the program is killed.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw busyDevice(device);
        // A file system without flock(): the lock file alone guards it.
    }
    if (::tcgetattr(fd.get(), &m_savedSettings) != 0)
        throw systemError(errno);
    ::ioctl(fd.get(), TIOCEXCL);
    throwIfInterrupted();

    m_fd = std::move(fd);
    m_lock = std::move(lock);
    try {
        configure();
    } catch (const SerialError&) {
        closeQuietly();
        throw;
    }
}

// 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control, raw
// bytes, reads that return what has arrived; DTR and RTS off; both queues
// emptied.
void TerminalSerialPort::configure() {
    const int fd = m_fd.get();
    termios settings = m_savedSettings;
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CSTOPB | CRTSCTS);
    settings.c_iflag &= ~(INPCK | IXOFF | IXANY);
    settings.c_iflag |= IGNPAR;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B115200) != 0 || ::cfsetospeed(&settings, B115200) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0)
        throw systemError(errno);
    // Refused by pseudo-terminals and some adapters; the line works without.
    const int modemLines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &modemLines);
    requestLowLatency(fd);
    ::tcflush(fd, TCIOFLUSH);
}

void TerminalSerialPort::close() {
    if (m_fd.valid()) {
        try {
            sendHeldCommand();
        } catch (const SerialError&) {
            // closing anyway
        }
        closeQuietly(!drainOutput());
        return;
    }
    closeQuietly();
}

// Lets bytes still queued leave, for at most the time limit and only until
// the interrupt descriptor turns readable; false when some were left.
bool TerminalSerialPort::drainOutput() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd.get(), TIOCOUTQ, &queued) != 0 || queued <= 0 || isHungUp(m_fd.get()))
            return true;
        if (std::chrono::steady_clock::now() >= deadline || isReadable(m_interrupt))
            return false;
        pollfd wake{m_interrupt, POLLIN, 0};
        ::poll(&wake, m_interrupt >= 0 ? 1 : 0, 1);
    }
}

void TerminalSerialPort::closeQuietly(bool dropOutput) {
    m_heldCommand = false;
    if (m_fd.valid()) {
        // Bytes that could not leave in time are dropped, so that the close
        // itself does not wait for them (a pseudo-terminal's written bytes
        // would go too: they count as gone already). The line gets its old
        // settings back.
        if (dropOutput)
            ::tcflush(m_fd.get(), TCOFLUSH);
        ::tcsetattr(m_fd.get(), TCSANOW, &m_savedSettings);
        m_fd.reset();
    }
    m_lock.release();
}

// The command byte always has a data byte behind it: keeping it back until
// then puts both into one write, so the cartridge (or a USB adapter's packet)
// gets them together. A read or close sends it on its own.
void TerminalSerialPort::writeByte(std::uint8_t byte) {
    if (!m_fd.valid())
        throw SerialError(kClosedPortText);
    if (byte == kCommandByte && !m_heldCommand) {
        m_heldCommand = true;
        return;
    }
    const std::uint8_t both[2] = {kCommandByte, byte};
    const bool held = m_heldCommand;
    m_heldCommand = false;
    send(held ? both : both + 1, held ? 2 : 1);
}

void TerminalSerialPort::sendHeldCommand() {
    if (!m_heldCommand)
        return;
    m_heldCommand = false;
    send(&kCommandByte, 1);
}

std::uint8_t TerminalSerialPort::readByte() {
    if (!m_fd.valid())
        throw SerialError(kClosedPortText);
    sendHeldCommand();
    return receive();
}

// One system call per write on the non-blocking descriptor.
void TerminalSerialPort::send(const std::uint8_t* data, std::size_t size) {
    const int fd = m_fd.get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno != EAGAIN) {
            failWith(errno);
        } else if (!waitFor(POLLOUT, deadline)) {
            throw SerialError(kTimeoutText);  // the line does not take the bytes
        }
    }
}

std::uint8_t TerminalSerialPort::receive() {
    const int fd = m_fd.get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        // The line reads with no minimum count, so read() gives 0 both for
        // "nothing yet" and for a hung-up line: ask poll() first.
        if (!waitFor(POLLIN, deadline))
            throw SerialError(kTimeoutText);
        std::uint8_t byte = 0;
        const ssize_t count = ::read(fd, &byte, 1);
        if (count == 1)
            return byte;
        if (count == 0)
            failWith(EIO);  // readable but empty: the line was hung up
        if (errno != EAGAIN && errno != EINTR)
            failWith(errno);
    }
}

// Waits until the descriptor is ready for the events; false at the deadline.
// A hang-up or error counts as ready, so the next call reports it. The
// interrupt descriptor ends the wait at once.
bool TerminalSerialPort::waitFor(short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        pollfd fds[2] = {{m_fd.get(), events, 0}, {m_interrupt, POLLIN, 0}};
        const int ready = ::poll(fds, m_interrupt >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
        if (ready > 0 && fds[1].revents != 0)
            throw systemError(EINTR);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            failWith(errno);
    }
}

// Closes the port on a device error, so that it is reported only once.
void TerminalSerialPort::failWith(int code) {
    const SerialError error = systemError(code);
    closeQuietly();
    throw error;
}

}  // namespace cartsend
