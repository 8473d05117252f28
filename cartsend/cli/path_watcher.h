#pragma once
// Kernel watches (inotify) on the paths that tell of a change of one file,
// moved along as folders and links on the way to it come, go or are
// repointed. The descriptor becomes readable at every change; the caller
// then calls follow().

#include "plumbing/file_descriptor.h"

#include <filesystem>
#include <optional>
#include <set>

namespace cartsend::cli {

struct WatchPaths;

// What the events taken by one follow() told of the file itself.
struct FileActivity {
    // The later of a write (true) and the close of a descriptor open for
    // writing (false) seen on the file, none when neither was.
    std::optional<bool> writing;
    // The path now leads to another file than before, or to none.
    bool replaced = false;
};

class PathWatcher {
public:
    // Starts watching at once. On failure (too many watchers of this user)
    // error() says why and nothing is ever reported.
    explicit PathWatcher(std::filesystem::path file);

    int descriptor() const { return m_descriptor.get(); }
    int error() const { return m_error; }  // the system's error code, 0 while watching

    // Takes the pending events and watches the paths the file's path leads
    // through now.
    FileActivity follow();

private:
    // Takes the pending events; the file's writes and closes among them.
    std::optional<bool> drain();
    // Watches exactly `paths`'s entries, adding before removing so that a
    // watch kept on does not miss a moment.
    void watch(const WatchPaths& paths);

    std::filesystem::path m_file;
    plumbing::FileDescriptor m_descriptor;
    int m_error = 0;
    std::set<int> m_watches;  // the kernel's watch numbers in use
    int m_fileWatch = -1;     // the file's among them, -1 while there is none
};

}  // namespace cartsend::cli
