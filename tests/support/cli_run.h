#pragma once
// What a run of romfix-cli left: its exit status and both output streams.

#include <QByteArray>
#include <QProcess>

namespace romfix::testing {

struct CliRun {
    int exitCode = -1;  // -1 when it did not end, or did not end normally
    QByteArray out;
    QByteArray err;
};

// Waits for a started run to end; a run that hangs counts as failed.
inline CliRun finished(QProcess& process) {
    CliRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace romfix::testing
