#pragma once
// The name the save dialog suggests for a patched image: never the loaded
// file's own, so that accepting the dialog cannot replace the original.

#include <filesystem>
#include <string>

namespace romfix {

// "game.bin" gives "game-patched.bin"; copy 2 and later "game-patched-2.bin"
// and so on. The ending after the last dot is kept; a name without one
// gets none.
std::string patchedName(const std::string& loadedName, int copy = 1);

// The first patched name of loadedName that nothing in folder is called
// yet (not even a dangling link), as a path in folder.
std::filesystem::path suggestedSavePath(const std::filesystem::path& folder, const std::string& loadedName);

}  // namespace romfix
