#pragma once
// What the system knows about each serial device present, to tell adapters
// apart: the same devices, in the same order, as SerialPort::listDevices.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cartsend {

struct DeviceDetails {
    std::string device;  // the full path, as listDevices gives it
    // Empty or nullopt where the system does not know.
    std::string description;
    std::string manufacturer;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::string serialNumber;
};

std::vector<DeviceDetails> listDeviceDetails();
// The description of the device named, empty when unknown or absent.
std::string deviceDescription(const std::string& device);

}  // namespace cartsend
