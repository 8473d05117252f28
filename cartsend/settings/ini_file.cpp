#include "cartsend/settings/ini_file.h"

#include "plumbing/regular_file.h"
#include "plumbing/replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

namespace cartsend {

namespace {

// Larger files are not settings files of ours and are read as empty.
constexpr std::int64_t kMaxFileSize = 64 * 1024;

constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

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

struct SettingsRead {
    QByteArray content;
    QString failure;  // empty when read or missing
};

// The file as another program may have left it, or why it could not be
// read: a FIFO or a device is never read from.
SettingsRead readSettings(const QString& path) {
    const plumbing::FileRead read =
        plumbing::readRegularFile(QFile::encodeName(path).toStdString(), kMaxFileSize);
    switch (read.outcome) {
    case plumbing::ReadOutcome::Read: break;
    case plumbing::ReadOutcome::NotFound: return {};
    case plumbing::ReadOutcome::NotRegular:
        // A folder holds no settings to lose; writing there fails as such.
        if (read.error == EISDIR)
            return {};
        return {{}, QStringLiteral("not a regular file")};
    case plumbing::ReadOutcome::TooLarge: return {{}, QStringLiteral("larger than 64 KiB")};
    case plumbing::ReadOutcome::Error:
        return {{}, QString::fromStdString(std::generic_category().message(read.error))};
    }
    QByteArray content(reinterpret_cast<const char*>(read.bytes.data()),
                       static_cast<qsizetype>(read.bytes.size()));
    if (!content.isValidUtf8())
        return {{}, QStringLiteral("not valid text")};
    return {std::move(content), {}};
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {
    SettingsRead read = readSettings(m_path);
    m_readFailure = std::move(read.failure);
    QByteArray& content = read.content;
    // Editors on Windows may start the file with a byte-order mark.
    if (content.startsWith(kByteOrderMark)) {
        m_byteOrderMark = true;
        content.remove(0, kByteOrderMark.size());
    }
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

QString IniFile::unstorableReason(QStringView value) {
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return QStringLiteral("it holds a line break");
    // Blanks around a value are not part of it when it is read.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    if (!value.isEmpty() && blank(value.back()))
        return QStringLiteral("it ends in a blank");
    if (!value.isEmpty() && blank(value.front()))
        return QStringLiteral("it starts with a blank");
    if (value.size() > kValueLimit)
        return QStringLiteral("it is longer than %1 characters").arg(kValueLimit);
    return {};
}

void IniFile::setValue(QStringView section, QStringView key, const QString& value) {
    if (const QString reason = unstorableReason(value); !reason.isEmpty())
        throw SettingsError("Unable to write to " + QDir::toNativeSeparators(m_path).toStdString() +
                            ": the " + key.toUtf8().toStdString() + " value cannot be kept, as " +
                            reason.toStdString());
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
    if (!m_readFailure.isEmpty())
        throw SettingsError(
            QStringLiteral("The settings were not saved: %1 could not be read (%2). It is left as it is.")
                .arg(QDir::toNativeSeparators(m_path), m_readFailure)
                .toStdString());
    QByteArray content = m_byteOrderMark ? kByteOrderMark.toByteArray() : QByteArray();
    for (const QByteArray& line : m_lines)
        content += line + m_lineEnd;
    // Through a symbolic link, its target; a file kept with its permissions,
    // rewritten in place where its folder is locked; a link to nothing, as
    // a missing file, is made anew.
    plumbing::ReplaceRules rules;
    rules.mayReplace = true;
    rules.temporaryPrefix = QFile::encodeName(QFileInfo(m_path).fileName()).toStdString() + '.';
    rules.temporarySuffix = {};
    rules.keepPermissions = true;
    rules.rewriteInPlaceIfFolderLocked = true;
    rules.replaceDanglingLink = true;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(content.constData()),
                          static_cast<std::size_t>(content.size()));
    if (m_path.isEmpty() ||
        !plumbing::replaceFile(QFile::encodeName(m_path).toStdString(), bytes, rules).written())
        throw SettingsError("Unable to write to " + QDir::toNativeSeparators(m_path).toStdString());
}

}  // namespace cartsend
