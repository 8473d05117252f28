#include "cartsend/serial/qt_serial_port.h"

#include <QSerialPortInfo>

#include "cartsend/serial/device_details.h"
#include "cartsend/serial/port_holder.h"
#include "cartsend/upload/protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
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
    return ::poll(&poll, 1, 0) > 0 && (poll.revents & (POLLHUP | POLLERR));
}

// The name as QSerialPort takes it. Qt converts names to and from UTF-8, so
// a name that is not valid UTF-8 would reach the system changed: such a
// name (a symbolic link, say) is replaced by the real path it stands for.
std::optional<QString> qtName(const std::string& name) {
    const QString text = QString::fromStdString(name);
    if (text.toStdString() == name)
        return text;
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    const std::string real = resolved;
    std::free(resolved);
    const QString realText = QString::fromStdString(real);
    if (realText.toStdString() != real) {
        errno = EILSEQ;
        return std::nullopt;
    }
    return realText;
}

// The lock file QSerialPort keeps for the device while it is open: LCK..
// and the name below /dev (or the whole path) with '/' made '_', in the first
// of these folders that holds it. Empty when there is none.
std::string lockFileOf(const QString& portName) {
    QString name = portName;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    const std::string file = "/LCK.." + name.replace(QLatin1Char('/'), QLatin1Char('_')).toStdString();
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                               "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const std::string path = folder + file;
        if (::access(path.c_str(), F_OK) == 0)
            return path;
    }
    return {};
}

// Why the device would not open, when QSerialPort says it was a permission
// error: that is also how it reports a lock file held by another opener,
// which, unlike the terminal's exclusive mode, stops a second opener
// running as root too. Busy is said in the system's words, followed by the
// holder where it can be found. A lock file that another user's killed run
// left behind cannot be removed by us: it is named, so that its owner or
// root can.
SerialError refusedOpen(const QSerialPort& port, const std::string& device, SerialError error,
                        int lastErrno) {
    const std::string busy = std::strerror(EBUSY);
    const std::string lockFile = lockFileOf(port.portName());
    if (!lockFile.empty()) {
        if (const std::optional<PortHolder> holder = lockFileHolder(lockFile))
            return SerialError(busy + " (" + heldByText(*holder) + ")", EBUSY);
        struct stat info {};
        if (::stat(lockFile.c_str(), &info) == 0 && info.st_uid != ::geteuid())
            return SerialError(busy + " (locked by " + lockFile + ")", EBUSY);
        return SerialError(busy, EBUSY);
    }
    if (lastErrno == EBUSY) {
        // The terminal's exclusive mode, set by a program that keeps no lock file.
        if (const std::optional<PortHolder> holder = processHoldingDevice(device))
            return SerialError(busy + " (" + heldByText(*holder) + ")", EBUSY);
        return error;
    }
    if (lastErrno != EACCES && lastErrno != EPERM)
        return SerialError(busy, EBUSY);
    return error;
}

}  // namespace

QtSerialPort::QtSerialPort(int readTimeoutMs) : m_timeoutMs(readTimeoutMs) {
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError error) { onError(error); });
}

QtSerialPort::~QtSerialPort() {
    closeQuietly();
}

void QtSerialPort::listDevices(std::vector<std::string>& list) {
    try {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            list.push_back(info.systemLocation().toStdString());
    } catch (...) {
        // An unreadable device list is an empty one.
    }
}

std::string QtSerialPort::deviceDescription(const std::string& name) const {
    return cartsend::deviceDescription(name);
}

void QtSerialPort::setDeviceName(const std::string& name) {
    if (m_port.isOpen() && name != m_name)
        throw SerialError(kOpenPortText);
    m_name = name;
}

