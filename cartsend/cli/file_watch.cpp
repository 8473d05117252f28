#include "cartsend/cli/file_watch.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <utility>

namespace cartsend::cli {

namespace {

bool same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileWatch::Stamp::operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           same(modified, other.modified) && same(changed, other.changed);
}

FileWatch::FileWatch(QString path, std::chrono::milliseconds settle, QObject* parent)
    : QObject(parent), m_path(std::move(path)) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(settle);
    connect(&m_quiet, &QTimer::timeout, this, &FileWatch::settled);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FileWatch::touched);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileWatch::touched);
    m_watcher.addPath(QFileInfo(m_path).absolutePath());
    m_watcher.addPath(m_path);
    m_last = stamp();
}

std::optional<FileWatch::Stamp> FileWatch::stamp() const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

void FileWatch::touched() {
    // A file renamed over ours, or ours written anew after a removal, is
    // a new file to the watcher.
    if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    m_quiet.start();
}

void FileWatch::settled() {
    const std::optional<Stamp> now = stamp();
    if (!now || now == m_last)
        return;  // gone for the moment, or another file of the folder changed
    m_last = now;
    emit changed();
}

}  // namespace cartsend::cli
