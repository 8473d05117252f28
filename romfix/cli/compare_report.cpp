/*
 * Patches one image, runs the image as read and its patched copy against each other, and reports
 * whether and where they part. Reading and patching come first, and an outcome other than Patched
 * ends the work there with that outcome's own status. The Comparison then feeds either the JSON
 * object or the text verdict, and whether it holds a difference decides the exit status. Both
 * compareSeconds and systemRom must be set in the options, since they are dereferenced here.
 */
#include "compare_report.h"

#include "exit_status.h"
#include "romfix/machine/compare_run.h"
#include "run_report.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace romfix::cli {

namespace {

// Kept apart from 0 to 4, the statuses the help lists for patching, so a script can tell a
// difference from a refusal.
constexpr int kRunsDifferently = 6;

// Pads with zeros to four digits: 0xC8 gives "$00C8".
QString hexWord(unsigned value) {
    return "$" + QStringLiteral("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

QString hexByte(unsigned value) {
    return "$" + QStringLiteral("%1").arg(value, 2, 16, QChar('0')).toUpper();
}

QString verdictText(const machine::Comparison& comparison) {
    if (!comparison.difference)
        return QStringLiteral("Runs like the original for %1 frames.").arg(comparison.frames);
    const machine::Difference& d = *comparison.difference;
    const QString start = QStringLiteral("Differs from the original at frame %1: ").arg(d.frame);
    // The kind decides which fields are read: an address with two byte values for RAM, otherwise
    // the two words in original and patched.
    if (d.kind == machine::Difference::Kind::Ram)
        return start + QStringLiteral("RAM %1 holds %2 in the original, %3 in the patched image.")
                           .arg(hexWord(d.address), hexByte(d.originalValue), hexByte(d.patchedValue));
    return start + QStringLiteral("the original runs %1, the patched image %2.")
                       .arg(hexWord(d.original), hexWord(d.patched));
}

QJsonObject compareJson(const machine::Comparison& comparison, double seconds) {
    // All keys start out present, the last four as null, so a reader finds the same keys whatever
    // the verdict. A RAM difference then fills frame and ram; the other kind fills frame, original
    // and patched.
    QJsonObject object{{"seconds", seconds},
                       {"frames", static_cast<qint64>(comparison.frames)},
                       {"same", !comparison.difference.has_value()},
                       {"frame", QJsonValue::Null},
                       {"original", QJsonValue::Null},
                       {"patched", QJsonValue::Null},
                       {"ram", QJsonValue::Null}};
    if (const auto& d = comparison.difference) {
        object["frame"] = static_cast<qint64>(d->frame);
        if (d->kind == machine::Difference::Kind::Ram) {
            object["ram"] = QJsonObject{{"address", hexWord(d->address)},
                                        {"original", hexByte(d->originalValue)},
                                        {"patched", hexByte(d->patchedValue)}};
        } else {
            object["original"] = hexWord(d->original);
            object["patched"] = hexWord(d->patched);
        }
    }
    return object;
}

}  // namespace

int compareOneImage(const std::string& input, const CliOptions& options, const CliOutput& output) {
    sources::SourceImage source = sources::readImageFile(input);
    const Image original = source.bytes;
    const PatchRun run = runPatch(source);
    if (run.outcome != RunOutcome::Patched) {
        output.err(printableName(input) + ": nothing to compare: the image is " + outcomeName(run.outcome) +
                   (run.outcome == RunOutcome::NotPatched ? " (it needs no patch)" : "") + "\n");
        // With written left false, an image that needed no patch keeps its row's status instead of
        // becoming kPatched.
        return exitStatusFor(run.outcome, 0);
    }
    const double seconds = *options.compareSeconds;
    const machine::Comparison comparison =
        machine::compareRuns(original, run.image, *options.systemRom, seconds, options.press);
    if (options.json) {
        // The empty braces stand for an output report with nothing written, as comparing writes no
        // image.
        QJsonObject object = reportJson(run, input, {});
        object.insert("compare", compareJson(comparison, seconds));
        output.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
    } else {
        output.out(reportText(run, input));
        output.out(verdictText(comparison) + '\n');
    }
    return comparison.difference ? kRunsDifferently : kPatched;
}

}  // namespace romfix::cli