void QtSerialPort::open() {
    if (m_port.isOpen())
        return;
    m_failure.reset();
    // Qt would take an empty name for the folder /dev and report "Is a
    // directory"; the system says of an empty path that there is no such file.
    if (m_name.empty())
        throw SerialError(std::strerror(ENOENT), ENOENT);
    // The system would open the name up to a NUL while the lock file is
    // named after the whole of it; a line break is no part of a device path.
    if (m_name.find('\0') != std::string::npos)
        throw SerialError(kNulInNameText, EINVAL);
    if (m_name.find('\n') != std::string::npos)
        throw SerialError(kNewlineInNameText, EINVAL);
    // A name starting with '/' is taken as the full device path; a bare name
    // such as "ttyUSB0" is looked up in /dev.
    const std::optional<QString> name = qtName(m_name);
    if (!name) {
        const int code = errno;
        throw SerialError(std::strerror(code), code);
    }
    m_port.setPortName(*name);
    m_port.setBaudRate(QSerialPort::Baud115200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);

    m_quiet = true;
    m_lastErrno = 0;
    errno = 0;
    ++m_opens;
    if (!m_port.open(QIODevice::ReadWrite)) {
        SerialError error(m_port.errorString().toStdString(), m_lastErrno);
        if (m_port.error() == QSerialPort::PermissionError)
            error = refusedOpen(m_port,
                                name->startsWith(u'/') ? name->toStdString() : "/dev/" + name->toStdString(),
                                error, m_lastErrno);
        m_port.clearError();
        m_quiet = false;
        throw error;
    }
    // Refused by pseudo-terminals and some adapters; the line works without.
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(false);
    requestLowLatency(m_port.handle());
    m_port.clear();
    m_port.clearError();
    m_quiet = false;
    errno = 0;  // the refusals above must not colour later error texts
}

void QtSerialPort::close() {
    m_failure.reset();
    if (m_port.isOpen()) {
        try {
            sendHeldCommand();
        } catch (const SerialError&) {
            // closing anyway
        }
        // Let bytes still queued leave before letting go.
        if (m_port.bytesToWrite() > 0)
            m_port.waitForBytesWritten(m_timeoutMs);
    }
    closeQuietly();
}

void QtSerialPort::closeQuietly() {
    m_heldCommand = false;
    if (!m_port.isOpen())
        return;
    m_quiet = true;
    m_port.close();
    m_port.clearError();
    m_quiet = false;
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError)
        return;
    m_lastErrno = errno;
    if (m_quiet || m_failure)
        return;
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError: {
        int code = m_lastErrno;
        std::string text = m_port.errorString().toStdString();
        // A hung-up line reads as end of file, which sets no errno; Qt then
        // reports whatever text errno held before.
        if (code == 0 || code == EAGAIN || code == EINTR || isHungUp(m_port.handle())) {
            code = EIO;
            text = std::strerror(EIO);
        }
        m_failure.emplace(text, code);
        // After a hang-up the port keeps reporting the same failure from the
        // event loop; close it once the current notification has returned,
        // unless it was closed and opened again meanwhile.
        QMetaObject::invokeMethod(
            &m_port,
            [this, opened = m_opens] {
                if (opened == m_opens)
                    closeQuietly();
            },
            Qt::QueuedConnection);
        break;
    }
    default: break;  // timeouts and refused settings are handled where they occur
    }
}

// Reports the first device error once, closing the port.
void QtSerialPort::throwIfFailed() {
    if (!m_failure)
        return;
    const SerialError error = *m_failure;
    m_failure.reset();
    closeQuietly();
    throw error;
}

// The command byte always has a data byte behind it: keeping it back until
// then puts both into one write, so the cartridge (or a USB adapter's packet)
// gets them together. A read or close sends it on its own.
void QtSerialPort::writeByte(std::uint8_t byte) {
    throwIfFailed();
    if (!m_port.isOpen())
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

void QtSerialPort::sendHeldCommand() {
    if (!m_heldCommand)
        return;
    m_heldCommand = false;
    send(&kCommandByte, 1);
}

std::uint8_t QtSerialPort::readByte() {
    throwIfFailed();
    if (!m_port.isOpen())
        throw SerialError(kClosedPortText);
    sendHeldCommand();
    // Events pumped since the last read may already have fetched the byte.
    char data = 0;
    if (m_port.bytesAvailable() > 0 && m_port.getChar(&data))
        return static_cast<std::uint8_t>(data);
    return receive();
}

// Straight to the descriptor QSerialPort opened (non-blocking): one system
// call per write, and no notifier switched on and off for every byte.
void QtSerialPort::send(const std::uint8_t* data, std::size_t size) {
    const int fd = m_port.handle();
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

std::uint8_t QtSerialPort::receive() {
    const int fd = m_port.handle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        // The port reads with no minimum count, so read() gives 0 both for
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
bool QtSerialPort::waitFor(short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        pollfd fds[2] = {{m_port.handle(), events, 0}, {m_interrupt, POLLIN, 0}};
        const int ready = ::poll(fds, m_interrupt >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
        if (ready > 0 && fds[1].revents != 0)
            throw SerialError(std::strerror(EINTR), EINTR);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            failWith(errno);
    }
}

// Closes the port on a device error, so that it is reported only once.
void QtSerialPort::failWith(int code) {
    const SerialError error(std::strerror(code), code);
    m_failure.reset();
    closeQuietly();
    throw error;
}

}  // namespace cartsend
