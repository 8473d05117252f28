#pragma once
// A serial port that lists the devices it is told to, opens all but the
// failing ones, echoes every data byte and logs each call.

#include "cartsend/upload/serial_port.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cartsend::testing {

class ScriptedPort : public SerialPort {
public:
    std::vector<std::string> devices;
    std::map<std::string, std::string> failingOpens;  // name -> error text
    std::map<std::string, std::string> descriptions;  // name -> what the system calls it
    QStringList log;                                  // "list", "name X", "open", "close"
    std::vector<std::uint8_t> line;                   // bytes written while open

    void listDevices(std::vector<std::string>& list) override {
        log << QStringLiteral("list");
        list.insert(list.end(), devices.begin(), devices.end());
    }
    std::string deviceDescription(const std::string& name) const override {
        const auto found = descriptions.find(name);
        return found == descriptions.end() ? std::string() : found->second;
    }
    void setDeviceName(const std::string& name) override {
        log << QStringLiteral("name ") + QString::fromStdString(name);
        if (m_open && name != m_name)
            throw SerialError(kOpenPortText);
        m_name = name;
    }
    std::string deviceName() const override { return m_name; }
    void open() override {
        log << QStringLiteral("open");
        if (m_open)
            return;
        if (const auto failing = failingOpens.find(m_name); failing != failingOpens.end())
            throw SerialError(failing->second, 2);
        m_open = true;
    }
    void close() override {
        log << QStringLiteral("close");
        m_open = false;
    }
    bool isOpen() const override { return m_open; }
    // The port closed itself after a failure, as on a pulled adapter.
    void lose() { m_open = false; }
    void writeByte(std::uint8_t byte) override {
        if (!m_open)
            throw SerialError(kClosedPortText);
        line.push_back(byte);
    }
    std::uint8_t readByte() override {
        if (!m_open)
            throw SerialError(kClosedPortText);
        return line.empty() ? 0 : line.back();
    }

private:
    std::string m_name = "COM1";
    bool m_open = false;
};

}  // namespace cartsend::testing
