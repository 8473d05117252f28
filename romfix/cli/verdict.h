#pragma once
// What romfix-cli concludes about one image: the last line of the single
// report, and the counts the batch line shares with it.

#include "romfix/messages/run_outcomes.h"
#include "romfix/run/patch_run.h"
#include "run_report.h"

#include <QString>

namespace romfix::cli {

// Redirects left alone because the image would grow past its limit.
int refusedSites(const PatchRun& run);

// "2 of them not on a traced code path", or empty when every patch is on one.
QString unreachedNote(const PatchRun& run);

// Why the image is not valid: "65536 bytes; an image holds at most 32768".
QString invalidReason(const InvalidImage& invalid);

// What became of the output: "written to OUT", "up to date: OUT", "not
// written: OUT exists", "not written (give -o OUT)". hadTarget: -o or
// --out-dir named where the image goes.
QString writtenText(bool hadTarget, const OutputReport& output);

// The verdict on a run: "Patched: written to OUT", "Nothing to patch.",
// "Not fixed: 2 calls could not be redirected (the image is too large)".
// hadTarget: -o or --out-dir named where the image goes.
QString verdictLine(const PatchRun& run, bool hadTarget, const OutputReport& output);

}  // namespace romfix::cli
