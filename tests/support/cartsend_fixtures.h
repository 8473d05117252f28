#pragma once
// Test helpers for the cartsend tests: the bytes the virtual cartridge saw as
// a QByteArray, and the files that are sent and the settings files.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace cartsend::testing {

inline QByteArray bytes(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

[[nodiscard]] inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes a file into the folder and returns its path; a file that cannot be
// written ends the test program.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    if (!writeFile(path, bytes))
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

// A file that cannot be read reads as "<unreadable>", which no test file is,
// so that a missing file never passes for an empty one.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace cartsend::testing
