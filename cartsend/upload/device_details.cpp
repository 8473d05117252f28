/*
 * Turns what QSerialPortInfo reports into plain DeviceDetails records and renders them as text or
 * JSON. listDeviceDetails builds the records from a fresh enumeration; detailsLine makes one
 * tab-separated line of a record, detailsJson one array of a whole list. Missing descriptions,
 * manufacturers, ids and serial numbers become "-" in the line and null in the JSON. Nothing is
 * cached, so deviceDescription enumerates the ports again on each call.
 */
#include "cartsend/upload/device_details.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>

#include <cstdio>

namespace cartsend {

namespace {

// Tabs and line ends inside a field would break the line's columns.
std::string field(const std::string& text) {
    if (text.empty())
        return "-";
    std::string clean = text;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // be blanked as control characters.
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return clean;
}

QJsonValue orNull(const std::string& text) {
    return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

// As USB ids are written everywhere: four hex digits.
QJsonValue orNull(const std::optional<std::uint16_t>& id) {
    if (!id)
        return QJsonValue(QJsonValue::Null);
    char text[8];
    std::snprintf(text, sizeof text, "%04x", *id);
    return QJsonValue(QString::fromLatin1(text));
}

DeviceDetails detailsOf(const QSerialPortInfo& info) {
    DeviceDetails details;
    details.device = info.systemLocation().toStdString();
    details.description = info.description().toStdString();
    details.manufacturer = info.manufacturer().toStdString();
    // Copied only when present, so that a missing id stays distinct from an id of 0.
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
    // The match is exact and on the full location, so on Linux "ttyUSB0" does not find
    // "/dev/ttyUSB0". An empty result means either no such port or a port without a description.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.systemLocation().toStdString() == device)
            return info.description().toStdString();
    return {};
}

std::string detailsLine(const DeviceDetails& details) {
    std::string ids = "-";
    // One id is enough to fill the column; the missing one prints as zeros, so vendor 0x0403 alone
    // gives "0403:0000".
    if (details.vendorId || details.productId) {
        char text[16];
        std::snprintf(text, sizeof text, "%04x:%04x", details.vendorId.value_or(0),
                      details.productId.value_or(0));
        ids = text;
    }
    return field(details.device) + '\t' + field(details.description) + '\t' + field(details.manufacturer) +
           '\t' + ids + '\t' + field(details.serialNumber);
}

std::string detailsJson(const std::vector<DeviceDetails>& devices) {
    QJsonArray array;
    for (const DeviceDetails& details : devices) {
        array.append(QJsonObject{
            {QStringLiteral("device"), QString::fromStdString(details.device)},
            {QStringLiteral("description"), orNull(details.description)},
            {QStringLiteral("manufacturer"), orNull(details.manufacturer)},
            {QStringLiteral("vid"), orNull(details.vendorId)},
            {QStringLiteral("pid"), orNull(details.productId)},
            {QStringLiteral("serial"), orNull(details.serialNumber)},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace cartsend
