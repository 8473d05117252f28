#pragma once
// Writing and reading the files a test works on, for the tests of both tools.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace test_support {

[[nodiscard]] inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes a fixture file into the folder, making the folders a name such as
// "sub/x.bin" needs, and returns its path; a fixture that cannot be written
// ends the test program.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, bytes))
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// A file that cannot be read reads as "<unreadable>", which no fixture is,
// so that a missing file never passes for an empty one.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace test_support
