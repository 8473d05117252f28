#include "cartsend/ui/ini_file.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

namespace cartsend {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray trimmedBlanks(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

bool sameName(QByteArrayView fileText, QStringView name) {
    return QString::fromUtf8(fileText).compare(name, Qt::CaseInsensitive) == 0;
}

// "[Name]" gives Name; any other line gives nothing.
std::optional<QByteArray> sectionName(const QByteArray& line) {
    const QByteArray text = trimmedBlanks(line);
    if (!text.startsWith('['))
        return std::nullopt;
    const qsizetype close = text.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmedBlanks(QByteArrayView(text).sliced(1, close - 1));
}

bool isComment(const QByteArray& line) {
    const QByteArray text = trimmedBlanks(line);
    return text.startsWith(';') || text.startsWith('#');
}

// Writes all of data at offset; false with errno set when any of it could
// not be written. written counts the bytes that reached the file.
bool writeAt(int fd, QByteArrayView data, off_t offset, qsizetype& written) {
    written = 0;
    while (written < data.size()) {
        const ssize_t count = ::pwrite(fd, data.data() + written, static_cast<size_t>(data.size() - written),
                                       offset + static_cast<off_t>(written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// The file's mode for a new file: what the umask lets through of 0666.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes the whole content to a new file beside the target, flushes it to
// the disk and renames it over the target, so that the target is either
// the old file or the new one, never a part of either. Nothing is left
// beside it on failure.
enum class Replaced { Done, Failed, FolderNotWritable };

Replaced replaceBeside(const QByteArray& target, const QByteArray& content, const struct stat* old) {
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? Replaced::FolderNotWritable : Replaced::Failed;
    qsizetype written = 0;
    const bool ok = ::fchmod(fd, old ? old->st_mode & 07777 : newFileMode()) == 0 &&
                    writeAt(fd, content, 0, written) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return Replaced::Failed;
    }
    // The rename itself reaches the disk with the folder.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : target.first(slash);
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return Replaced::Done;
}

// A writable file in a folder we may not create files in is rewritten in
// place. Should a write fail part-way, the old bytes are put back (they fit
// where they were), so a full disk or a size limit leaves the old file.
bool rewriteInPlace(const QByteArray& target, const QByteArray& content) {
    const int fd = ::open(target.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    QByteArray old;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        old.resize(static_cast<qsizetype>(info.st_size));
        qsizetype got = 0;
        while (ok && got < old.size()) {
            const ssize_t count = ::pread(fd, old.data() + got, static_cast<size_t>(old.size() - got), got);
            if (count < 0 && errno == EINTR)
                continue;
            ok = count > 0;
            got += std::max<ssize_t>(count, 0);
        }
    }
    qsizetype written = 0;
    if (ok &&
        (!writeAt(fd, content, 0, written) || ::ftruncate(fd, content.size()) != 0 || ::fsync(fd) != 0)) {
        qsizetype restored = 0;
        writeAt(fd, QByteArrayView(old).first(std::min(written, old.size())), 0, restored);
        ::ftruncate(fd, old.size());
        ::fsync(fd);
        ok = false;
    }
    return ::close(fd) == 0 && ok;
}

// Replaces the file at path (a symbolic link's target) as a whole.
bool replaceFile(const QByteArray& path, const QByteArray& content) {
    if (path.isEmpty())
        return false;
    QByteArray target = path;
    struct stat info {};
    const bool exists = ::stat(path.constData(), &info) == 0;
    if (exists) {
        if (!S_ISREG(info.st_mode))
            return false;
        char* resolved = ::realpath(path.constData(), nullptr);
        if (!resolved)
            return false;
        target = resolved;
        std::free(resolved);
    }
    switch (replaceBeside(target, content, exists ? &info : nullptr)) {
    case Replaced::Done: return true;
    case Replaced::FolderNotWritable: return exists && rewriteInPlace(target, content);
    case Replaced::Failed: break;
    }
    return false;
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();
    if (content.isEmpty())
        return;
    m_lines = content.split('\n');
    if (content.endsWith('\n'))
        m_lines.removeLast();
    // Files written on Windows keep their CR LF line ends.
    if (m_lines.constFirst().endsWith('\r'))
        m_lineEnd = "\r\n";
    for (QByteArray& line : m_lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
}

qsizetype IniFile::findSection(QStringView section) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines[i]);
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

IniFile::Entry IniFile::findKey(qsizetype sectionLine, QStringView key) const {
    for (qsizetype i = sectionLine + 1; i < m_lines.size(); ++i) {
        const QByteArray& line = m_lines[i];
        if (sectionName(line))
            break;
        if (isComment(line))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        if (sameName(trimmedBlanks(QByteArrayView(line).first(equals)), key))
            return {i, equals + 1};
    }
    return {};
}

QString IniFile::value(QStringView section, QStringView key) const {
    const qsizetype sectionLine = findSection(section);
    if (sectionLine < 0)
        return {};
    const Entry entry = findKey(sectionLine, key);
    if (entry.line < 0)
        return {};
    QString text =
        QString::fromUtf8(trimmedBlanks(QByteArrayView(m_lines[entry.line]).sliced(entry.valueStart)));
    if (text.size() > kValueLimit) {
        qsizetype cut = kValueLimit;
        if (text[cut - 1].isHighSurrogate())  // never split a character
            --cut;
        text.truncate(cut);
    }
    return text;
}

void IniFile::setValue(QStringView section, QStringView key, const QString& value) {
    const QByteArray newValue = value.toUtf8();
    qsizetype sectionLine = findSection(section);
    if (sectionLine < 0) {
        if (!m_lines.isEmpty() && !trimmedBlanks(m_lines.constLast()).isEmpty())
            m_lines.append(QByteArray());
        m_lines.append('[' + section.toUtf8() + ']');
        sectionLine = m_lines.size() - 1;
    }
    const Entry entry = findKey(sectionLine, key);
    if (entry.line >= 0) {
        // Keep the key as the file spells it.
        const QByteArray& line = m_lines[entry.line];
        m_lines[entry.line] =
            trimmedBlanks(QByteArrayView(line).first(entry.valueStart - 1)) + '=' + newValue;
        return;
    }
    // Behind the section's last non-blank line, before the blank lines that
    // separate it from the next section.
    qsizetype insertAt = sectionLine + 1;
    for (qsizetype i = sectionLine + 1; i < m_lines.size() && !sectionName(m_lines[i]); ++i) {
        if (!trimmedBlanks(m_lines[i]).isEmpty())
            insertAt = i + 1;
    }
    m_lines.insert(insertAt, key.toUtf8() + '=' + newValue);
}

void IniFile::save() const {
    QByteArray content;
    for (const QByteArray& line : m_lines)
        content += line + m_lineEnd;
    if (!replaceFile(QFile::encodeName(m_path), content))
        throw SettingsError("Unable to write to " + QDir::toNativeSeparators(m_path).toStdString());
}

}  // namespace cartsend
