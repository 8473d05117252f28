/*
 * Builds "-patched" names and tries them with rising copy numbers until one is free in the folder.
 */
#include "romfix/io/save_name.h"

#include <system_error>

namespace romfix {

namespace fs = std::filesystem;

std::string patchedName(const std::string& loadedName, int copy) {
    // A leading dot starts a hidden name, not an ending.
    const std::size_t dot = loadedName.rfind('.');
    // "a.tar.gz" becomes "a.tar-patched.gz", and ".bin" becomes ".bin-patched". Without an ending,
    // split is the full size and the last substr is empty.
    const std::size_t split = dot == std::string::npos || dot == 0 ? loadedName.size() : dot;
    std::string name = loadedName.substr(0, split) + "-patched";
    if (copy > 1)
        name += '-' + std::to_string(copy);
    return name + loadedName.substr(split);
}

std::filesystem::path suggestedSavePath(const fs::path& folder, const std::string& loadedName) {
    for (int copy = 1;; ++copy) {
        fs::path candidate = folder / patchedName(loadedName, copy);
        std::error_code error;
        // symlink_status does not follow links, so a dangling link counts as a taken name.
        if (fs::symlink_status(candidate, error).type() == fs::file_type::not_found)
            return candidate;
    }
}

}  // namespace romfix
