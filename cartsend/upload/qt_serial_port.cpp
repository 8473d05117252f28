#include "cartsend/upload/qt_serial_port.h"

#include <QSerialPortInfo>

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace cartsend {

namespace {

// Each byte waits for its echo, so a USB adapter's latency timer, not the
// baud rate, sets the speed. Drivers that know the flag shorten it; others
// and pseudo-terminals refuse, which is fine.
template <typename Handle>
void requestLowLatency([[maybe_unused]] Handle handle) {
#ifdef __linux__
    serial_struct serial{};
    if (ioctl(handle, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(handle, TIOCSSERIAL, &serial);
#endif
}

[[maybe_unused]] bool isComName(const QString& name) {
    return name.startsWith(QLatin1String("COM")) || name.startsWith(QLatin1String("\\\\.\\COM"));
}

}  // namespace

QtSerialPort::QtSerialPort(int readTimeoutMs) : m_timeoutMs(readTimeoutMs) {
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError error) { onError(error); });
}

QtSerialPort::~QtSerialPort() { closeQuietly(); }

void QtSerialPort::listDevices(std::vector<std::string>& list) {
    try {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
            if (isComName(info.portName()))
                list.push_back(info.portName().toStdString());
#else
            list.push_back(info.systemLocation().toStdString());
#endif
        }
    } catch (...) {
        // An unreadable device list is an empty one.
    }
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
    // A name starting with '/' is taken as the full device path; a bare name
    // such as "ttyUSB0" is looked up in /dev.
    m_port.setPortName(QString::fromStdString(m_name));
    m_port.setBaudRate(QSerialPort::Baud115200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);

    m_quiet = true;
    m_lastErrno = 0;
    errno = 0;
    if (!m_port.open(QIODevice::ReadWrite)) {
        SerialError error(m_port.errorString().toStdString(), m_lastErrno);
        // The port's lock file is held by another opener. Unlike the
        // terminal's exclusive mode this also stops a second opener running
        // as root; say what it means in the system's words.
        if (m_port.error() == QSerialPort::PermissionError && m_lastErrno != EACCES &&
            m_lastErrno != EPERM && m_lastErrno != EBUSY)
            error = SerialError(std::strerror(EBUSY), EBUSY);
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
}

void QtSerialPort::close() {
    m_failure.reset();
    // Let a byte still queued (the end byte, say) leave before letting go.
    if (m_port.isOpen() && m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(m_timeoutMs);
    closeQuietly();
}

void QtSerialPort::closeQuietly() {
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
        if (code == 0 || code == EAGAIN || code == EINTR) {
            code = EIO;
            text = std::strerror(EIO);
        }
        m_failure.emplace(text, code);
        // After a hang-up the port keeps reporting the same failure from the
        // event loop; close it once the current notification has returned.
        QMetaObject::invokeMethod(&m_port, [this] { closeQuietly(); }, Qt::QueuedConnection);
        break;
    }
    default:
        break;  // timeouts and refused settings are handled where they occur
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

void QtSerialPort::throwTimeout() {
    throwIfFailed();
    m_port.clearError();
    throw SerialError(kTimeoutText);
}

void QtSerialPort::writeByte(std::uint8_t byte) {
    throwIfFailed();
    if (!m_port.isOpen())
        throw SerialError(kClosedPortText);
    errno = 0;  // so that a failure below is reported with its own errno
    // Events pumped since the last write may already have sent the queue.
    if (m_port.bytesToWrite() > 0 && !m_port.waitForBytesWritten(m_timeoutMs))
        throwTimeout();
    const char data = static_cast<char>(byte);
    if (m_port.write(&data, 1) != 1) {
        throwIfFailed();
        throw SerialError(m_port.errorString().toStdString(), m_lastErrno);
    }
    m_port.flush();  // hand it to the driver now, without waiting for it to leave
    throwIfFailed();
}

std::uint8_t QtSerialPort::readByte() {
    throwIfFailed();
    if (!m_port.isOpen())
        throw SerialError(kClosedPortText);
    errno = 0;
    // Events pumped since the last read may already have fetched the byte.
    if (m_port.bytesAvailable() == 0 && !m_port.waitForReadyRead(m_timeoutMs))
        throwTimeout();
    char data = 0;
    if (!m_port.getChar(&data))
        throwTimeout();
    return static_cast<std::uint8_t>(data);
}

}  // namespace cartsend
