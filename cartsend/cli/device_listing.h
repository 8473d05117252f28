#pragma once
// The two forms of --list: a line per device for people, JSON for scripts.

#include "cartsend/serial/device_details.h"

#include <string>
#include <vector>

namespace cartsend::cli {

// Path, description, manufacturer, "0403:6001" and serial number,
// tab-separated, "-" for what is unknown.
std::string detailsLine(const DeviceDetails& details);
// A JSON array of objects with the keys device, description, manufacturer,
// vid, pid (four hex digits, "0403") and serial; null for what is unknown.
std::string detailsJson(const std::vector<DeviceDetails>& devices);

}  // namespace cartsend::cli
