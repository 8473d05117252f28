/*
 * Turns a finished PatchRun into text: a JSON object for scripts, a labelled report and a list of
 * changes for one image, or one row of a batch. The functions only read the run and return what
 * they built; printing is left to the caller. Counters and checksums come from two tables of
 * member pointers, which the JSON and the text forms share. Whether run.report is set decides much
 * of the output: without a scan its values are null in the JSON, left out of the report and dashes
 * in the row. Bytes taken from the image are escaped for people but kept one character per byte in
 * the JSON.
 */
#include "run_report.h"

#include "plumbing/hex.h"
#include "plumbing/terminal_text.h"
#include "romfix/messages/run_messages.h"
#include "romfix/messages/run_outcomes.h"
#include "romfix/patch/changes_listing.h"
#include "verdict.h"

#include <QJsonArray>
#include <QStringList>

#include <cmath>

namespace romfix::cli {

namespace {

// One char per byte, so that every byte value survives the trip through JSON.
QString latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Image bytes shown on a terminal: control characters are escaped so that a
// file cannot send escape sequences to it.
QString printable(const std::string& bytes) {
    return QString::fromLatin1(plumbing::escapeControlBytes(bytes));
}

// An explicit null keeps the key in the object, where an undefined value would leave it out. The
// other optional helpers follow the same rule.
QJsonValue optionalLocal(const std::optional<std::string>& value) {
    return value ? QJsonValue(localText(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalInt(const std::optional<std::int32_t>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalLatin1(const std::optional<std::string>& value) {
    return value ? QJsonValue(latin1(*value)) : QJsonValue(QJsonValue::Null);
}

// The seven counters, in the order the report lists them.
struct CounterField {
    const char* key;    // in the JSON "counters"
    const char* label;  // in the report
    // A pointer to member, read as counters.*field.value, lets one loop go through all the
    // counters.
    std::int16_t PatchCounters::*value;
};

// A new row adds both a JSON key and a report line. The order matters for the report only, as
// QJsonObject sorts its keys.
constexpr CounterField kCounterFields[] = {
    {"intpia_candidates", "INTPIA candidates", &PatchCounters::intpiaCandidates},
    {"intall_candidates", "INTALL candidates", &PatchCounters::intallCandidates},
    {"store_candidates", "Store candidates", &PatchCounters::storeCandidates},
    {"intpia_patches", "INTPIA patches", &PatchCounters::intpiaPatches},
    {"intall_patches", "INTALL patches", &PatchCounters::intallPatches},
    {"dcntrl_patches", "DCNTRL patches", &PatchCounters::dcntrlPatches},
    {"cntrl_patches", "CNTRL patches", &PatchCounters::cntrlPatches},
};

// The four checksums: of the bytes as read and of the patched image.
struct ChecksumField {
    const char* key;    // in the JSON
    const char* label;  // in --changes
    // Picks the pair of checksums, as read or patched; value then picks one of the two in it.
    std::optional<Checksums> PatchRun::*sums;
    std::string Checksums::*value;
};

constexpr ChecksumField kChecksumFields[] = {
    {"crc32", "CRC-32", &PatchRun::loaded, &Checksums::crc32},
    {"sha1", "SHA-1", &PatchRun::loaded, &Checksums::sha1},
    {"patched_crc32", "Patched CRC-32", &PatchRun::patched, &Checksums::crc32},
    {"patched_sha1", "Patched SHA-1", &PatchRun::patched, &Checksums::sha1},
};

QJsonObject countersJson(const PatchCounters& counters) {
    QJsonObject object;
    for (const CounterField& field : kCounterFields)
        object.insert(field.key, counters.*field.value);
    return object;
}

// One checksum of the bytes as read or as patched, when they were taken.
std::optional<QString> checksum(const PatchRun& run, const ChecksumField& field) {
    // For "patched_sha1" this is run.patched, and the last line takes sha1 from it. A pair that
    // was not taken gives null in the JSON and no line in changesText.
    const std::optional<Checksums>& sums = run.*field.sums;
    if (!sums)
        return std::nullopt;
    return QString::fromStdString((*sums).*field.value);
}

QJsonValue optionalString(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// [text, title] per event; the text keeps the '\r' line break the key has
// always carried.
QJsonValue warningsJson(const PatchReport& report) {
    QJsonArray list;
    // The events are worked out from the report each time rather than stored. warningText words
    // them the same way but asks for '\n' between lines.
    for (const PatchEvent event : patchEvents(report)) {
        const Message message = eventMessage(event);
        list.append(QJsonArray{latin1(messageText(message, '\r')), latin1(std::string(message.title))});
    }
    return list;
}

QString hexText(const std::vector<std::uint8_t>& bytes) {
    return QString::fromStdString(plumbing::hexBytes(bytes));
}

QJsonValue sitesJson(const PatchReport& report) {
    QJsonArray sites;
    // Refused sites are listed too, with patched false, so the length of the array is not the
    // number of patches. executed is null when the site holds no answer, which is different from
    // false.
    for (const PatchSite& site : report.sites) {
        sites.append(QJsonObject{
            {"kind", QString::fromStdString(siteKindName(site.kind))},
            {"offset", site.offset},
            {"patched", site.patched},
            {"before", hexText(site.before)},
            {"after", hexText(site.after)},
            {"reached", site.reached},
            {"executed", site.executed ? QJsonValue(*site.executed) : QJsonValue(QJsonValue::Null)},
        });
    }
    return sites;
}

QJsonValue changesJson(const PatchReport& report) {
    QJsonArray changes;
    // One [offset, before, after] triple for each change, in the order the report holds them.
    for (const ByteChange& change : report.changes)
        changes.append(QJsonArray{change.offset, change.before, change.after});
    return changes;
}

// Four decimals, as a share is read; null when the image was never scanned.
QJsonValue coverageJson(const std::optional<PatchReport>& report) {
    if (!report)
        return QJsonValue::Null;
    // 0.123456 becomes 1234.56, rounds to 1235 and is shown as 0.1235.
    return std::round(report->codeCoverage * 10000.0) / 10000.0;
}

// Null here means that nothing was appended. reportJson also puts null when there was no scan;
// "counters" tells the two cases apart, as it is null only then.
QJsonValue appendedJson(const PatchReport& report) {
    if (!report.appended)
        return QJsonValue::Null;
    return QJsonObject{{"offset", report.appended->offset}, {"length", report.appended->length}};
}

}  // namespace

QString localText(const std::string& bytes) {
    // Bytes that the locale cannot decode are replaced, so the result is for reading and must not
    // be used to open the file.
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString fromView(std::string_view text) {
    // The length is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString outcomeName(RunOutcome outcome) {
    return fromView(outcomeRow(outcome).name);
}

QJsonObject reportJson(const PatchRun& run, const std::string& file, const OutputReport& output) {
    // The conditional operator evaluates only the side it picks, so testing scanned keeps an empty
    // report from being dereferenced. patched_size tests patched instead and relies on a Patched
    // run having a report.
    const bool scanned = run.report.has_value();
    const bool patched = run.outcome == RunOutcome::Patched;
    QJsonObject object{
        {"outcome", outcomeName(run.outcome)},
        {"file", localText(file)},
        {"size", optionalInt(run.size)},
        {"header", optionalLatin1(run.header)},
        {"title", optionalLatin1(run.title)},
        {"header_end", optionalInt(run.headerEnd)},
        {"counters", scanned ? QJsonValue(countersJson(run.report->counters)) : QJsonValue(QJsonValue::Null)},
        {"total_patches", scanned ? QJsonValue(run.report->totalPatches) : QJsonValue(QJsonValue::Null)},
        {"refused_sites", scanned ? QJsonValue(refusedSites(run)) : QJsonValue(QJsonValue::Null)},
        {"patched_size", patched ? QJsonValue(run.report->finalLength) : QJsonValue(QJsonValue::Null)},
        {"warnings", scanned ? warningsJson(*run.report) : QJsonValue(QJsonValue::Null)},
        {"written", optionalLocal(output.written)},
        {"error", optionalLocal(output.error)},
        {"sites", scanned ? sitesJson(*run.report) : QJsonValue(QJsonValue::Null)},
        {"changes", scanned ? changesJson(*run.report) : QJsonValue(QJsonValue::Null)},
        {"appended", scanned ? appendedJson(*run.report) : QJsonValue(QJsonValue::Null)},
        {"code_coverage", coverageJson(run.report)},
        {"reason", run.invalid ? QJsonValue(invalidReason(*run.invalid)) : QJsonValue(QJsonValue::Null)},
    };
    for (const ChecksumField& field : kChecksumFields)
        object.insert(field.key, optionalString(checksum(run, field)));
    // "file" cannot hold a name that is not UTF-8 (each bad byte becomes
    // U+FFFD): the bytes name the file exactly.
    if (!plumbing::isValidUtf8(file))
        object.insert("file_bytes", QString::fromStdString(plumbing::hexDigest(std::span(
                                        reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))));
    return object;
}

QString reportText(const PatchRun& run, const std::string& file) {
    QStringList lines;
    const auto add = [&lines](const QString& label, const QString& value) {
        // The negative width pads the label on the right to 19 characters, and with the space
        // values start at the 21st. The value goes in last, so a "%1" inside it stays as it is.
        // trimmed drops the padding left behind by an empty value.
        lines << QStringLiteral("%1 %2").arg(label + ':', -19).arg(value).trimmed();
    };
    add("File", printableName(file));
    if (run.size)
        add("Size", QStringLiteral("%1 bytes").arg(*run.size));
    if (run.header)
        add("Header", printable(*run.header));
    if (run.title) {
        // Each entry on its own line, as the window shows them.
        QStringList entries;
        std::string entry;
        // An entry is added when its '\r' is met: "AB\rCD\r" gives "AB" and "CD". The '\r' has to
        // be split off before printable runs, which escapes control characters.
        for (const char c : *run.title) {
            if (c != '\r') {
                entry.push_back(c);
                continue;
            }
            entries << printable(entry);
            entry.clear();
        }
        // value(0) gives an empty string for an empty list, so a title without entries prints its
        // label alone.
        add("Title", entries.value(0));
        // Twenty blanks put the further entries under the first one, matching the width used in
        // add.
        for (qsizetype n = 1; n < entries.size(); ++n)
            lines << QString(20, ' ') + entries[n];
    }
    if (run.headerEnd)
        add("Header end", '$' + QString::number(*run.headerEnd, 16).toUpper());
    if (run.report) {
        for (const CounterField& field : kCounterFields)
            add(field.label, QString::number(run.report->counters.*field.value));
        // With 5 patches, 2 of them unreached, the line reads "5, 2 of them not on a traced code
        // path".
        const QString unreached = unreachedNote(run);
        add("Total patches",
            QString::number(run.report->totalPatches) + (unreached.isEmpty() ? QString() : ", " + unreached));
        // An image left as it was has no patched size: the verdict says so.
        if (run.outcome == RunOutcome::Patched)
            add("Patched size", QStringLiteral("%1 bytes").arg(run.report->finalLength));
    }
    return lines.join('\n') + '\n';
}

QString changesText(const PatchRun& run, const QString& indent) {
    QStringList lines;
    const auto add = [&lines, &indent](const QString& label, const std::optional<QString>& value) {
        if (value)
            lines << indent + QStringLiteral("%1 %2").arg(label + ':', -19).arg(*value);
    };
    for (const ChecksumField& field : kChecksumFields)
        add(field.label, checksum(run, field));
    if (run.report) {
        // The listing is split so that the indent goes before each of its lines. Skipping empty
        // parts keeps a closing newline from adding a line of bare indent.
        const QString listing = QString::fromStdString(changesListing(*run.report));
        for (const QString& line : listing.split('\n', Qt::SkipEmptyParts))
            lines << indent + line;
    }
    // With nothing to show the result is empty, not a lone newline.
    return lines.isEmpty() ? QString() : lines.join('\n') + '\n';
}

QString imageLine(const PatchRun& run, const std::string& file, const OutputReport& output) {
    const auto number = [](const std::optional<std::int32_t>& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    // Takes a plain function pointer, which both refusedSites and a lambda without captures fit.
    // count is called only when the report is set, so the lambda below may dereference it
    // unchecked.
    const auto scanned = [&run](int (*count)(const PatchRun&)) {
        return run.report ? QString::number(count(run)) : QStringLiteral("-");
    };
    const bool patched = run.outcome == RunOutcome::Patched;
    // Without a report the dash goes with the plural "patches".
    const bool onePatch = run.report && run.report->totalPatches == 1;
    // What became of the output and what may be data, behind the name, so
    // that the columns stay where they are.
    QStringList notes;
    // A write is news only when it did not happen or was not needed.
    if (!output.notWritten.isEmpty() || output.upToDate)
        notes << writtenText(true, output);
    if (const QString unreached = unreachedNote(run); !unreached.isEmpty())
        notes << unreached;
    // Positive widths align right and negative ones left; "patch" is padded to the length of
    // "patches". A number wider than its field is not cut but pushes the rest of the row along.
    // The name and the notes go in with one arg call, which replaces both at once, so a file name
    // holding "%8" is not taken for a placeholder.
    return QStringLiteral("%1 %2 %3 %4 refused %5 -> %6 bytes  %7%8\n")
        .arg(outcomeName(run.outcome), -14)
        .arg(scanned([](const PatchRun& r) { return int(r.report->totalPatches); }), 3)
        .arg(onePatch ? QStringLiteral("patch") : QStringLiteral("patches"), -7)
        .arg(scanned(refusedSites), 2)
        .arg(number(run.size), 6)
        .arg(patched ? QString::number(run.report->finalLength) : QStringLiteral("-"), 5)
        .arg(printableName(file), notes.isEmpty() ? QString() : "  (" + notes.join("; ") + ')');
}

QString printableName(const std::string& bytes) {
    return QString::fromStdString(plumbing::escapeName(bytes));
}

QString warningText(PatchEvent event) {
    // The title and the text also go in with a single arg call, so a percent sign in the title
    // cannot pull in the text.
    const Message message = eventMessage(event);
    return QStringLiteral("%1: %2\n")
        .arg(latin1(std::string(message.title)), latin1(messageText(message, '\n')));
}

}  // namespace romfix::cli
