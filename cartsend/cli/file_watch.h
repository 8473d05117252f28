#pragma once
// Tells when a file has been written again, closed by its writer and then
// left alone for a while, for sending it after every build. Its folder is
// watched as well as the file: editors and assemblers often write a new file
// and rename it over the old one, and a clean may remove the whole folder.
// A symbolic link is followed to the file it points to at the moment.

#include "cartsend/cli/path_watcher.h"
#include "plumbing/regular_file.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

namespace cartsend::cli {

class FileWatch : public QObject {
    Q_OBJECT
public:
    // `openLimit`: how long a writer may hold the file open before it is
    // taken as it is.
    explicit FileWatch(std::filesystem::path path,
                       std::chrono::milliseconds settle = std::chrono::milliseconds(300),
                       std::chrono::milliseconds openLimit = std::chrono::seconds(10),
                       QObject* parent = nullptr);

    // 0 while watching; else the system's error code for why it cannot.
    int error() const { return m_paths.error(); }

    // What tells of writers that hold the file open by looking at the
    // processes (heldOpenForWriting by default); a test puts in one that
    // sees none, as for a writer of another user or on another machine.
    using WriterCheck = std::function<bool(const plumbing::FileVersion&)>;
    void setWriterCheck(WriterCheck check) { m_writerCheck = std::move(check); }

    // Emits changed() for the file as it is now, as for a change: once
    // nobody holds it open for writing, or the open limit has passed. For a
    // file found open when the watch starts.
    void takeWhenClosed();

signals:
    // The file differs from what it was at the last emission (or at the
    // start), nobody holds it open for writing any more (its writer closed
    // it, or a new file was renamed into its place) and it has not been
    // touched for the settling time. `stillOpen`: a writer has held it open
    // for longer than the open limit, and it is taken as it is now. Changes
    // made while the receiver runs (a send in progress) give another
    // emission once it returns to the event loop.
    void changed(bool stillOpen);

private:
    void touched();
    void settled();
    // Whether a writer holds this version open: a write was seen and its
    // close was not, or a process is seen holding it so.
    bool heldForWriting(const plumbing::FileVersion& version) const;

    std::filesystem::path m_path;
    PathWatcher m_paths;
    std::optional<QSocketNotifier> m_events;
    QTimer m_quiet;
    std::chrono::milliseconds m_settle;
    std::chrono::milliseconds m_openLimit;
    std::optional<plumbing::FileVersion> m_last;  // as it was at the start or the last emission
    bool m_writeSeen = false;                     // a write to the file whose close has not come yet
    std::optional<std::chrono::steady_clock::time_point> m_openSince;  // first seen held open
    WriterCheck m_writerCheck;
};

}  // namespace cartsend::cli
