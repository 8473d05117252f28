/*
 * Inflates a descriptor's gzip data chunk by chunk through two fixed buffers. Each read moves
 * between waiting for a member header and inflating a member, with fill topping up the input,
 * until it has output or reaches the end. The first failure is kept and ends the stream for good.
 * Chunks can be handed out before their member's trailer is checked, so a caller must read on to
 * the empty span before relying on them.
 */
#include "romfix/sources/gzip_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace romfix::sources {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kGzipOnly = MAX_WBITS + 16;  // zlib's gzip decoder, trailer checked

// zlib's words for a failed check, as gzip itself puts them.
std::string damage(const char* message) {
    // zlib may leave its message null, so a general wording stands in.
    const std::string text = message ? message : "invalid compressed data";
    if (text == "incorrect data check")
        return "damaged gzip data: CRC error";
    if (text == "incorrect length check")
        return "damaged gzip data: length error";
    return "damaged gzip data: " + text;
}

}  // namespace

GzipStream::GzipStream(int fd, std::int64_t limit)
    : m_fd(fd), m_limit(limit), m_in(kBufferSize), m_out(kBufferSize) {
    m_zlib.next_in = m_in.data();
    m_zlib.avail_in = 0;
    m_zlibReady = inflateInit2(&m_zlib, kGzipOnly) == Z_OK;
    if (!m_zlibReady)
        fail(Failure::System, std::generic_category().message(ENOMEM));
}

GzipStream::~GzipStream() {
    if (m_zlibReady)
        inflateEnd(&m_zlib);
}

// Keeps only the first failure, and returns nullopt so that read can report and leave in one
// statement.
std::nullopt_t GzipStream::fail(Failure failure, std::string error) {
    if (m_failure == Failure::None) {
        m_failure = failure;
        m_error = std::move(error);
    }
    return std::nullopt;
}

// Reads until at least `wanted` bytes wait to be inflated, or the file ends.
bool GzipStream::fill(std::size_t wanted) {
    if (m_zlib.avail_in >= wanted)
        return true;
    // Moves the unread bytes to the front to make room behind them; the ranges may overlap, hence
    // memmove.
    std::memmove(m_in.data(), m_zlib.next_in, m_zlib.avail_in);
    m_zlib.next_in = m_in.data();
    while (m_zlib.avail_in < wanted) {
        const ssize_t got = ::read(m_fd, m_in.data() + m_zlib.avail_in, m_in.size() - m_zlib.avail_in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fail(Failure::System, std::generic_category().message(errno));
            return false;
        }
        if (got == 0)
            break;
        m_zlib.avail_in += static_cast<uInt>(got);
    }
    return true;
}

std::optional<std::span<const std::uint8_t>> GzipStream::read() {
    if (m_failure != Failure::None)
        return std::nullopt;
    // Damage found by the previous call, whose good bytes have been handed over by now.
    if (!m_damage.empty())
        return fail(Failure::Damaged, std::move(m_damage));
    m_zlib.next_out = m_out.data();
    m_zlib.avail_out = static_cast<uInt>(m_out.size());
    // Goes round until something is inflated. A member with no content yields no bytes, and
    // returning then would look like the end of the stream.
    while (m_zlib.avail_out == m_out.size() && m_place != Place::End) {
        if (m_place == Place::BeforeMember) {
            // The two header bytes may straddle two file reads, so both are gathered before they
            // are compared.
            if (!fill(2))
                return std::nullopt;
            const bool header =
                m_zlib.avail_in >= 2 && m_zlib.next_in[0] == 0x1F && m_zlib.next_in[1] == 0x8B;
            if (!header) {
                // An empty file also ends here, as it has no first header.
                if (m_members == 0)
                    return fail(Failure::NotGzip, "not gzip-compressed data");
                m_place = Place::End;
                break;
            }
            // Readies the decoder for another member but leaves next_in and avail_in alone, so
            // input already buffered is kept.
            inflateReset(&m_zlib);
            m_place = Place::InMember;
        }
        if (!fill(1))
            return std::nullopt;
        if (m_zlib.avail_in == 0)
            return fail(Failure::Damaged, "damaged gzip data: cut short");
        const int status = inflate(&m_zlib, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            ++m_members;
            m_place = Place::BeforeMember;
        } else if (status == Z_MEM_ERROR) {
            return fail(Failure::System, std::generic_category().message(ENOMEM));
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            // What inflated before the fault is handed over first, so that
            // a reader learns which members came before it.
            m_damage = damage(m_zlib.msg);
            // With no good bytes to hand over first, the damage is reported at once.
            if (m_zlib.avail_out == m_out.size())
                return fail(Failure::Damaged, std::move(m_damage));
            break;
        }
    }
    const std::size_t produced = m_out.size() - m_zlib.avail_out;
    m_inflated += static_cast<std::int64_t>(produced);
    // Exactly the limit still passes: with 256 MiB, 268435456 bytes are accepted and one more
    // fails, and the chunk that crosses it is not handed out.
    if (m_inflated > m_limit)
        return fail(Failure::OverLimit,
                    "expands to more than " + std::to_string(m_limit >> 20) + " MiB: not read further");
    return std::span<const std::uint8_t>(m_out.data(), produced);
}

bool GzipStream::readToEnd() {
    for (;;) {
        const auto got = read();
        if (!got)
            return false;
        if (got->empty())
            return true;
    }
}

}  // namespace romfix::sources
