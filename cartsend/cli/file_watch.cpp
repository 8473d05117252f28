#include "cartsend/cli/file_watch.h"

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

FileWatch::FileWatch(std::filesystem::path path, std::chrono::milliseconds settle, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_paths(m_path) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(settle);
    connect(&m_quiet, &QTimer::timeout, this, &FileWatch::settled);
    if (m_paths.error() == 0) {
        m_events.emplace(m_paths.descriptor(), QSocketNotifier::Read);
        connect(&*m_events, &QSocketNotifier::activated, this, &FileWatch::touched);
    }
    m_last = stamp();
}

std::optional<FileWatch::Stamp> FileWatch::stamp() const {
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

void FileWatch::touched() {
    m_paths.follow();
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
