/*
 * Puts the result of a run into words: the closing verdict on one image, and the counts and notes
 * that the batch row and the JSON share with it. verdictLine starts from the outcome's row in the
 * message table, adds the refused calls and ends with what became of the output.
 */
#include "verdict.h"

#include "output_file.h"

#include "romfix/run/invalid_reason.h"

#include <algorithm>

namespace romfix::cli {

namespace {

// "2 calls could not be redirected (the image is too large)"
QString refusedText(int refused) {
    return QStringLiteral("%1 call%2 could not be redirected (the image is too large)")
        .arg(refused)
        .arg(refused == 1 ? "" : "s");
}

// "-o -" is the standard output, not a file of that name.
QString outputName(const std::string& written) {
    return written == kStandardStream ? QStringLiteral("standard output") : printableName(written);
}

}  // namespace

// upToDate is tested first because such an output has written set as well, and its name is
// dereferenced here. When a target was given and nothing was written, notWritten must hold the
// reason.
QString writtenText(bool hadTarget, const OutputReport& output) {
    if (output.upToDate)
        return QStringLiteral("up to date: ") + printableName(*output.written);
    if (output.written)
        return QStringLiteral("written to ") + outputName(*output.written);
    if (!hadTarget)
        return QStringLiteral("not written (give -o OUT)");
    return QStringLiteral("not written: ") + output.notWritten;
}

int refusedSites(const PatchRun& run) {
    // An image that was not scanned counts as 0, so callers that show null or a dash test
    // run.report themselves.
    if (!run.report)
        return 0;
    return static_cast<int>(std::count_if(run.report->sites.begin(), run.report->sites.end(),
                                          [](const PatchSite& site) { return !site.patched; }));
}

QString unreachedNote(const PatchRun& run) {
    const int unreached = run.report ? unreachedPatches(*run.report) : 0;
    if (unreached == 0)
        return {};
    return QStringLiteral("%1 of them not on a traced code path").arg(unreached);
}

QString invalidReason(const InvalidImage& invalid) {
    return QString::fromStdString(invalidImageReason(invalid));
}

QString verdictLine(const PatchRun& run, bool hadTarget, const OutputReport& output) {
    const OutcomeRow& row = outcomeRow(run.outcome);
    // A refused image: the verdict is the row's whole line.
    if (!run.report)
        return fromView(row.verdict);
    const int refused = refusedSites(run);
    QString start = fromView(refused > 0 ? row.refusedVerdict : row.verdict);
    if (refused > 0)
        start += ": " + refusedText(refused);
    if (run.outcome == RunOutcome::Patched) {
        if (refused > 0)
            return start + "; " + writtenText(hadTarget, output);
        // A fresh write follows a colon, "Patched: written to OUT"; other results follow a
        // semicolon, "Patched; up to date: OUT".
        return start + (output.written && !output.upToDate ? QStringLiteral(": ") : QStringLiteral("; ")) +
               writtenText(hadTarget, output);
    }
    // With --all the image is copied as it is.
    if (output.upToDate)
        return start + "; " + writtenText(hadTarget, output);
    if (output.written)
        return start + QStringLiteral("; copied to ") + outputName(*output.written);
    if (!output.notWritten.isEmpty())
        return start + QStringLiteral("; not copied: ") + output.notWritten;
    // Only the bare verdict gets its full stop here; one that ends in the refused calls stays
    // without.
    return refused > 0 ? start : start + '.';
}

}  // namespace romfix::cli
