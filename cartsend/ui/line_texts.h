#pragma once
// The second paragraph of the window's boxes about the serial line: which
// device the system's text is about and what became of the transfer. The
// system's text itself stays the box's first line.

#include <QString>

#include <cstdint>
#include <string>

namespace cartsend {

// Below "Can't perform this operation on a closed port" when SEND found no
// device open.
inline constexpr const char* kPickAdapterHint = "Pick the cartridge's adapter in the device list first.";

// "/dev/ttyUSB0 could not be opened.", below the reason.
QString notOpenedDetail(const std::string& device);

// Below the reason a transfer ended part way (`sent` data bytes of `total`
// echoed): the device, then where the transfer stopped. `reason` is the
// port's text, which tells a silent cartridge from a lost line.
QString transferFailedDetail(const std::string& device, const std::string& reason, std::int64_t sent,
                             std::int64_t total);

}  // namespace cartsend
