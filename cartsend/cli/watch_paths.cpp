#include "cartsend/cli/watch_paths.h"

#include <algorithm>
#include <system_error>

namespace cartsend::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as many as the system follows before giving up with ELOOP

// "a/./b" and "a//b" are "a/b" to the system; ".." is left alone, since
// "link/.." is the parent of the link's target, not the folder holding it.
fs::path withoutDots(const fs::path& path) {
    fs::path result;
    for (const fs::path& part : path)
        if (!part.empty() && part != ".")
            result /= part;
    return result;
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// A missing "a/b/.." means "a/b" is missing too, so dropping the last name
// always climbs towards a folder that exists.
fs::path nearestFolder(fs::path folder) {
    while (!isFolder(folder) && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

// The folder that holds `folder`'s own entry, none above the root.
std::optional<fs::path> folderAbove(const fs::path& folder) {
    if (!folder.has_relative_path())
        return std::nullopt;
    if (folder.filename() == "..")
        return folder / "..";
    return folder.parent_path();
}

void addFolder(WatchPaths& paths, const fs::path& folder) {
    if (std::find(paths.folders.begin(), paths.folders.end(), folder) == paths.folders.end())
        paths.folders.push_back(folder);
}

}  // namespace

WatchPaths pathsToWatch(const fs::path& file) {
    WatchPaths paths;
    std::error_code error;
    fs::path current = fs::absolute(file, error);
    if (error)
        current = file;  // no current folder: the system resolves it as given, and so do we
    current = withoutDots(current);
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const fs::path folder = current.has_parent_path() ? current.parent_path() : fs::path(".");
        const fs::path existing = nearestFolder(folder);
        if (const auto above = folderAbove(existing))
            addFolder(paths, *above);
        addFolder(paths, existing);
        if (existing != folder)
            break;  // the rest of the way is not there yet
        const fs::file_status status = fs::symlink_status(current, error);
        if (error || !fs::exists(status))
            break;
        if (!fs::is_symlink(status)) {
            paths.file = current;
            break;
        }
        const fs::path target = fs::read_symlink(current, error);
        if (error)
            break;
        current = withoutDots(target.is_absolute() ? target : folder / target);
    }
    return paths;
}

}  // namespace cartsend::cli
