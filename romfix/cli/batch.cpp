#include "batch.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include <system_error>

namespace romfix::cli {

namespace fs = std::filesystem;

QString nameText(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

Batch::Batch(BatchOptions options, BatchOutput output, ImageWriter writer)
    : m_options(std::move(options)), m_output(std::move(output)), m_writer(std::move(writer)) {}

void Batch::add(const fs::path& input) {
    m_inputFailed = false;
    sources::SourceSink sink;
    sink.image = [this](sources::SourceImage& source) { image(source); };
    sink.note = [this](const sources::SourceNote& entry) { note(entry); };
    const std::size_t images = sources::readInput(input, sink);
    if (images == 0 && !m_inputFailed) {
        m_output.err(nameText(input.string()) + ": no images found\n");
        m_refused = true;
    }
}

void Batch::note(const sources::SourceNote& note) {
    const QString name = nameText(note.name);
    const QString text = QString::fromStdString(note.text);
    if (note.kind == sources::SourceNote::Kind::Skipped) {
        m_output.err(name + ": " + text + "\n");
        return;
    }
    m_inputFailed = true;
    readFailure(name, text);
}

// A folder or an archive that could not be read: reported like an image
// that could not be, so that JSON Lines hold it too.
void Batch::readFailure(const QString& name, const QString& reason) {
    m_failed = true;
    ++m_counts[RunOutcome::ReadError];
    PatchRun run;
    run.outcome = RunOutcome::ReadError;
    if (m_options.json) {
        const QJsonObject object = reportJson(run, name, {std::nullopt, reason});
        m_output.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + '\n');
    } else {
        m_output.out(imageLine(run, name));
    }
    m_output.err(name + ": " + reason + "\n");
}

void Batch::image(sources::SourceImage& source) {
    const QString name = nameText(source.name);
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

    WriteResult result = write(source, run);
    if (run.outcome == RunOutcome::ReadError) result.error = QString::fromStdString(run.reason);

    if (m_options.json) {
        const QJsonObject object = reportJson(run, name, result);
        m_output.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + '\n');
        return;
    }
    m_output.out(imageLine(run, name));
    if (m_options.changes) m_output.out(changesText(run, QStringLiteral("    ")));
    // The line says "not patched": the finish's no-conflicts message, the
    // last warning then, is left out; refused redirects are news.
    const std::size_t shown = run.warnings.size() - (run.outcome == RunOutcome::NotPatched ? 1 : 0);
    for (std::size_t k = 0; k < shown; ++k) m_output.err(name + ": " + warningText(run.warnings[k]));
    if (result.error) m_output.err(name + ": " + *result.error + "\n");
}

WriteResult Batch::write(const sources::SourceImage& source, const PatchRun& run) {
    if (!m_options.outDir) return {};
    const bool wanted = run.outcome == RunOutcome::Patched
                     || (run.outcome == RunOutcome::NotPatched && m_options.all);
    if (!wanted) return {};

    const auto fail = [this](const QString& reason) {
        m_failed = true;
        ++m_notWritten;
        return WriteResult{std::nullopt, reason};
    };
    if (source.unsafeName || source.relative.empty())
        return fail(QStringLiteral("not written: the member name is not a safe file name"));

    const fs::path target = (*m_options.outDir / source.relative).lexically_normal();
    const QString targetName = nameText(target.string());
    const QString name = nameText(source.name);
    const auto [claim, fresh] = m_claimed.try_emplace(target, name);
    if (!fresh) return fail(targetName + ": not written: " + claim->second + " is written there in this run");

    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return fail(targetName + ": cannot create the folder: " + QString::fromStdString(error.message()));
    if (const std::optional<QString> reason = m_writer(target, run.image, m_options.force))
        return fail(targetName + ": " + *reason);
    return {targetName, std::nullopt};
}

int Batch::finish() {
    static constexpr RunOutcome kOrder[] = {RunOutcome::Patched, RunOutcome::NotPatched, RunOutcome::FileNotFound,
                                            RunOutcome::NotValid, RunOutcome::HeaderOverrun, RunOutcome::ReadError};
    int images = 0;
    QStringList counts;
    for (const RunOutcome outcome : kOrder) {
        const auto it = m_counts.find(outcome);
        if (it == m_counts.end()) continue;
        images += it->second;
        counts << QStringLiteral("%1 %2").arg(it->second).arg(outcomeName(outcome));
    }
    QString line = QStringLiteral("%1 image%2").arg(images).arg(images == 1 ? "" : "s");
    if (!counts.isEmpty()) line += ": " + counts.join(", ");
    if (m_notWritten > 0) line += QStringLiteral("; %1 not written").arg(m_notWritten);
    line += '\n';
    // JSON Lines hold images only; the tally goes beside them.
    if (m_options.json) m_output.err(line);
    else m_output.out(line);
    if (m_failed) return 1;
    if (m_refused) return 2;
    return 0;
}

}  // namespace romfix::cli
