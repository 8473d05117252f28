#pragma once
// How romfix-cli shows a run: one JSON object for scripts, lines for people.

#include "patch_run.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace romfix::cli {

// "patched", "not patched", "file not found", ...
QString outcomeName(RunOutcome outcome);

// What became of an image that was to be written.
struct WriteResult {
    std::optional<QString> written;  // the path written to
    std::optional<QString> error;    // why it was not written, or why it could not be read
};

// Keys that the run never reached are null.
QJsonObject reportJson(const PatchRun& run, const QString& file, const WriteResult& write = {});

// The lines for standard output; warnings are not part of them.
QString reportText(const PatchRun& run, const QString& file);

// The checksums, then one line per site and one for the appended routines,
// each line behind indent.
QString changesText(const PatchRun& run, const QString& indent = {});

// One line for an image of a batch: outcome, patches, size and patched
// size, name.
QString imageLine(const PatchRun& run, const QString& file);

// A warning's lines for standard error.
QString warningText(const Warning& warning);

}  // namespace romfix::cli
