#include "romfix/sources/archive_reader.h"

#include "romfix/sources/gzip_stream.h"
#include "romfix/sources/image_names.h"
#include "romfix/sources/input_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace romfix::sources {

namespace fs = std::filesystem;

namespace {

constexpr auto kMaxSize = static_cast<std::size_t>(kMaxImageSize);
constexpr std::size_t kBlockSize = 64 * 1024;

enum class Format { Zip, SevenZip, Tar };

struct ArchiveFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

std::string reason(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unreadable archive";
}

// The name's bytes as stored, where the archive keeps them so.
std::string storedName(const char* raw, const char* utf8) {
    if (raw)
        return raw;
    return utf8 ? utf8 : "";
}

std::string memberName(archive_entry* entry) {
    return storedName(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry));
}

// The member a hard link names, or nothing when the entry is none.
std::string linkTarget(archive_entry* entry) {
    return storedName(archive_entry_hardlink(entry), archive_entry_hardlink_utf8(entry));
}

// Why a member that is not a file or a folder is left out.
const char* specialMember(archive_entry* entry) {
    switch (archive_entry_filetype(entry)) {
    case AE_IFLNK: return "symbolic link: skipped";
    case AE_IFIFO: return "FIFO: skipped";
    case AE_IFCHR: return "character device: skipped";
    case AE_IFBLK: return "block device: skipped";
    case AE_IFSOCK: return "socket: skipped";
    default: return "special file: skipped";
    }
}

la_ssize_t readInflated(archive* a, void* client, const void** buffer) {
    auto* stream = static_cast<GzipStream*>(client);
    const auto got = stream->read();
    if (!got) {
        archive_set_error(a, -1, "%s", stream->error().c_str());
        return ARCHIVE_FATAL;
    }
    *buffer = got->data();
    return static_cast<la_ssize_t>(got->size());
}

