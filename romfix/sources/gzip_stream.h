#pragma once
// Inflates gzip data read from a file descriptor, checking every member's
// trailer. libarchive's own gzip reader never compares the CRC-32 in the
// trailer with the data, so a flipped data byte that still inflates would
// pass unnoticed; zlib's gzip decoder checks both the CRC-32 and the length.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace romfix::sources {

class GzipStream {
public:
    enum class Failure {
        None,
        NotGzip,    // the data does not start with a gzip header
        Damaged,    // a check value did not match, bad deflate data, or cut short
        OverLimit,  // inflates to more than the limit
        System,     // reading the file failed, or no memory
    };

    // Reads fd from where it stands; inflates to at most limit bytes in all.
    GzipStream(int fd, std::int64_t limit);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // The next inflated bytes, valid until the next call; empty once the
    // last member's trailer has been read and checked. nullopt on failure;
    // the bytes inflated before damaged data are handed over first.
    // Members written one after another are read as one stream, as gzip
    // does; bytes after the last member that are no gzip header are ignored.
    std::optional<std::span<const std::uint8_t>> read();

    // Reads to the end, so that every check value is compared. Returns
    // false on failure.
    bool readToEnd();

    Failure failure() const { return m_failure; }
    const std::string& error() const { return m_error; }  // the failure in words

private:
    enum class Place { BeforeMember, InMember, End };

    bool fill(std::size_t wanted);
    std::nullopt_t fail(Failure failure, std::string error);

    int m_fd;
    std::int64_t m_limit;
    std::int64_t m_inflated = 0;
    int m_members = 0;
    z_stream m_zlib{};
    bool m_zlibReady = false;
    Place m_place = Place::BeforeMember;
    Failure m_failure = Failure::None;
    std::string m_error;
    std::string m_damage;  // found while inflating, reported by the next read
    std::vector<std::uint8_t> m_in;
    std::vector<std::uint8_t> m_out;
};

}  // namespace romfix::sources
