/*
 * Turns device details into either a tab-separated line or an indented JSON array. An empty string
 * or absent id becomes "-" in the line and null in JSON, except the device path, which JSON writes
 * as it is. The line blanks control characters to keep its columns; JSON needs no such step, as Qt
 * escapes them.
 */
#include "cartsend/cli/device_listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace cartsend::cli {

namespace {

// Tabs and line ends inside a field would break the line's columns.
std::string field(const std::string& text) {
    if (text.empty())
        return "-";
    std::string clean = text;
    // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from being blanked
    // as control bytes.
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

}  // namespace

std::string detailsLine(const DeviceDetails& details) {
    std::string ids = "-";
    // One known id is enough to print the pair: vendor 0x0403 without a product gives "0403:0000",
    // where JSON has null for the product.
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

}  // namespace cartsend::cli
