#pragma once
// A settings file in the plain INI form other programs write:
//
//   [Section]
//   Key=raw text up to the end of the line
//
// A value is the text after the first '=', blanks around it trimmed, with no
// escapes and no quoting, so "C:\Games\x1.bin" or "a;b,c" read back as
// written. Sections and keys match without regard to ASCII case; the first
// of duplicates counts. Writing keeps every other line of the file as it was.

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
    // does anything but a regular file of at most 64 KiB (a FIFO, a device).
    // A UTF-8 byte-order mark at the start is skipped, and kept on saving.
    explicit IniFile(QString path);

    // Empty when the section or key is missing.
    QString value(QStringView section, QStringView key) const;
    // Replaces the key's value in place, or adds the key at the end of its
    // section, or adds the section at the end of the file.
    void setValue(QStringView section, QStringView key, const QString& value);
    // Replaces the file as a whole (through a symbolic link, its target):
    // every byte is on the disk before the new file takes the old one's
    // name. On failure (full disk, size limit, no access, not a regular
    // file) the old file stays whole, nothing is left beside it, and
    // SettingsError "Unable to write to <path>" is thrown.
    void save() const;

private:
    struct Entry {
        qsizetype line = -1;  // index in m_lines, -1 when absent
        qsizetype valueStart = 0;
    };
    qsizetype findSection(QStringView section) const;
    Entry findKey(qsizetype sectionLine, QStringView key) const;

    QString m_path;
    QList<QByteArray> m_lines;  // without their line ends
    QByteArray m_lineEnd = "\n";
    bool m_byteOrderMark = false;
};

}  // namespace cartsend
