#pragma once
// How romfix-cli shows a run: one JSON object for scripts, lines for people.

#include "patch_run.h"

#include <QJsonObject>
#include <QString>

namespace romfix::cli {

// "patched", "not patched", "file not found", ...
QString outcomeName(RunOutcome outcome);

// Keys that the run never reached are null.
QJsonObject reportJson(const PatchRun& run, const QString& file);

// The lines for standard output; warnings are not part of them.
QString reportText(const PatchRun& run, const QString& file);

// A warning's lines for standard error.
QString warningText(const Warning& warning);

}  // namespace romfix::cli
