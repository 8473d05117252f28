#pragma once
// A SerialPort that passes every call through and counts, as the transfer
// runs, the data bytes sent and the echoes that differed, for the progress
// bar. The report at the end comes from the upload's own result.

#include "cartsend/upload/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cartsend::cli {

class EchoRecorder final : public SerialPort {
public:
    explicit EchoRecorder(SerialPort& port) : m_port(port) {}

    void listDevices(std::vector<std::string>& list) override { m_port.listDevices(list); }
    void setDeviceName(const std::string& name) override { m_port.setDeviceName(name); }
    std::string deviceName() const override { return m_port.deviceName(); }
    void open() override { m_port.open(); }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    void writeByte(std::uint8_t byte) override;
    std::uint8_t readByte() override;

    std::int64_t bytesSent() const { return m_sent; }
    std::int64_t mismatchCount() const { return m_mismatchCount; }

private:
    SerialPort& m_port;
    bool m_dataNext = false;  // the last byte written was the command byte
    std::uint8_t m_lastData = 0;
    std::int64_t m_sent = 0;  // data bytes written
    std::int64_t m_mismatchCount = 0;
};

}  // namespace cartsend::cli
