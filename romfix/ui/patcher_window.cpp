/*
 * Runs the window's commands: a load takes a path from the dialog, a drop or the command line, and
 * each way ends in loadChosen, which runs the patcher, shows the results and only after a
 * successful patch enables Save As and the changes listing. Every load first clears what the last
 * one showed, so the window never mixes two images. Save writes m_image, which the load left
 * behind, and reads the folder and name stored with it. Both commands share one dialog state, and
 * questions and warnings go through the Prompts object.
 */
#include "romfix/ui/patcher_window.h"

#include "desktop/dropped_file.h"
#include "romfix/io/image_file_writer.h"
#include "romfix/io/native_path.h"
#include "romfix/io/save_name.h"
#include "romfix/messages/run_messages.h"
#include "romfix/messages/run_outcomes.h"
#include "romfix/patch/changes_listing.h"
#include "romfix/run/invalid_reason.h"
#include "romfix/run/patch_run.h"
#include "romfix/sources/archive_members.h"
#include "romfix/sources/image_sources.h"
#include "romfix/ui/data_note.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace romfix {

namespace {

namespace fs = std::filesystem;

// Must stand before kFilters, which copies it: objects at namespace scope are initialised in the
// order of their definition within a file. The text also serves as the key by which a selected
// filter is recognised.
const QString kAllFiles = QStringLiteral("All Files (*.*)");
// Every name, also one without a dot; images are named *.bin or *.vec.
const QList<FileFilter> kFilters{
    {kAllFiles, {QStringLiteral("*")}},
    {QStringLiteral("Binary Files (*.bin)"), {QStringLiteral("*.bin")}},
    {QStringLiteral("Vectrex Images (*.vec)"), {QStringLiteral("*.vec")}},
};
// Only Load reads archives; Save As writes a raw image.
const FileFilter kArchives{QStringLiteral("Archives (*.zip *.7z *.tar *.tar.gz *.tgz *.gz)"),
                           {QStringLiteral("*.zip"), QStringLiteral("*.7z"), QStringLiteral("*.tar"),
                            QStringLiteral("*.tar.gz"), QStringLiteral("*.tgz"), QStringLiteral("*.gz")}};

// File names have their own encoding in Qt, so they go through decodeName rather than through the
// conversions for messages below.
QString fromNative(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The system's and the archive library's words.
QString fromLocal(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Image bytes are shown one character each.
QString fromBytes(const std::string& bytes) {
    // Latin-1 maps each of the 256 byte values to the character of the same number, so no byte is
    // dropped or joined with its neighbour, as could happen with UTF-8.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// One title entry a line: each entry ends in '\r'.
QString titleLines(const std::string& title) {
    // "ONE\rTWO\r" becomes "ONE\nTWO": the last '\r' goes first, or the label would end in an
    // empty line. Only one is removed, so empty entries at the end still show.
    QString lines = fromBytes(title);
    if (lines.endsWith(QLatin1Char('\r')))
        lines.chop(1);
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

QString bytesText(std::int32_t size) {
    return QString::number(size) + QStringLiteral(" bytes");
}

// Falls back to the primary screen and then to 96 dpi, so the layout can be built even without a
// screen. It is read once, in the constructor; the controls are not placed again later.
double screenDpi(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

}  // namespace

PatcherWindow::PatcherWindow(Prompts& prompts, QWidget* parent) : QWidget(parent), m_prompts(prompts) {
    setWindowTitle(QStringLiteral("Zyncart - ROM Patcher"));
    // Comes before everything that uses m_controls, and before the centring below, which needs the
    // final size.
    m_controls = buildPatcherLayout(*this, screenDpi(*this));
    m_commonDialog1.filters = kFilters;
    m_commonDialog1.selectedFilter = kAllFiles;
    setAcceptDrops(true);

    // rect() already has the fixed size here. The window is centred in the available area, which
    // leaves out task bars and the like.
    if (const QScreen* screen = this->screen()) {
        QRect placed = rect();
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }

    connect(m_controls.loadButton, &QPushButton::clicked, this, &PatcherWindow::load);
    connect(m_controls.saveButton, &QPushButton::clicked, this, &PatcherWindow::save);

    // The action starts disabled, as its button does from the layout table; after this,
    // offerChanges switches both together.
    m_showChanges = new QAction(QStringLiteral("Show changes..."), this);
    m_showChanges->setObjectName(QStringLiteral("Show_Changes"));
    m_showChanges->setEnabled(false);
    m_controls.patchFrame->addAction(m_showChanges);
    // With this policy Qt builds the frame's context menu from the actions added to it, so no menu
    // code is needed here.
    m_controls.patchFrame->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_showChanges, &QAction::triggered, this, &PatcherWindow::showChanges);
    connect(m_controls.showChangesButton, &QPushButton::clicked, this, &PatcherWindow::showChanges);
}

void PatcherWindow::offerChanges(bool offered) {
    m_showChanges->setEnabled(offered);
    m_controls.showChangesButton->setEnabled(offered);
}

void PatcherWindow::showChanges() {
    // Built once and then reused: Close only hides the dialog, and as a child of this window it is
    // freed with it.
    if (m_changesWindow == nullptr) {
        m_changesWindow = new QDialog(this);
        m_changesWindow->setObjectName(QStringLiteral("Changes_Window"));
        m_changesWindow->setWindowTitle(QStringLiteral("Changes"));
        m_changesText = new QPlainTextEdit(m_changesWindow);
        m_changesText->setObjectName(QStringLiteral("Changes_Text"));
        m_changesText->setReadOnly(true);
        m_changesText->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_changesText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, m_changesWindow);
        // The Close button has the reject role, so the button box reports it as rejected.
        connect(buttons, &QDialogButtonBox::rejected, m_changesWindow, &QDialog::hide);
        auto* layout = new QVBoxLayout(m_changesWindow);
        layout->addWidget(m_changesText);
        layout->addWidget(buttons);
    }
    // Set on each call, since the dialog may still hold the listing of an earlier image.
    m_changesText->setPlainText(m_changes);
    // Wide enough for the longest line and high enough for every line, as far
    // as the screen allows; the text scrolls beyond that.
    const QFontMetrics metrics(m_changesText->font());
    // At least 60 digits wide, so that a short listing does not give a tiny window.
    int width = metrics.horizontalAdvance(QString(60, QLatin1Char('0')));
    for (const QString& line : m_changes.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    // Between 6 and 24 lines: a listing with 3 line breaks asks for 5 and gets 6, one with 10 gets
    // 12, and one with 40 gets 24 and scrolls.
    const int lines = std::clamp<int>(int(m_changes.count(QLatin1Char('\n'))) + 2, 6, 24);
    QSize size(width + 48, metrics.lineSpacing() * lines + 80);
    // At most nine tenths of the available area, so 1728 by 936 on an area of 1920 by 1040.
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    m_changesWindow->resize(size);
    // show alone would leave a dialog that is already open behind other windows; the next two
    // calls bring it forward and give it the focus.
    m_changesWindow->show();
    m_changesWindow->raise();
    m_changesWindow->activateWindow();
}

// Takes back all that the last load showed or enabled, but not the image itself, which both
// callers clear right after. m_saveFolder and m_loadedName may keep old values, because save,
// their only reader, is out of reach while its button is disabled. The listing's window is hidden
// as its text belongs to the image being given up.
void PatcherWindow::clearForLoad() {
    m_controls.saveButton->setEnabled(false);
    offerChanges(false);
    m_changes.clear();
    m_controls.dataNote->clear();
    if (m_changesWindow != nullptr)
        m_changesWindow->hide();
    for (QLabel* value :
         {m_controls.filePath, m_controls.imageSize, m_controls.headerText, m_controls.title,
          m_controls.headerEnd, m_controls.intpiaCandidates, m_controls.intpiaPatches,
          m_controls.intallCandidates, m_controls.intallPatches, m_controls.storeCandidates,
          m_controls.dcntrlPatches, m_controls.totalPatches, m_controls.cntrlPatches, m_controls.patchedSize})
        value->clear();
}

void PatcherWindow::showWarning(const QString& text, const QString& title) {
    m_prompts.message({text, title, QMessageBox::Warning, QMessageBox::Ok});
}

void PatcherWindow::showMessage(const Message& message) {
    showWarning(fromView(message.text), fromView(message.title));
}

void PatcherWindow::showRefusal(const OutcomeRow& row, const QString& name, const std::string& reason,
                                bool archived) {
    // Some outcomes have a box only for an image from an archive; with a plain file they pass
    // silently here.
    if (!row.box || (row.boxForMembersOnly && !archived))
        return;
    const QString text = fromView(row.box->text);
    const QString title = fromView(row.box->title);
    // For name N, text T and reason R the forms give "N, new line, T", "T, new line, N: R" and "N,
    // new line, T: R". The reason is decoded apart from the text because it comes in the local
    // encoding.
    switch (row.boxForm) {
    case BoxForm::NameAbove: showWarning(name + QLatin1Char('\n') + text, title); break;
    case BoxForm::ReasonBelow:
        showWarning(text + QLatin1Char('\n') + name + QStringLiteral(": ") + fromLocal(reason), title);
        break;
    case BoxForm::ReasonBehind:
        showWarning(name + QLatin1Char('\n') + text + QStringLiteral(": ") + fromLocal(reason), title);
        break;
    }
}

// An empty filter means the choice came without one, as from a drop, and the last selected filter
// stays.
void PatcherWindow::rememberChoice(const FileChoice& choice) {
    m_commonDialog1.path = choice.path;
    if (!choice.selectedFilter.isEmpty())
        m_commonDialog1.selectedFilter = choice.selectedFilter;
}

void PatcherWindow::showCounters(const PatchCounters& counters, std::int32_t totalPatches) {
    m_controls.intpiaCandidates->setNum(counters.intpiaCandidates);
    m_controls.intallCandidates->setNum(counters.intallCandidates);
    m_controls.storeCandidates->setNum(counters.storeCandidates);
    m_controls.intpiaPatches->setNum(counters.intpiaPatches);
    m_controls.intallPatches->setNum(counters.intallPatches);
    m_controls.dcntrlPatches->setNum(counters.dcntrlPatches);
    m_controls.cntrlPatches->setNum(counters.cntrlPatches);
    m_controls.totalPatches->setNum(totalPatches);
}

void PatcherWindow::load() {
    // Clearing comes before the dialog, so cancelling it leaves an empty window and Save As
    // disabled, not the previous image.
    clearForLoad();
    m_image.clear();

    // A copy, so that the archive filter added for this dialog does not get into the filters Save
    // As offers.
    FileDialogState dialog = m_commonDialog1;
    dialog.filters.append(kArchives);
    const std::optional<FileChoice> choice = m_prompts.openFile(dialog);
    if (!choice)
        return;
    rememberChoice(*choice);
    loadChosen(choice->path);
}

void PatcherWindow::loadPath(const QString& path) {
    clearForLoad();
    m_image.clear();
    rememberChoice({path, {}});  // the filter stays as it was
    loadChosen(path);
}

void PatcherWindow::loadAtStart(const QString& path) {
    // Made absolute at once, while the current folder is still the one the command line was given
    // in.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Queued, so the boxes a load may show come up from the running event loop. With the window as
    // context object, Qt drops the call if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this, absolute] { loadPath(absolute); }, Qt::QueuedConnection);
}

void PatcherWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers the drop only if the drag was accepted here, so both handlers apply the same
    // test.
    if (desktop::droppedFile(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);  // the file stays where it is
        event->accept();
    } else {
        event->ignore();
    }
}

void PatcherWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = desktop::droppedFile(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // After the drop has ended: the source waits for its answer while the
    // boxes of the load would be up.
    QMetaObject::invokeMethod(
        this, [this, dropped = *path] { loadPath(dropped); }, Qt::QueuedConnection);
}

std::optional<sources::SourceImage> PatcherWindow::archiveImage(const QString& path,
                                                                const fs::path& archive) {
    // With one image at most, the listing has already read it and no question is asked; with more,
    // the user picks from the members' names and the picked one is read by its index.
    sources::ArchiveImages found = sources::listArchiveImages(archive);
    if (found.members.size() <= 1) {
        // The one image, or the archive's absence.
        if (!found.first)
            showRefusal(outcomeRow(RunOutcome::NotValid), path,
                        found.failure.empty() ? std::string(kNoImagesFound) : found.failure, true);
        return std::move(found.first);
    }

    QStringList members;
    for (const std::string& member : found.members)
        members << fromNative(member);
    const std::optional<qsizetype> picked = m_prompts.chooseItem(
        {path + QStringLiteral("\nholds %1 ROM images. Choose the one to load:").arg(members.size()),
         QStringLiteral("Load"), members});
    // A cancelled choice and an index outside the list both end the load, so the accesses below
    // stay within found.members.
    if (!picked || *picked < 0 || std::size_t(*picked) >= found.members.size())
        return std::nullopt;
    // Read again, as the archive is now; one that changed meanwhile is a
    // failed read.
    std::optional<sources::SourceImage> image = sources::readArchiveImage(archive, std::size_t(*picked));
    // The index alone could point to another member if the archive changed while the question was
    // up, so the name is compared as well.
    if (!image || sources::memberOf(archive, *image) != found.members[std::size_t(*picked)])
        return std::nullopt;
    return image;
}

void PatcherWindow::loadChosen(const QString& path) {
    const fs::path native = toNativePath(path);
    std::error_code error;
    // The error code overload does not throw, so a path that cannot be made absolute does not
    // break off the load.
    const fs::path folder = fs::absolute(native, error).parent_path();
    std::string loadedName = native.filename().string();
    QString shownName = path;

    PatchRun run;
    const sources::InputKind kind = sources::inputKind(native);
    // A gzip file counts as an archive here, so its image is also named after its member.
    const bool archived = kind == sources::InputKind::Archive || kind == sources::InputKind::Gzip;
    if (archived) {
        std::optional<sources::SourceImage> image = archiveImage(path, native);
        if (!image)
            return;
        if (image->outcome != sources::ReadOutcome::FileNotFound) {
            // Shown as romfix-cli names it; saved under the member's own name.
            const std::string member = sources::memberOf(native, *image);
            // For a member "games/a.bin" of "set.zip" the window shows "set.zip:games/a.bin",
            // while the name suggested for saving is made from "a.bin".
            shownName = path + QLatin1Char(':') + fromNative(member);
            loadedName = fs::path(member).filename().string();
        }
        run = runPatch(*image);
    } else {
        run = runPatch(native);
    }

    const OutcomeRow& outcome = outcomeRow(run.outcome);
    // Called for every outcome; one without a box in its row shows nothing. A specific reason for
    // an invalid image takes precedence over the run's general one.
    showRefusal(outcome, shownName, run.invalid ? invalidImageReason(*run.invalid) : run.reason, archived);
    // The row decides whether the run got far enough to show anything. The values read below must
    // be set for each outcome whose row says so.
    if (!outcome.windowShowsImage)
        return;

    // The input panel first, as far as the run got.
    m_image = std::move(run.image);
    m_controls.filePath->setText(shownName);
    m_controls.imageSize->setText(bytesText(*run.size));
    m_controls.headerText->setText(fromBytes(*run.header));
    // Size and header are known by now, but the title and the header's end are not, so reading
    // them here would access empty optionals.
    if (run.outcome == RunOutcome::HeaderOverrun)
        return;
    m_controls.title->setText(titleLines(*run.title));
    // Shown in hexadecimal: a header end of 42 appears as 2A.
    m_controls.headerEnd->setText(QString::number(*run.headerEnd, 16).toUpper());

    // The scan's warnings come before the counters, the no-conflicts message
    // after them.
    const PatchReport& report = *run.report;
    for (const PatchEvent event : patchEvents(report))
        if (event != PatchEvent::NotPatched)
            showMessage(eventMessage(event));
    showCounters(report.counters, report.totalPatches);
    // The counters stay visible, yet nothing is offered for saving or listing because the image
    // has no patches.
    if (report.outcome == PatchOutcome::NotPatched) {
        showMessage(eventMessage(PatchEvent::NotPatched));
        return;
    }
    m_controls.patchedSize->setText(bytesText(report.finalLength));
    // Folder and name are stored before Save As is enabled, so the command always finds values
    // that belong to m_image.
    m_saveFolder = folder;
    m_loadedName = loadedName;
    m_controls.saveButton->setEnabled(true);
    m_changes = QString::fromStdString(changesListing(report));
    offerChanges(true);
    m_controls.dataNote->setText(dataNoteText(unreachedPatches(report), report.totalPatches));
}

void PatcherWindow::save() {
    // A filter only Load offers is not carried over.
    FileDialogState dialog = m_commonDialog1;
    // The last load may have left the archive filter selected, which is not in this dialog's list;
    // the choice then falls back to all files.
    if (std::none_of(dialog.filters.begin(), dialog.filters.end(),
                     [&dialog](const FileFilter& filter) { return filter.name == dialog.selectedFilter; }))
        dialog.selectedFilter = kAllFiles;
    // A name nothing has yet, so that accepting the dialog replaces nothing.
    const QString suggested = fromNative(suggestedSavePath(m_saveFolder, m_loadedName));
    const std::optional<FileChoice> choice = m_prompts.saveFile(dialog, suggested);
    if (!choice)
        return;
    // Before the question about replacing, so the dialog remembers the path even if the answer is
    // "No".
    rememberChoice(*choice);
    const QString& path = choice->path;

    // Without the user's "Yes" nothing is replaced, not even a file that
    // appears after the question was skipped.
    Replace replace = Replace::Never;
    if (QFileInfo::exists(path)) {
        // "No" is the default button, so pressing Enter without reading does not replace the file.
        const QMessageBox::StandardButton answer = m_prompts.message(
            {path + QStringLiteral(" already exists.\nDo you want to replace it?"), QStringLiteral("Save"),
             QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
        if (answer != QMessageBox::Yes)
            return;
        replace = Replace::Allowed;
    }

    // The old file is replaced only once the new one is whole; a folder or
    // a device is never replaced.
    const WriteResult result = writeImageFile(toNativePath(path), m_image, replace);
    // A failed write changes nothing in the window: m_image is still there and Save As stays
    // enabled for another try.
    if (!result.written())
        showWarning(
            path + QStringLiteral("\nThe file could not be saved: ") + QString::fromLocal8Bit(result.reason),
            QStringLiteral("Save"));
}

}  // namespace romfix
