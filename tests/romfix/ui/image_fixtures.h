#pragma once
// Cartridge image fixtures written as hex, and file helpers for them.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace romfix::test {

// Spaces and line breaks between the bytes are ignored.
inline QByteArray hex(const char* bytes) {
    return QByteArray::fromHex(QByteArray(bytes));
}

// "g GCE 1982", then the music pointer and the first title entry up to the
// list's end: header end 22.
inline QByteArray headerWithTitleAbc() {
    return hex("67 20 47 43 45 20 31 39 38 32"  // "g GCE 1982"
               "FD 0D F8"                        // not read
               "F8 50 20 D8 41 42 43 80"         // entry "ABC"
               "00");                            // end of list
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

}  // namespace romfix::test
