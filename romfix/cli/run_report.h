#pragma once
// How romfix-cli shows a run: one JSON object for scripts, lines for people.

#include "romfix/run/patch_run.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace romfix::cli {

// "patched", "not patched", "file not found", ...
QString outcomeName(RunOutcome outcome);

// What became of the output file; both stay empty when nothing was to be
// written. A read error's reason goes to error too.
struct OutputReport {
    std::optional<std::string> written;  // the output's name, as given
    std::optional<std::string> error;    // why it was not read or not written
    // Why it was not written, as a verdict says it: "out.bin exists".
    QString notWritten;
    bool upToDate = false;  // written, as the file held these bytes already
};

// Keys that the run never reached are null. File names are the bytes given.
// Each site tells whether a traced code path reaches it; code_coverage is
// the share of the bytes behind the header on traced code, four decimals.
QJsonObject reportJson(const PatchRun& run, const std::string& file, const OutputReport& output);

// The lines for standard output; warnings are not part of them.
QString reportText(const PatchRun& run, const std::string& file);

// The checksums, then one line per site and one for the appended routines,
// each line behind indent.
QString changesText(const PatchRun& run, const QString& indent = {});

// One line for an image of a batch in aligned columns: outcome, patches,
// refused redirects, size and patched size, name; then in parentheses why
// it was not written and how many patches no traced code path reaches.
QString imageLine(const PatchRun& run, const std::string& file, const OutputReport& output = {});

// A file name for a terminal: control characters, bytes that are not UTF-8
// and the backslash itself are shown as \xNN, as image text is.
QString printableName(const std::string& bytes);

// Text in the locale's encoding: the system's messages.
QString localText(const std::string& bytes);

// The program's own words, as its tables hold them (UTF-8).
QString fromView(std::string_view text);

// An event's message for standard error: "title: text", one line per line.
QString warningText(PatchEvent event);

}  // namespace romfix::cli
