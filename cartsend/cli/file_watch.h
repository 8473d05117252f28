#pragma once
// Tells when a file has been written again and then left alone for a while,
// for sending it after every build. Its folder is watched as well as the
// file: editors and assemblers often write a new file and rename it over the
// old one, and a clean may remove the whole folder. A symbolic link is
// followed to the file it points to at the moment.

#include "cartsend/cli/path_watcher.h"
#include "plumbing/regular_file.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <optional>

namespace cartsend::cli {

class FileWatch : public QObject {
    Q_OBJECT
public:
    explicit FileWatch(std::filesystem::path path,
                       std::chrono::milliseconds settle = std::chrono::milliseconds(300),
                       QObject* parent = nullptr);

    // 0 while watching; else the system's error code for why it cannot.
    int error() const { return m_paths.error(); }

signals:
    // The file differs from what it was at the last emission (or at the
    // start) and has not been touched for the settling time. Changes made
    // while the receiver runs (a send in progress) give another emission
    // once it returns to the event loop.
    void changed();

private:
    void touched();
    void settled();

    std::filesystem::path m_path;
    PathWatcher m_paths;
    std::optional<QSocketNotifier> m_events;
    QTimer m_quiet;
    std::optional<plumbing::FileVersion> m_last;  // as it was at the start or the last emission
};

}  // namespace cartsend::cli
