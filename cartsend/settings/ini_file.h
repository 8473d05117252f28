#pragma once
// A settings file in the plain INI form other programs write:
//
//   [Section]
//   Key=raw text up to the end of the line
//
// A value is the text after the first '=', blanks around it trimmed, with no
// escapes and no quoting, so "C:\Games\x1.bin" or "a;b,c" read back as
// written. A value that would not read back as the same text (a line break
// would start a line, and a key, of its own) is refused. Sections and keys
// match without regard to ASCII case; the first of duplicates counts.
// Writing keeps every other line of the file as it was, and a file that
// could not be read is never written over.

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace cartsend {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniFile {
public:
    // Longer values read back cut to this many characters.
    static constexpr qsizetype kValueLimit = 2047;

    // Reads the file; a missing or unreadable file reads as empty, and so
    // does anything but a regular file of at most 64 KiB of UTF-8 text (a
    // FIFO, a device, a file that is not UTF-8). A UTF-8 byte-order mark at the start
    // is skipped, and kept on saving.
    explicit IniFile(QString path);

    // Why the file is there but could not be read ("Permission denied",
    // "larger than 64 KiB", "not a regular file", "not valid text"); empty
    // when it was read or is missing.
    const QString& readFailure() const { return m_readFailure; }

    // Why `value` would not read back exactly as it is ("it holds a line
    // break", "it ends in a blank", "it is longer than 2047 characters");
    // empty when it would.
    static QString unstorableReason(QStringView value);

    // Empty when the section or key is missing.
    QString value(QStringView section, QStringView key) const;
    // Replaces the key's value in place, or adds the key at the end of its
    // section, or adds the section at the end of the file. A value that
    // would not read back as it is throws SettingsError and changes nothing.
    void setValue(QStringView section, QStringView key, const QString& value);
    // Replaces the file as a whole (through a symbolic link, its target):
    // every byte is on the disk before the new file takes the old one's
    // name. On failure (full disk, size limit, no access, not a regular
    // file) the old file stays whole, nothing is left beside it, and
    // SettingsError "Unable to write to <path>" is thrown. A file that was
    // there but could not be read is left alone: SettingsError "The
    // settings were not saved: <path> could not be read (<reason>). It is
    // left as it is."
    void save() const;

private:
    struct Entry {
        qsizetype line = -1;  // index in m_lines, -1 when absent
        qsizetype valueStart = 0;
    };
    qsizetype findSection(QStringView section) const;
    Entry findKey(qsizetype sectionLine, QStringView key) const;

    QString m_path;
    QString m_readFailure;
    QList<QByteArray> m_lines;  // without their line ends
    QByteArray m_lineEnd = "\n";
    bool m_byteOrderMark = false;
};

}  // namespace cartsend
