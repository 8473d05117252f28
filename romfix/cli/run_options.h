#pragma once
// romfix-cli's options that run images on the console: --system-rom (or
// ROMFIX_SYSTEM_ROM), --run, --press, --run-log and --compare.

#include "cli_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <optional>

namespace romfix::cli {

struct RunOptionSet {
    QCommandLineOption systemRom;
    QCommandLineOption run;
    QCommandLineOption press;
    QCommandLineOption runLog;
    QCommandLineOption compare;

    RunOptionSet();
    QList<QCommandLineOption> all() const { return {systemRom, run, press, runLog, compare}; }
};

// What reading the run options came to: nothing wrong, a usage error (the
// text for the usage line), or a failure already reported on standard
// error (its exit status).
struct RunOptionsRead {
    QString usageError;
    std::optional<int> status;
};

// Checks the run options against the rest of the line and fills options,
// loading the system ROM when a run is asked for.
RunOptionsRead readRunOptions(const QCommandLineParser& parser, const RunOptionSet& set, bool oneFile,
                              CliOptions& options, const std::function<void(const QString&)>& err);

}  // namespace romfix::cli
