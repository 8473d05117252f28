/*
 * Events on the watched paths restart a single-shot timer; when it runs out, the file's version is
 * compared with the last one noted, and a difference emits changed().
 */
#include "cartsend/cli/file_watch.h"

#include <utility>

namespace cartsend::cli {

FileWatch::FileWatch(std::filesystem::path path, std::chrono::milliseconds settle, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_paths(m_path) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(settle);
    connect(&m_quiet, &QTimer::timeout, this, &FileWatch::settled);
    if (m_paths.error() == 0) {
        m_events.emplace(m_paths.descriptor(), QSocketNotifier::Read);
        connect(&*m_events, &QSocketNotifier::activated, this, &FileWatch::touched);
    }
    m_last = plumbing::currentVersion(m_path);
}

void FileWatch::touched() {
    // Also drains the pending events; left unread, they would make the notifier fire again at
    // once.
    m_paths.follow();
    m_quiet.start();
}

void FileWatch::settled() {
    const std::optional<plumbing::FileVersion> now = plumbing::currentVersion(m_path);
    if (!now || now == m_last)
        return;  // gone for the moment, or another file of the folder changed
    m_last = now;
    emit changed();
}

}  // namespace cartsend::cli
