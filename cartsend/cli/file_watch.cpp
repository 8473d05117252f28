#include "cartsend/cli/file_watch.h"

#include "cartsend/cli/open_writers.h"

#include <algorithm>
#include <utility>

namespace cartsend::cli {

FileWatch::FileWatch(std::filesystem::path path, std::chrono::milliseconds settle,
                     std::chrono::milliseconds openLimit, QObject* parent)
    : QObject(parent),
      m_path(std::move(path)),
      m_paths(m_path),
      m_settle(settle),
      m_openLimit(openLimit),
      m_writerCheck([](const plumbing::FileVersion& version) {
          return heldOpenForWriting(version.device, version.inode);
      }) {
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &FileWatch::settled);
    if (m_paths.error() == 0) {
        m_events.emplace(m_paths.descriptor(), QSocketNotifier::Read);
        connect(&*m_events, &QSocketNotifier::activated, this, &FileWatch::touched);
    }
    m_last = plumbing::currentVersion(m_path);
}

void FileWatch::touched() {
    const FileActivity activity = m_paths.follow();
    // Writes seen on a file the path no longer leads to say nothing of the
    // new one: renamed into place, it is mostly closed already.
    if (activity.replaced)
        m_writeSeen = false;
    else if (activity.writing)
        m_writeSeen = *activity.writing;
    if (m_writeSeen && !m_openSince)
        m_openSince = std::chrono::steady_clock::now();
    m_quiet.start(m_settle);
}

void FileWatch::takeWhenClosed() {
    m_last.reset();
    m_openSince = std::chrono::steady_clock::now();
    m_quiet.start(m_settle);
}

bool FileWatch::heldForWriting(const plumbing::FileVersion& version) const {
    // The kernel's events see every writer, but one close among several
    // writers ends m_writeSeen; the processes' open files see every writer
    // of this user, also one that opened the file before it was watched.
    return m_writeSeen || m_writerCheck(version);
}

void FileWatch::settled() {
    const std::optional<plumbing::FileVersion> now = plumbing::currentVersion(m_path);
    if (!now || now == m_last) {
        m_openSince.reset();
        return;  // gone for the moment, or another file of the folder changed
    }
    bool stillOpen = false;
    if (heldForWriting(*now)) {
        const auto clock = std::chrono::steady_clock::now();
        if (!m_openSince)
            m_openSince = clock;
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(clock - *m_openSince);
        if (held < m_openLimit) {
            // Looked at again until the writer lets go (its close is an
            // event of its own) or the limit is reached.
            m_quiet.start(std::min(m_settle, m_openLimit - held));
            return;
        }
        stillOpen = true;
    }
    m_openSince.reset();
    m_last = now;
    emit changed(stillOpen);
}

}  // namespace cartsend::cli
