#pragma once
// How far a transfer has come, told to the front end that runs it: numbers
// only, the front end decides what they look like and when to handle its
// own events.

#include <cstdint>
#include <span>

namespace cartsend {

class UploadProgress {
public:
    virtual ~UploadProgress() = default;

    // Called once the file has been read, with the copy about to be sent,
    // before the first call of sent(): a front end may look at what it is
    // sending. The transfer goes on whatever it finds.
    virtual void fileRead(std::span<const std::uint8_t> /*file*/) {}

    // Called with done 0 once the file has been read and the transfer
    // starts, then after each data byte's echo: done data bytes of total
    // sent, mismatches of their echoes differed. Returning false stops the
    // transfer there, without the end byte.
    virtual bool sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) = 0;
};

// The percentage the window's bar shows after `done` of `total` bytes (done from
// 1): 1 for the first byte, 100 only for files of at least 100 bytes.
constexpr int progressPercent(std::int64_t done, std::int64_t total) {
    return static_cast<int>(1 + (100 * (done - 1)) / total);
}

}  // namespace cartsend
