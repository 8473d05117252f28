#include "batch.h"

#include "romfix/io/image_file_writer.h"

#include <QJsonDocument>
#include <QStringList>

#include <system_error>

namespace romfix::cli {

namespace fs = std::filesystem;

namespace {

// A name inside a message: escaped as on a terminal, so that the JSON text
// and the line on standard error say the same.
std::string shown(const std::string& name) {
    return printableName(name).toStdString();
}

}  // namespace

OutputReport writeOutput(const std::string& output, const Image& image, bool force,
                         const std::function<void(const QString&)>& err) {
    const WriteResult result = writeImageFile(output, image, force ? Replace::Allowed : Replace::Never);
    const QString name = printableName(output);
    switch (result.outcome) {
    case WriteOutcome::Written: return {output, std::nullopt};
    case WriteOutcome::AlreadyExists:
        err(name + ": already exists; not replaced (use --force)\n");
        return {std::nullopt, "already exists"};
    case WriteOutcome::NotRegularFile:
        err(name + ": not a regular file; not replaced\n");
        return {std::nullopt, "not a regular file"};
    case WriteOutcome::Failed: break;
    }
    err(name + ": cannot write: " + localText(result.reason) + "\n");
    return {std::nullopt, result.reason};
}

Batch::Batch(BatchOptions options, BatchOutput output)
    : m_options(std::move(options)), m_output(std::move(output)) {}

void Batch::add(const fs::path& input) {
    m_inputFailed = false;
    sources::SourceSink sink;
    sink.image = [this](sources::SourceImage& source) { image(source); };
    sink.note = [this](const sources::SourceNote& entry) { note(entry); };
    const std::size_t images = sources::readInput(input, sink, {.excludedFolder = m_options.outDir});
    if (images == 0 && !m_inputFailed) {
        m_output.err(printableName(input.string()) + ": no images found\n");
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

void Batch::printJson(const PatchRun& run, const std::string& name, const OutputReport& output) {
    const QJsonObject object = reportJson(run, name, output);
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
        printJson(run, name, {std::nullopt, reason});
    else
        m_output.out(imageLine(run, name));
    m_output.err(printableName(name) + ": " + localText(reason) + "\n");
}

void Batch::image(sources::SourceImage& source) {
    const PatchRun run = runPatch(source);
    ++m_counts[run.outcome];
    switch (run.outcome) {
    case RunOutcome::Patched:
    case RunOutcome::NotPatched: break;
    case RunOutcome::FileNotFound:
    case RunOutcome::NotValid:
    case RunOutcome::HeaderOverrun: m_refused = true; break;
    case RunOutcome::ReadError: m_failed = true; break;
    }

    OutputReport output = write(source, run);
    if (run.outcome == RunOutcome::ReadError) {
        output.error = run.reason;
        m_output.err(printableName(source.name) + ": " + localText(run.reason) + "\n");
    }

    if (m_options.json) {
        printJson(run, source.name, output);
        return;
    }
    m_output.out(imageLine(run, source.name));
    if (m_options.changes)
        m_output.out(changesText(run, QStringLiteral("    ")));
    // The line says "not patched": the finish's no-conflicts message, the
    // last warning then, is left out; refused redirects are news.
    const std::size_t shown = run.warnings.size() - (run.outcome == RunOutcome::NotPatched ? 1 : 0);
    for (std::size_t k = 0; k < shown; ++k)
        m_output.err(printableName(source.name) + ": " + warningText(run.warnings[k]));
}

OutputReport Batch::write(const sources::SourceImage& source, const PatchRun& run) {
    if (!m_options.outDir)
        return {};
    const bool wanted =
        run.outcome == RunOutcome::Patched || (run.outcome == RunOutcome::NotPatched && m_options.all);
    if (!wanted)
        return {};

    const QString name = printableName(source.name);
    const auto fail = [this, &name](const std::string& reason) {
        m_failed = true;
        ++m_notWritten;
        m_output.err(name + ": " + localText(reason) + "\n");
        return OutputReport{std::nullopt, reason};
    };
    if (source.unsafeName || source.relative.empty())
        return fail("not written: the member name is not a safe file name");

    const fs::path target = (*m_options.outDir / source.relative).lexically_normal();
    const auto [claim, fresh] = m_claimed.try_emplace(target, source.name);
    if (!fresh)
        return fail(shown(target.string()) + ": not written: " + shown(claim->second) +
                    " is written there in this run");

    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return fail(shown(target.string()) + ": cannot create the folder: " + error.message());
    const OutputReport written = writeOutput(target.string(), run.image, m_options.force, m_output.err);
    if (!written.written) {
        m_failed = true;
        ++m_notWritten;
    }
    return written;
}

int Batch::finish() {
    static constexpr RunOutcome kOrder[] = {RunOutcome::Patched,       RunOutcome::NotPatched,
                                            RunOutcome::FileNotFound,  RunOutcome::NotValid,
                                            RunOutcome::HeaderOverrun, RunOutcome::ReadError};
    int images = 0;
    QStringList counts;
    for (const RunOutcome outcome : kOrder) {
        const auto it = m_counts.find(outcome);
        if (it == m_counts.end())
            continue;
        images += it->second;
        counts << QStringLiteral("%1 %2").arg(it->second).arg(outcomeName(outcome));
    }
    QString line = QStringLiteral("%1 image%2").arg(images).arg(images == 1 ? "" : "s");
    if (!counts.isEmpty())
        line += ": " + counts.join(", ");
    if (m_notWritten > 0)
        line += QStringLiteral("; %1 not written").arg(m_notWritten);
    line += '\n';
    // JSON Lines hold images only; the tally goes beside them.
    if (m_options.json)
        m_output.err(line);
    else
        m_output.out(line);
    if (m_failed)
        return 1;
    if (m_refused)
        return 2;
    return 0;
}

}  // namespace romfix::cli