bool startsWithGzipHeader(int fd) {
    unsigned char magic[2] = {};
    return ::pread(fd, magic, sizeof magic, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

// What a member read ends with, kept while a hard link may still name it.
struct MemberRead {
    ReadOutcome outcome = ReadOutcome::ReadError;
    std::string reason;
    Image bytes;
    std::optional<std::int64_t> length;  // for TooLarge, from the member's header
};

// One pass over the archive's members, from the start of the file.
class Pass {
public:
    Pass(int fd, Format format, bool gzipped, std::int64_t limit) {
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            m_error = std::generic_category().message(errno);
            return;
        }
        m_handle.reset(archive_read_new());
        archive* a = m_handle.get();
        if (!a) {
            m_error = std::generic_category().message(ENOMEM);
            return;
        }
        switch (format) {
        // The central directory holds the members' sizes, so that a member
        // is skipped by seeking past it; a zip without one is damaged.
        case Format::Zip: archive_read_support_format_zip_seekable(a); break;
        case Format::SevenZip: archive_read_support_format_7zip(a); break;
        case Format::Tar: archive_read_support_format_tar(a); break;
        }
        int status = ARCHIVE_OK;
        if (gzipped) {
            m_stream = std::make_unique<GzipStream>(fd, limit);
            status = archive_read_open(a, m_stream.get(), nullptr, readInflated, nullptr);
        } else {
            status = archive_read_open_fd(a, fd, kBlockSize);
        }
        if (status != ARCHIVE_OK) {
            m_error = streamFailed() ? m_stream->error() : reason(a);
            // No reader took the file: libarchive says EILSEQ where the
            // system has no EFTYPE.
            if (format == Format::Zip && archive_errno(a) == EILSEQ)
                m_error = "no zip central directory: not a zip archive, or a damaged or cut-off one";
            m_handle.reset();
        }
    }

    archive* get() const { return m_handle.get(); }
    const std::string& error() const { return m_error; }  // when get() is null
    GzipStream* stream() const { return m_stream.get(); }
    bool streamFailed() const { return m_stream && m_stream->failure() != GzipStream::Failure::None; }

private:
    std::unique_ptr<GzipStream> m_stream;  // for a gzipped tar: what libarchive reads
    ArchiveHandle m_handle;
    std::string m_error;
};

class ArchiveReader {
public:
    ArchiveReader(const fs::path& input, const SourceSink& sink, const ReadOptions& options)
        : m_input(input), m_sink(sink), m_limit(options.expansionLimit) {
        const std::string name = input.filename().string();
        m_format = endsWithIgnoringCase(name, ".zip")  ? Format::Zip
                   : endsWithIgnoringCase(name, ".7z") ? Format::SevenZip
                                                       : Format::Tar;
    }

    std::size_t run() {
        OpenedInput opened = openInput(m_input);
        if (opened.outcome != ReadOutcome::Read)
            return reportUnopened(m_input, opened, m_sink);
        const int fd = opened.fd.get();
        m_gzipped = m_format == Format::Tar && startsWithGzipHeader(fd);
        if (m_format == Format::Tar && !survey(fd))
            return 0;
        Pass pass(fd, m_format, m_gzipped, m_limit);
        if (!pass.get()) {
            note(pass.error());
            return 0;
        }
        return members(pass);
    }

private:
    void note(std::string text, SourceNote::Kind kind = SourceNote::Kind::Error,
              const std::string& member = {}) {
        if (m_sink.note)
            m_sink.note({kind, m_input.string() + (member.empty() ? "" : ":" + member), std::move(text)});
    }

    // Decompressing to skip costs time: for a gzip stream or a 7z archive the
    // sizes the headers promise are counted against the limit before a
    // member is skipped, so that a bomb is refused before it inflates (the
    // gzip stream counts what it really inflates as well). Returns false,
    // with a note, once they pass it.
    bool withinLimit(archive* a, archive_entry* entry) {
        if (!m_gzipped && archive_format(a) != ARCHIVE_FORMAT_7ZIP)
            return true;
        if (archive_entry_size_is_set(entry))
            m_promised += archive_entry_size(entry);
        if (m_promised <= m_limit)
            return true;
        note("expands to more than " + std::to_string(m_limit >> 20) + " MiB: not read further");
        return false;
    }

    // A first pass over a tar: which members hard links name, so that their
    // data is kept when the second pass meets them; for a gzipped tar, the
    // whole stream inflated and its check values compared. Returns false
    // when the archive must not be read further (a note says why).
    bool survey(int fd) {
        Pass pass(fd, m_format, m_gzipped, m_limit);
        std::multimap<std::string, std::string> links;  // link name -> the member it names
        std::vector<std::string> wanted;                // names whose data an image needs
        if (archive* a = pass.get()) {
            archive_entry* entry = nullptr;
            while (archive_read_next_header(a, &entry) >= ARCHIVE_WARN) {
                if (!withinLimit(a, entry))
                    return false;
                const std::string name = memberName(entry);
                const std::string target = linkTarget(entry);
                if (target.empty())
                    continue;
                links.emplace(name, target);
                if (isImageName(name))
                    wanted.push_back(name);
            }
            m_promised = 0;
        }
        // libarchive stops at the tar's end; the trailer lies beyond it.
        if (pass.stream() && !pass.streamFailed())
            pass.stream()->readToEnd();
        if (pass.streamFailed()) {
            if (pass.stream()->failure() != GzipStream::Failure::Damaged) {
                note(pass.stream()->error());
                return false;
            }
            m_damage = pass.stream()->error();
        }
        // A link may name another link: every member on the way is kept.
        while (!wanted.empty()) {
            const std::string name = std::move(wanted.back());
            wanted.pop_back();
            const auto [first, last] = links.equal_range(name);
            for (auto link = first; link != last; ++link)
                if (m_linkTargets.insert(link->second).second)
                    wanted.push_back(link->second);
        }
        return true;
    }

    std::size_t members(const Pass& pass) {
        archive* a = pass.get();
        std::size_t count = 0;
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(a, &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN) {
                // Damaged data was reported with each image already.
                if (m_damage.empty())
                    note(pass.streamFailed() ? pass.stream()->error() : reason(a));
                break;
            }
            if (!withinLimit(a, entry))
                break;
            const std::string member = memberName(entry);
            const std::string target = linkTarget(entry);
            const bool image = isImageName(member);
            const bool kept = m_linkTargets.count(member) != 0;
            const auto type = archive_entry_filetype(entry);
            if (target.empty() && type != AE_IFREG) {
                if (image && type != AE_IFDIR)
                    note(specialMember(entry), SourceNote::Kind::Skipped, member);
                archive_read_data_skip(a);
                continue;
            }
            if (!image && !kept) {
                archive_read_data_skip(a);
                continue;
            }

            MemberRead read;
            bool fatal = false;
            if (!m_damage.empty())
                read.reason = m_damage;
            else if (!target.empty())
                read = linked(target);
            else
                fatal = readData(a, entry, read);
            if (kept)
                keep(member, read);
            if (image) {
                deliver(member, std::move(read));
                ++count;
            }
            if (fatal)
                break;
        }
        if (!m_damage.empty() && count == 0)
            note(m_damage);
        return count;
    }

    // Held for the links still to come, up to the limit in all: what a
    // crafted archive can make this hold is no more than it may inflate to.
    void keep(const std::string& member, const MemberRead& read) {
        auto& slot = m_kept[member];
        m_keptBytes -= static_cast<std::int64_t>(slot.bytes.size());
        slot = read;
        if (m_keptBytes + static_cast<std::int64_t>(read.bytes.size()) > m_limit) {
            slot.bytes.clear();
            slot.outcome = ReadOutcome::ReadError;
            slot.reason = "hard link to a member not kept: the linked members add up to more than the limit";
        }
        m_keptBytes += static_cast<std::int64_t>(slot.bytes.size());
    }

    MemberRead linked(const std::string& target) const {
        const auto found = m_kept.find(target);
        if (found != m_kept.end())
            return found->second;
        MemberRead read;
        read.reason = "hard link to a member the archive does not hold before it";
        return read;
    }

    void deliver(const std::string& member, MemberRead read) {
        SourceImage image = memberImage(m_input, member);
        image.outcome = read.outcome;
        image.reason = std::move(read.reason);
        image.bytes = std::move(read.bytes);
        image.length = read.length;
        m_sink.image(image);
    }

    // Reads a member to the end of its data, so that the archive compares
    // its check value, keeping at most one byte more than an image may hold.
    // Returns true when the archive cannot be read any further.
    static bool readData(archive* a, archive_entry* entry, MemberRead& read) {
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > kMaxImageSize) {
            // Refused from its header; the next header skips it unread.
            read.outcome = ReadOutcome::TooLarge;
            read.length = archive_entry_size(entry);
            return false;
        }
        read.bytes.resize(kMaxSize + 1);
        std::size_t total = 0;
        while (total < read.bytes.size()) {
            const la_ssize_t got = archive_read_data(a, read.bytes.data() + total, read.bytes.size() - total);
            if (got < 0) {
                read.bytes.clear();
                read.outcome = ReadOutcome::ReadError;
                read.reason = reason(a);
                return got == ARCHIVE_FATAL;
            }
            if (got == 0)
                break;
            total += static_cast<std::size_t>(got);
        }
        if (total > kMaxSize) {
            read.bytes.clear();
            read.outcome = ReadOutcome::TooLarge;
            read.length = archive_entry_size(entry);
            return false;
        }
        read.bytes.resize(total);
        read.outcome = ReadOutcome::Read;
        return false;
    }

    const fs::path& m_input;
    const SourceSink& m_sink;
    const std::int64_t m_limit;
    Format m_format = Format::Tar;
    bool m_gzipped = false;
    std::int64_t m_promised = 0;
    std::string m_damage;                      // the gzip stream's fault, when it has one
    std::set<std::string> m_linkTargets;       // members hard links name
    std::map<std::string, MemberRead> m_kept;  // those met so far
    std::int64_t m_keptBytes = 0;
};

}  // namespace

std::size_t readArchive(const fs::path& input, const SourceSink& sink, const ReadOptions& options) {
    return ArchiveReader(input, sink, options).run();
}

}  // namespace romfix::sources
