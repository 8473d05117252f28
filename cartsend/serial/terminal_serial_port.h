#pragma once
// The serial port on the system's terminal interface: this class alone
// opens, locks, configures, reads, writes and closes the line's descriptor.
// Blocking per call, with a time limit (poll() on the descriptor), and no
// event loop. Nothing in open() or close() waits for the device or for
// what stands at its lock path.
//
// A device is opened under its real path (links resolved), so every name of
// it shares one lock: the lock file in the lock folder, which other programs
// honour too, and an flock() on the device itself, which stops a second
// opener of this program, root included, whatever lock folder it was given.

#include "cartsend/serial/device_lock.h"
#include "cartsend/upload/serial_port.h"
#include "plumbing/file_descriptor.h"

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace cartsend {

class TerminalSerialPort final : public SerialPort {
public:
    // readTimeoutMs bounds the wait for one byte to arrive and for queued
    // bytes to leave; when it runs out the operation fails with kTimeoutText.
    explicit TerminalSerialPort(int readTimeoutMs = 1000, std::string lockFolder = defaultLockFolder());
    ~TerminalSerialPort() override;
    TerminalSerialPort(const TerminalSerialPort&) = delete;
    TerminalSerialPort& operator=(const TerminalSerialPort&) = delete;

    // A descriptor that, once readable, ends any wait for the line and any
    // open() at its next step: the operation fails with EINTR's text. For a
    // program that ends on a signal; -1, the default, for none.
    void setInterruptDescriptor(int fd) { m_interrupt = fd; }

    void listDevices(std::vector<std::string>& list) override;
    std::string deviceDescription(const std::string& name) const override;
    void setDeviceName(const std::string& name) override;
    std::string deviceName() const override { return m_name; }
    void open() override;
    void close() override;
    // False once the line has been hung up (an adapter pulled out), before
    // any operation has met it; the next operation reports it.
    bool isOpen() const override;
    void writeByte(std::uint8_t byte) override;
    std::uint8_t readByte() override;

private:
    void configure();
    void closeQuietly(bool dropOutput = true);
    bool drainOutput();
    void throwIfInterrupted() const;
    void sendHeldCommand();
    void send(const std::uint8_t* data, std::size_t size);
    std::uint8_t receive();
    bool waitFor(short events, std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void failWith(int code);

    const int m_timeoutMs;
    const std::string m_lockFolder;
    std::string m_name;
    plumbing::FileDescriptor m_fd;
    DeviceLock m_lock;
    termios m_savedSettings{};   // the line's settings before open, put back on close
    bool m_heldCommand = false;  // a command byte waits for its data byte
    int m_interrupt = -1;        // ends waits once readable
};

}  // namespace cartsend
