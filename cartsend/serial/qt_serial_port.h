#pragma once
// The serial port on QSerialPort, for Unix systems. Blocking per call, with
// a time limit (poll() on the port's descriptor), so it needs no event loop
// of its own, but a QCoreApplication must exist. Device errors are reported
// once: the first read, write or resource error closes the port and is thrown
// by the operation that met it, or by the next one when the event loop met
// it first.

#include "cartsend/upload/serial_port.h"

#include <QSerialPort>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cartsend {

class QtSerialPort final : public SerialPort {
public:
    // readTimeoutMs bounds the wait for one byte to arrive and for queued
    // bytes to leave; when it runs out the operation fails with kTimeoutText.
    explicit QtSerialPort(int readTimeoutMs = 1000);
    ~QtSerialPort() override;
    QtSerialPort(const QtSerialPort&) = delete;
    QtSerialPort& operator=(const QtSerialPort&) = delete;

    // A descriptor that, once readable, ends any wait for the line at once:
    // the operation fails with EINTR's text. For a program that ends on a
    // signal; -1, the default, for none.
    void setInterruptDescriptor(int fd) { m_interrupt = fd; }

    void listDevices(std::vector<std::string>& list) override;
    std::string deviceDescription(const std::string& name) const override;
    void setDeviceName(const std::string& name) override;
    std::string deviceName() const override { return m_name; }
    void open() override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    void writeByte(std::uint8_t byte) override;
    std::uint8_t readByte() override;

private:
    void onError(QSerialPort::SerialPortError error);
    void closeQuietly();
    void throwIfFailed();
    void sendHeldCommand();
    void send(const std::uint8_t* data, std::size_t size);
    std::uint8_t receive();
    bool waitFor(short events, std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void failWith(int code);

    QSerialPort m_port;
    std::string m_name;
    const int m_timeoutMs;
    std::optional<SerialError> m_failure;  // first device error since open
    int m_lastErrno = 0;                   // errno at the last error Qt reported
    bool m_quiet = false;                  // errors expected while configuring or closing
    bool m_heldCommand = false;            // a command byte waits for its data byte
    unsigned m_opens = 0;                  // counts the opens: a queued close is for one of them
    int m_interrupt = -1;                  // ends waits once readable
};

}  // namespace cartsend
