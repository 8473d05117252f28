/*
 * Copies what Qt's port enumeration reports into plain standard types, asking the system afresh on
 * each call, so nothing is cached between calls.
 */
#include "cartsend/serial/device_details.h"

#include <QSerialPortInfo>

namespace cartsend {

namespace {

DeviceDetails detailsOf(const QSerialPortInfo& info) {
    DeviceDetails details;
    details.device = info.systemLocation().toStdString();
    details.description = info.description().toStdString();
    details.manufacturer = info.manufacturer().toStdString();
    // Qt gives 0 for a missing identifier, so without this check an unknown vendor would pass for
    // vendor 0.
    if (info.hasVendorIdentifier())
        details.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier())
        details.productId = info.productIdentifier();
    details.serialNumber = info.serialNumber().toStdString();
    return details;
}

}  // namespace

std::vector<DeviceDetails> listDeviceDetails() {
    std::vector<DeviceDetails> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices.push_back(detailsOf(info));
    return devices;
}

std::string deviceDescription(const std::string& device) {
    // Compares full paths exactly: "/dev/ttyUSB0" can match, while a bare "ttyUSB0" finds nothing
    // and gives an empty text.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.systemLocation().toStdString() == device)
            return info.description().toStdString();
    return {};
}

}  // namespace cartsend
