#pragma once
// A path chosen in a dialog, handed to the standard library unchanged.

#include <QString>

#include <filesystem>

namespace romfix {

// Uses the file system's own encoding of the name, so names that are not
// valid in the locale's encoding still reach the same file.
std::filesystem::path toNativePath(const QString& path);

}  // namespace romfix
