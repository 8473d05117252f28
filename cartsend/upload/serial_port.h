#pragma once
// What the loader needs of a serial device. Implemented on the terminal
// interface for the real program (cartsend/serial); tests use the same
// implementation on a pseudo-terminal.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace cartsend {

inline constexpr const char* kClosedPortText = "Can't perform this operation on a closed port";
inline constexpr const char* kOpenPortText = "Can't perform this operation on an open port";
inline constexpr const char* kTimeoutText = "Timeout";
inline constexpr const char* kNulInNameText = "The device name contains a NUL byte";
inline constexpr const char* kNewlineInNameText = "The device name contains a line break";

// Every failure of a serial operation. code() is the system's error code for
// system errors, 0 for the port's own texts above.
class SerialError : public std::runtime_error {
public:
    explicit SerialError(const std::string& text, int code = 0) : std::runtime_error(text), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Appends the names of the serial devices present, in the system's order.
    // Never throws: an unreadable list appends nothing.
    virtual void listDevices(std::vector<std::string>& list) = 0;
    // What the system calls the device (an adapter's product name, say);
    // empty when it does not know.
    virtual std::string deviceDescription(const std::string& /*name*/) const { return {}; }
    // Throws kOpenPortText when a different name is set while open.
    virtual void setDeviceName(const std::string& name) = 0;
    virtual std::string deviceName() const = 0;
    // Opens exactly the named device, 115200 8N1, no flow control, DTR and RTS
    // off, buffers purged. No-op when open; throws the system's text otherwise.
    // A name holding a NUL or a line break is refused before anything is
    // opened or locked (kNulInNameText, kNewlineInNameText).
    virtual void open() = 0;
    virtual void close() = 0;  // no-op when closed
    virtual bool isOpen() const = 0;
    // Both throw kClosedPortText when closed, kTimeoutText when the byte could
    // not be moved in time, the system's text on a device error.
    virtual void writeByte(std::uint8_t byte) = 0;
    virtual std::uint8_t readByte() = 0;
};

}  // namespace cartsend
