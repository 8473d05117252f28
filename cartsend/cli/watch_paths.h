#pragma once
// Where to look so that no change of a file is missed: the folder that holds
// it, or the nearest one that exists while its folder is missing (after a
// clean, before the first build), and the folder above that one; for a
// symbolic link, the same for the link and for every file it leads to, as it
// points now.

#include <filesystem>
#include <optional>
#include <vector>

namespace cartsend::cli {

struct WatchPaths {
    // Folders in which a name on the way to the file can be made, removed,
    // renamed or repointed. The folder above each one is among them: it tells
    // at once when that folder goes, even while a shell still sits in it.
    std::vector<std::filesystem::path> folders;
    // The file the path leads to now, past any links; none while it is missing.
    std::optional<std::filesystem::path> file;
    bool operator==(const WatchPaths&) const = default;
};

// Absolute paths as the system resolves them: "." dropped, ".." kept, so a
// folder reached through a link is never mistaken for its lexical parent.
WatchPaths pathsToWatch(const std::filesystem::path& file);

}  // namespace cartsend::cli
