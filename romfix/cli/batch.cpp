#include "batch.h"

#include "exit_status.h"
#include "game_report.h"
#include "output_file.h"
#include "verdict.h"

#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <thread>

namespace romfix::cli {

namespace fs = std::filesystem;

namespace {

// A name inside a message: escaped as on a terminal, so that the JSON text
// and the line on standard error say the same.
std::string shown(const std::string& name) {
    return printableName(name).toStdString();
}

// Only an image the patcher takes is worth a run.
bool runnable(const sources::SourceImage& source) {
    return source.outcome == sources::ReadOutcome::Read && isValidImage(source.bytes);
}

}  // namespace

Batch::Batch(CliOptions options, CliOutput output)
    : m_options(std::move(options)), m_output(std::move(output)) {}

void Batch::add(const fs::path& input) {
    m_inputFailed = false;
    sources::SourceSink sink;
    sink.image = [this](sources::SourceImage& source) { image(source); };
    sink.note = [this](const sources::SourceNote& entry) { note(entry); };
    const std::size_t images = sources::readInput(input, sink, {.excludedFolder = m_options.outDir});
    runPending();
    if (images == 0 && !m_inputFailed) {
        m_output.err(printableName(input.string()) + ": " + fromView(kNoImagesFound) + '\n');
        m_refused = true;
    }
}

void Batch::note(const sources::SourceNote& note) {
    if (note.kind == sources::SourceNote::Kind::Skipped) {
        m_output.err(printableName(note.name) + ": " + localText(note.text) + "\n");
        return;
    }
    m_inputFailed = true;
    readFailure(note.name, note.text);
}

void Batch::printJson(const PatchRun& run, const std::string& name, const OutputReport& output,
                      const machine::GameRun* game) {
    QJsonObject object = reportJson(run, name, output);
    if (game)
        object.insert("run", runJson(*game, *m_options.systemRom));
    m_output.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + '\n');
}

// A folder or an archive that could not be read: reported like an image
// that could not be, so that JSON Lines hold it too.
void Batch::readFailure(const std::string& name, const std::string& reason) {
    m_failed = true;
    ++m_counts[RunOutcome::ReadError];
    PatchRun run;
    run.outcome = RunOutcome::ReadError;
    if (m_options.json)
        printJson(run, name, {std::nullopt, reason, {}, false});
    else
        m_output.out(imageLine(run, name));
    m_output.err(printableName(name) + ": " + localText(reason) + "\n");
}

void Batch::image(sources::SourceImage& source) {
    if (m_options.runSeconds) {
        m_pending.push_back(std::move(source));
        return;
    }
    report(source, nullptr);
}

void Batch::runPending() {
    std::vector<machine::GameRun> games(m_pending.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < m_pending.size(); i = next++)
            if (runnable(m_pending[i]))
                games[i] = runImage(m_pending[i].bytes, m_options);
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < std::min(cores, m_pending.size()); ++t)
        threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < m_pending.size(); ++i)
        report(m_pending[i], runnable(m_pending[i]) ? &games[i] : nullptr);
    m_pending.clear();
}

void Batch::report(sources::SourceImage& source, const machine::GameRun* game) {
    std::vector<std::int32_t> executed;
    if (game)
        executed = executedAddresses(*game, std::nullopt);
    PatchRun run = runPatch(source, game ? &executed : nullptr);
    if (game && run.report)
        run.report->executedBy = "run";
    ++m_counts[run.outcome];
    m_refusedSites += refusedSites(run);
    switch (outcomeRow(run.outcome).exitStatus) {
    case kRefused: m_refused = true; break;
    case kIoError: m_failed = true; break;
    default: break;
    }

    OutputReport output = write(source, run);
    if (run.outcome == RunOutcome::ReadError) {
        output.error = run.reason;
        m_output.err(printableName(source.name) + ": " + localText(run.reason) + "\n");
    }

    if (game && game->end == machine::RunEnd::Undefined)
        m_output.err(printableName(source.name) + ": the run stopped at an " + endedText(*game) + "\n");
    if (m_options.json) {
        printJson(run, source.name, output, game);
        return;
    }
    m_output.out(imageLine(run, source.name, output));
    if (m_options.changes)
        m_output.out(changesText(run, QStringLiteral("    ")));
    // The line says "not patched" already; refused redirects are news.
    if (run.report)
        for (const PatchEvent event : patchEvents(*run.report))
            if (event != PatchEvent::NotPatched)
                m_output.err(printableName(source.name) + ": " + warningText(event));
}

OutputReport Batch::write(const sources::SourceImage& source, const PatchRun& run) {
    if (!m_options.outDir || !wantsWriting(run, m_options.all))
        return {};

    const QString name = printableName(source.name);
    const OutputReport report = [&]() -> OutputReport {
        // why: the reason as the image's line gives it, behind "not written: ".
        const auto fail = [this, &name](const std::string& reason, const std::string& why) {
            m_output.err(name + ": " + localText(reason) + "\n");
            return OutputReport{std::nullopt, reason, localText(why), false};
        };
        if (source.unsafeName || source.relative.empty())
            return fail("not written: the member name is not a safe file name",
                        "the member name is not a safe file name");

        const fs::path target = (*m_options.outDir / source.relative).lexically_normal();
        const auto [claim, fresh] = m_claimed.try_emplace(target, source.name);
        if (!fresh)
            return fail(shown(target.string()) + ": not written: " + shown(claim->second) +
                            " is written there in this run",
                        shown(claim->second) + " is written to " + shown(target.string()) + " in this run");
        return writeOutput(target, run.image, m_options.force, target.parent_path(), m_output.err);
    }();
    if (!report.written) {
        m_failed = true;
        ++m_notWritten;
    }
    return report;
}

int Batch::finish() {
    int images = 0;
    QStringList counts;
    for (const OutcomeRow& row : outcomeRows()) {
        const RunOutcome outcome = row.outcome;
        const auto it = m_counts.find(outcome);
        if (it == m_counts.end())
            continue;
        images += it->second;
        counts << QStringLiteral("%1 %2")
                      .arg(it->second)
                      .arg(it->second == 1 ? outcomeName(outcome) : fromView(row.several));
    }
    QString line = QStringLiteral("%1 image%2").arg(images).arg(images == 1 ? "" : "s");
    if (!counts.isEmpty())
        line += ": " + counts.join(", ");
    if (m_refusedSites > 0)
        line += QStringLiteral("; %1 refused").arg(m_refusedSites);
    if (m_notWritten > 0)
        line += QStringLiteral("; %1 not written").arg(m_notWritten);
    line += '\n';
    // JSON Lines hold images only; the tally goes beside them.
    if (m_options.json)
        m_output.err(line);
    else
        m_output.out(line);
    if (m_failed)
        return kIoError;
    if (m_refused)
        return kRefused;
    if (m_refusedSites > 0)
        return kSitesRefused;
    return kPatched;
}

}  // namespace romfix::cli
