#include "romfix/sources/folder_walk.h"

#include "romfix/sources/image_names.h"
#include "romfix/sources/image_sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace romfix::sources {

namespace fs = std::filesystem;

namespace {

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
    FolderWalk(const fs::path& root, const SourceSink& sink, const std::optional<fs::path>& excluded)
        : m_root(root), m_sink(sink) {
        struct stat info {};
        if (excluded && ::stat(excluded->c_str(), &info) == 0)
            m_excluded = {info.st_dev, info.st_ino};
    }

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
                image.reason = std::generic_category().message(ENOENT);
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
            note(SourceNote::Kind::Error, folder, std::generic_category().message(errno));
            return;
        }
        // Known by what it is, not by its name: "out", "./out" and a bind
        // mount of it are one folder.
        if (m_excluded == std::pair{info.st_dev, info.st_ino})
            return;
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
    std::optional<std::pair<dev_t, ino_t>> m_excluded;
};

}  // namespace

std::size_t walkFolder(const fs::path& root, const SourceSink& sink,
                       const std::optional<fs::path>& excluded) {
    return FolderWalk(root, sink, excluded).run();
}

}  // namespace romfix::sources
