#pragma once
// A real serial port seen through the window's eyes: the device list is the
// test's, and a hook runs on the GUI thread before every byte is written,
// where it can look at the window in the middle of a transfer.

#include "cartsend/upload/serial_port.h"

#include <functional>
#include <string>
#include <vector>

namespace cartsend::testing {

class ObservedPort : public SerialPort {
public:
    explicit ObservedPort(SerialPort& port) : m_port(port) {}

    std::vector<std::string> devices;
    std::function<void()> beforeWrite;

    void listDevices(std::vector<std::string>& list) override {
        list.insert(list.end(), devices.begin(), devices.end());
    }
    void setDeviceName(const std::string& name) override { m_port.setDeviceName(name); }
    std::string deviceName() const override { return m_port.deviceName(); }
    void open() override { m_port.open(); }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    void writeByte(std::uint8_t byte) override {
        if (beforeWrite)
            beforeWrite();
        m_port.writeByte(byte);
    }
    std::uint8_t readByte() override { return m_port.readByte(); }

private:
    SerialPort& m_port;
};

}  // namespace cartsend::testing
