#pragma once
// Kernel watches (inotify) on the paths that tell of a change of one file,
// moved along as folders and links on the way to it come, go or are
// repointed. The descriptor becomes readable at every change; the caller
// then calls follow().

#include "plumbing/file_descriptor.h"

#include <filesystem>
#include <set>

namespace cartsend::cli {

struct WatchPaths;

class PathWatcher {
public:
    // Starts watching at once. On failure (too many watchers of this user)
    // error() says why and nothing is ever reported.
    explicit PathWatcher(std::filesystem::path file);

    int descriptor() const { return m_descriptor.get(); }
    int error() const { return m_error; }  // the system's error code, 0 while watching

    // Takes the pending events and watches the paths the file's path leads
    // through now.
    void follow();

private:
    void drain();
    // Watches exactly `paths`'s entries, adding before removing so that a
    // watch kept on does not miss a moment.
    void watch(const WatchPaths& paths);

    std::filesystem::path m_file;
    plumbing::FileDescriptor m_descriptor;
    int m_error = 0;
    std::set<int> m_watches;  // the kernel's watch numbers in use
};

}  // namespace cartsend::cli
