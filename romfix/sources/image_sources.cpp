#include "romfix/sources/image_sources.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace romfix::sources {

namespace fs = std::filesystem;

namespace {

constexpr auto kMaxSize = static_cast<std::size_t>(kMaxImageSize);

// Closes the descriptor it holds.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

struct ArchiveFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && lower(text.substr(text.size() - ending.size())) == ending;
}

bool isImageName(const std::string& name) {
    return endsWith(name, ".bin");
}

std::string systemError(int error) {
    return std::generic_category().message(error);
}

SourceImage failed(ReadOutcome outcome, std::string reason = {}) {
    SourceImage image;
    image.outcome = outcome;
    image.reason = std::move(reason);
    return image;
}

bool validUtf8(const std::string& text) {
    std::size_t k = 0;
    while (k < text.size()) {
        const auto lead = static_cast<unsigned char>(text[k]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (k + length > text.size())
            return false;
        for (std::size_t n = 1; n < length; ++n) {
            const auto next = static_cast<unsigned char>(text[k + n]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        k += length;
    }
    return true;
}

// Folder walk --------------------------------------------------------------

// What a folder entry is, seen without following links, and if it is a
// link, what it points at.
enum class EntryType { Folder, Image, LinkToFolder, Special, Other };

const char* specialName(fs::file_type type) {
    switch (type) {
    case fs::file_type::fifo: return "FIFO";
    case fs::file_type::socket: return "socket";
    case fs::file_type::block: return "block device";
    case fs::file_type::character: return "character device";
    default: return "special file";
    }
}

class FolderWalk {
public:
    FolderWalk(const fs::path& root, const SourceSink& sink) : m_root(root), m_sink(sink) {}

    std::size_t run() {
        std::vector<fs::path> pending{fs::path()};
        while (!pending.empty()) {
            const fs::path folder = std::move(pending.back());
            pending.pop_back();
            list(folder, pending);
        }
        // Path order, whatever order the folders were read in.
        std::sort(m_images.begin(), m_images.end());
        for (const fs::path& relative : m_images) {
            SourceImage image = readImageFile(m_root / relative);
            if (image.outcome == ReadOutcome::FileNotFound) {
                // Listed a moment ago: gone since, or a link to nothing.
                image.outcome = ReadOutcome::ReadError;
                image.reason = systemError(ENOENT);
            }
            image.name = (m_root / relative).string();
            image.relative = relative;
            m_sink.image(image);
        }
        return m_images.size();
    }

private:
    void note(SourceNote::Kind kind, const fs::path& relative, std::string text) {
        if (m_sink.note)
            m_sink.note({kind, (m_root / relative).string(), std::move(text)});
    }

    // Reads one folder whole and closes it before any other is opened, so
    // that a deep tree holds one descriptor at a time.
    void list(const fs::path& folder, std::vector<fs::path>& pending) {
        const fs::path path = m_root / folder;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            note(SourceNote::Kind::Error, folder, systemError(errno));
            return;
        }
        // A folder mounted inside itself would otherwise be walked for ever.
        if (!m_visited.insert({info.st_dev, info.st_ino}).second) {
            note(SourceNote::Kind::Skipped, folder, "folder already read (a loop): skipped");
            return;
        }
        std::error_code error;
        fs::directory_iterator it(path, error);
        if (error) {
            note(SourceNote::Kind::Error, folder, error.message());
            return;
        }
        std::vector<std::pair<fs::path, EntryType>> entries;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            const fs::path relative = folder / it->path().filename();
            entries.emplace_back(relative, classify(*it, relative));
        }
        if (error)
            note(SourceNote::Kind::Error, folder, error.message());

        for (const auto& [relative, type] : entries) {
            switch (type) {
            case EntryType::Folder: pending.push_back(relative); break;
            case EntryType::Image: m_images.push_back(relative); break;
            case EntryType::LinkToFolder:
                note(SourceNote::Kind::Skipped, relative, "symbolic link to a folder: not followed");
                break;
            case EntryType::Special:
            case EntryType::Other: break;
            }
        }
    }

    EntryType classify(const fs::directory_entry& entry, const fs::path& relative) {
        std::error_code error;
        const fs::file_status own = entry.symlink_status(error);
        if (error) {
            // Listed but not even lstat-able: left to the read to report,
            // if it is an image at all.
            return isImageName(relative.filename().string()) ? EntryType::Image : EntryType::Other;
        }
        if (own.type() == fs::file_type::directory)
            return EntryType::Folder;
        const bool image = isImageName(relative.filename().string());
        if (own.type() == fs::file_type::symlink) {
            const fs::file_status target = entry.status(error);
            if (error)
                return image ? EntryType::Image
                             : EntryType::Other;  // a loop or dangling: the read says which
            if (target.type() == fs::file_type::directory)
                return EntryType::LinkToFolder;
            if (!image)
                return EntryType::Other;
            if (target.type() == fs::file_type::regular)
                return EntryType::Image;
            note(SourceNote::Kind::Skipped, relative,
                 std::string("links to a ") + specialName(target.type()) + ": skipped, not opened");
            return EntryType::Special;
        }
        if (!image)
            return EntryType::Other;
        if (own.type() == fs::file_type::regular)
            return EntryType::Image;
        note(SourceNote::Kind::Skipped, relative,
             std::string(specialName(own.type())) + ": skipped, not opened");
        return EntryType::Special;
    }

    const fs::path& m_root;
    const SourceSink& m_sink;
    std::vector<fs::path> m_images;  // relative paths; the images are read one at a time
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

// Archives -----------------------------------------------------------------

class ArchiveReader {
public:
    ArchiveReader(const fs::path& input, InputKind kind, const SourceSink& sink)
        : m_input(input), m_kind(kind), m_sink(sink) {}

    std::size_t run() {
        struct stat info {};
        if (::stat(m_input.c_str(), &info) != 0) {
            const int error = errno;
            SourceImage missing = failed(error == ENOENT ? ReadOutcome::FileNotFound : ReadOutcome::ReadError,
                                         systemError(error));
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
            if (endsWith(name, ".zip"))
                archive_read_support_format_zip(a);
            else if (endsWith(name, ".7z"))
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

bool isSafeMemberName(const std::string& name) {
    if (name.empty() || name.front() == '/' || !validUtf8(name))
        return false;
    const fs::path path(name);
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    const fs::path normal = path.lexically_normal();
    return !normal.empty() && normal != "." && normal.has_filename();
}

InputKind inputKind(const fs::path& input) {
    std::error_code error;
    if (fs::is_directory(input, error))
        return InputKind::Folder;
    const std::string name = input.filename().string();
    for (const char* ending : {".zip", ".7z", ".tar", ".tar.gz", ".tgz"})
        if (endsWith(name, ending))
            return InputKind::Archive;
    if (endsWith(name, ".gz"))
        return InputKind::Gzip;
    return InputKind::File;
}

SourceImage readImageFile(const fs::path& path) {
    SourceImage image = failed(ReadOutcome::ReadError);
    image.name = path.string();
    image.relative = path.filename();

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        image.outcome = error == ENOENT ? ReadOutcome::FileNotFound : ReadOutcome::ReadError;
        image.reason = systemError(error);
        return image;
    }
    // Checked before opening: opening a device can have effects of its own.
    if (!S_ISREG(info.st_mode)) {
        image.reason = S_ISDIR(info.st_mode) ? systemError(EISDIR) : "not a regular file";
        return image;
    }
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        image.reason = systemError(errno);
        return image;
    }
    // What was opened may not be what was looked at a moment before.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        image.reason = "not a regular file";
        return image;
    }
    if (info.st_size > kMaxImageSize) {
        image.outcome = ReadOutcome::TooLarge;
        return image;
    }

    // One byte more than may fit shows a file that grew since the fstat.
    image.bytes.resize(kMaxSize + 1);
    std::size_t total = 0;
    while (total < image.bytes.size()) {
        const ssize_t got = ::read(fd.get(), image.bytes.data() + total, image.bytes.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            image.bytes.clear();
            image.reason = systemError(errno);
            return image;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    if (total > kMaxSize) {
        image.bytes.clear();
        image.outcome = ReadOutcome::TooLarge;
        return image;
    }
    image.bytes.resize(total);
    image.outcome = ReadOutcome::Read;
    return image;
}

std::size_t readInput(const fs::path& input, const SourceSink& sink) {
    const InputKind kind = inputKind(input);
    switch (kind) {
    case InputKind::Folder: return FolderWalk(input, sink).run();
    case InputKind::Archive:
    case InputKind::Gzip: return ArchiveReader(input, kind, sink).run();
    case InputKind::File: break;
    }
    SourceImage image = readImageFile(input);
    sink.image(image);
    return 1;
}

}  // namespace romfix::sources
