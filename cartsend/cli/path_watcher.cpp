#include "cartsend/cli/path_watcher.h"

#include "cartsend/cli/watch_paths.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace cartsend::cli {

namespace {

// A folder tells of names made, removed and renamed in it and of its own
// end; writes to the other files in it are none of our business, so that a
// busy log beside the file does not hold its send back.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The file tells of every write, and of a touch or a change of its links.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// A path that changes while the watches move gives another round; links
// rewritten faster than that are caught by the events of the last round.
constexpr int kMaxRounds = 8;

}  // namespace

PathWatcher::PathWatcher(std::filesystem::path file)
    : m_file(std::move(file)), m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!m_descriptor.valid()) {
        m_error = errno;
        return;
    }
    follow();
}

FileActivity PathWatcher::follow() {
    if (!m_descriptor.valid())
        return {};
    FileActivity activity;
    activity.writing = drain();
    const int fileWatch = m_fileWatch;
    // Whatever changes after the paths were looked at for the last time
    // gives an event on a watch already in place.
    WatchPaths paths = pathsToWatch(m_file);
    for (int round = 0; round < kMaxRounds; ++round) {
        watch(paths);
        WatchPaths now = pathsToWatch(m_file);
        if (now == paths)
            break;
        paths = std::move(now);
    }
    // The kernel gives one file the same number however it is reached.
    activity.replaced = m_fileWatch != fileWatch || m_fileWatch < 0;
    return activity;
}

std::optional<bool> PathWatcher::drain() {
    // What changed is looked up afresh; the events only say that something
    // did, except for the file's writes and closes.
    std::optional<bool> writing;
    alignas(inotify_event) std::array<char, 4096> events;
    for (;;) {
        const ssize_t got = ::read(m_descriptor.get(), events.data(), events.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // EAGAIN: none left
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, events.data() + at, sizeof event);
            if (event.wd == m_fileWatch && m_fileWatch >= 0) {
                if ((event.mask & IN_MODIFY) != 0)
                    writing = true;
                if ((event.mask & IN_CLOSE_WRITE) != 0)
                    writing = false;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    return writing;
}

void PathWatcher::watch(const WatchPaths& paths) {
    std::set<int> kept;
    // A path whose file is already watched gets the same number back, so
    // only the watches of files no longer on the way are removed below.
    const auto add = [&](const std::filesystem::path& path, std::uint32_t events) {
        const int watch = ::inotify_add_watch(m_descriptor.get(), path.c_str(), events);
        if (watch >= 0)
            kept.insert(watch);
        return watch;
    };
    for (const std::filesystem::path& folder : paths.folders)
        add(folder, kFolderEvents);
    m_fileWatch = paths.file ? add(*paths.file, kFileEvents) : -1;
    for (const int watch : m_watches)
        if (!kept.contains(watch))
            ::inotify_rm_watch(m_descriptor.get(), watch);  // one the kernel dropped already fails harmlessly
    m_watches = std::move(kept);
}

}  // namespace cartsend::cli
