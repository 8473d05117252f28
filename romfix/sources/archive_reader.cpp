#include "romfix/sources/archive_reader.h"

#include "romfix/sources/file_descriptor.h"
#include "romfix/sources/image_names.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace romfix::sources {

namespace fs = std::filesystem;

namespace {

constexpr auto kMaxSize = static_cast<std::size_t>(kMaxImageSize);

struct ArchiveFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

std::string systemError(int error) {
    return std::generic_category().message(error);
}

class ArchiveReader {
public:
    ArchiveReader(const fs::path& input, InputKind kind, const SourceSink& sink)
        : m_input(input), m_kind(kind), m_sink(sink) {}

    std::size_t run() {
        struct stat info {};
        if (::stat(m_input.c_str(), &info) != 0) {
            const int error = errno;
            SourceImage missing;
            missing.outcome = error == ENOENT ? ReadOutcome::FileNotFound : ReadOutcome::ReadError;
            missing.reason = systemError(error);
            missing.name = m_input.string();
            m_sink.image(missing);
            return 1;
        }
        if (!S_ISREG(info.st_mode)) {
            note("not a regular file");
            return 0;
        }
        const FileDescriptor fd(::open(m_input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0) {
            note(systemError(errno));
            return 0;
        }

        ArchiveHandle handle(archive_read_new());
        if (!handle) {
            note(systemError(ENOMEM));
            return 0;
        }
        archive* a = handle.get();
        if (m_kind == InputKind::Gzip) {
            archive_read_support_filter_gzip(a);
            archive_read_support_format_raw(a);
        } else {
            const std::string name = m_input.filename().string();
            archive_read_support_filter_gzip(a);
            if (endsWithIgnoringCase(name, ".zip"))
                archive_read_support_format_zip(a);
            else if (endsWithIgnoringCase(name, ".7z"))
                archive_read_support_format_7zip(a);
            else
                archive_read_support_format_tar(a);
        }
        if (archive_read_open_fd(a, fd.get(), 64 * 1024) != ARCHIVE_OK) {
            note(reason(a));
            return 0;
        }
        // The raw reader takes any bytes; a .gz must at least be gzip.
        if (m_kind == InputKind::Gzip && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
            note("not gzip-compressed data");
            return 0;
        }
        return entries(a);
    }

private:
    void note(std::string text) {
        if (m_sink.note)
            m_sink.note({SourceNote::Kind::Error, m_input.string(), std::move(text)});
    }

    static std::string reason(archive* a) {
        const char* text = archive_error_string(a);
        return text ? text : "unreadable archive";
    }

    // The member name's bytes as stored, where the archive keeps them so.
    static std::string memberName(archive_entry* entry) {
        if (const char* raw = archive_entry_pathname(entry))
            return raw;
        if (const char* utf8 = archive_entry_pathname_utf8(entry))
            return utf8;
        return {};
    }

    // The name of the one image in a .gz: the file's own name without it.
    std::string gzipImageName() const {
        const std::string name = m_input.filename().string();
        return name.substr(0, name.size() - 3);
    }

    // Decompressing to skip costs time: for a gzip stream or a 7z archive the
    // sizes the headers promise are counted against kExpansionLimit.
    bool skipsCost(archive* a) const {
        return archive_filter_count(a) > 1 || archive_format(a) == ARCHIVE_FORMAT_7ZIP;
    }

    std::size_t entries(archive* a) {
        std::size_t count = 0;
        std::int64_t promised = 0;
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(a, &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN) {
                note(reason(a));
                break;
            }
            if (archive_entry_filetype(entry) != AE_IFREG)
                continue;
            const bool sized = archive_entry_size_is_set(entry) != 0;
            const std::int64_t size = sized ? archive_entry_size(entry) : 0;
            if (sized && skipsCost(a)) {
                promised += size;
                if (promised > kExpansionLimit) {
                    note("expands to more than " + std::to_string(kExpansionLimit >> 20) +
                         " MiB: not read further");
                    break;
                }
            }

            std::string member = m_kind == InputKind::Gzip ? gzipImageName() : memberName(entry);
            if (m_kind != InputKind::Gzip && !isImageName(member))
                continue;

            SourceImage image;
            image.name = m_input.string() + ':' + member;
            image.unsafeName = !isSafeMemberName(member);
            if (!image.unsafeName)
                image.relative = fs::path(member).lexically_normal();
            ++count;

            if (sized && size > kMaxImageSize) {
                // Refused from its header; the next header skips it unread.
                image.outcome = ReadOutcome::TooLarge;
                m_sink.image(image);
                continue;
            }
            const bool fatal = readData(a, image);
            m_sink.image(image);
            // A .gz holds one image; looking for another would inflate the rest.
            if (fatal || m_kind == InputKind::Gzip)
                break;
        }
        return count;
    }

    // Reads at most one byte more than an image may hold. Returns true when
    // the archive cannot be read any further.
    static bool readData(archive* a, SourceImage& image) {
        image.bytes.resize(kMaxSize + 1);
        std::size_t total = 0;
        while (total < image.bytes.size()) {
            const la_ssize_t got =
                archive_read_data(a, image.bytes.data() + total, image.bytes.size() - total);
            if (got < 0) {
                image.bytes.clear();
                image.outcome = ReadOutcome::ReadError;
                image.reason = reason(a);
                return got == ARCHIVE_FATAL;
            }
            if (got == 0)
                break;
            total += static_cast<std::size_t>(got);
        }
        if (total > kMaxSize) {
            image.bytes.clear();
            image.outcome = ReadOutcome::TooLarge;
            return false;
        }
        image.bytes.resize(total);
        image.outcome = ReadOutcome::Read;
        return false;
    }

    const fs::path& m_input;
    const InputKind m_kind;
    const SourceSink& m_sink;
};

}  // namespace

std::size_t readArchive(const fs::path& input, InputKind kind, const SourceSink& sink) {
    return ArchiveReader(input, kind, sink).run();
}

}  // namespace romfix::sources
