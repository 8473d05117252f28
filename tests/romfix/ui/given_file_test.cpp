// A file named on the command line or dropped on the window, loaded through
// the real window and compared with the same file chosen in the Load dialog.

#include "romfix/ui/patcher_window.h"
#include "scripted_prompts.h"
#include "tests/support/drops.h"
#include "tests/support/romfix_fixtures.h"
#include "value_labels.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using desktop::testing::drag;
using desktop::testing::urls;
using romfix::MessageBoxSpec;
using romfix::PatcherWindow;
using romfix::testing::headerWithTitleAbc;
using romfix::testing::hex;
using romfix::testing::ScriptedPrompts;

namespace {

const QString kBinaryFiles = QStringLiteral("Binary Files (*.bin)");

// One run of the program, its window driven as the user drives it.
struct Patcher {
    Patcher() : window(prompts) {
        window.show();
        prompts.whileShown = [this](const MessageBoxSpec& box) {
            // What the box said, and which panels were on show behind it.
            shown << QStringList{box.text,
                                 box.title,
                                 QString::number(box.icon),
                                 QString::number(box.buttons),
                                 label("Label2"),
                                 label("Label6")}
                         .join(" | ");
        };
    }

    QString label(const QString& name) const { return window.findChild<QLabel*>(name)->text(); }
    QPushButton* button(const char* name) const { return window.findChild<QPushButton*>(name); }
    bool saveEnabled() const { return button("Save_Button")->isEnabled(); }
    QStringList valueLabels() const { return romfix::testing::valueLabelTexts(window); }

    // Load with the dialog answered by `path`.
    void loadChosen(const QString& path, const QString& filter = kBinaryFiles) {
        prompts.answerOpen(path, filter);
        QTest::mouseClick(button("Load_Button"), Qt::LeftButton);
    }

    // The dialog state the next Load starts with; that Load is cancelled.
    romfix::FileDialogState nextDialog() {
        prompts.cancelOpen();
        QTest::mouseClick(button("Load_Button"), Qt::LeftButton);
        return prompts.openRequests.constLast();
    }

    ScriptedPrompts prompts;
    PatcherWindow window;
    QStringList shown;
};

QByteArray fullImageWithRefusedRedirects() {
    QByteArray image = headerWithTitleAbc() + QByteArray(0x8000 - 22, '\0');
    image.replace(0x100, 3, hex("BD F1 8B"));  // JSR $F18B
    image.replace(0x200, 3, hex("BD F1 4C"));  // JSR $F14C
    return image;
}

}  // namespace

class GivenFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsAsThroughTheDialog_data();
    void loadsAsThroughTheDialog();
    void otherDropsAreIgnored_data();
    void otherDropsAreIgnored();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
};

void GivenFileTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_startDir = QDir::currentPath();
}

void GivenFileTest::cleanup() {
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

void GivenFileTest::loadsAsThroughTheDialog_data() {
    QTest::addColumn<bool>("dropped");  // else named on the command line
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("boxes");  // the texts; %1 is the full path
    QTest::addColumn<bool>("patched");

    const QByteArray patched = headerWithTitleAbc() + hex("BD F1 4C");  // JSR $F14C
    const QByteArray notValid = hex("67 20 47 43 45");                  // shorter than the signature
    const QStringList warnings{"ROM Image too large for INTALL patch!",
                               "ROM Image too large for INTPIA patch!",
                               "No conflicts detected.\nThe ROM image has not been patched."};
    for (const bool dropped : {false, true}) {
        const char* via = dropped ? "dropped" : "command line";
        QTest::addRow("%s, patched", via) << dropped << true << patched << QStringList() << true;
        QTest::addRow("%s, warnings then not patched", via)
            << dropped << true << fullImageWithRefusedRedirects() << warnings << false;
        QTest::addRow("%s, not valid", via)
            << dropped << true << notValid
            << QStringList{"Not a valid Vectrex ROM image!\n%1: it does not start with the \"g GCE \" header"}
            << false;
        QTest::addRow("%s, missing", via)
            << dropped << false << QByteArray() << QStringList{"%1\nFile not found!"} << false;
    }
}

void GivenFileTest::loadsAsThroughTheDialog() {
    QFETCH(bool, dropped);
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, boxes);
    QFETCH(bool, patched);

    const QString earlier =
        romfix::testing::writeFile(*m_dir, "earlier.bin", headerWithTitleAbc() + hex("BD F1 4C"));
    const QString name = QString::fromUtf8("Spiel \xC3\xBC.bin");
    const QString path = m_dir->filePath(name);
    if (exists)
        romfix::testing::writeFile(*m_dir, name, bytes);

    // The same file through the dialog, after an earlier load: what the
    // given file must match.
    Patcher chosen;
    chosen.loadChosen(earlier);
    chosen.loadChosen(path);

    Patcher given;
    given.loadChosen(earlier);
    QCOMPARE(given.label("Label1"), earlier);
    if (dropped) {
        const std::unique_ptr<QMimeData> data = urls({QUrl::fromLocalFile(path)});
        // Copied, never moved: the file manager must not delete it.
        QCOMPARE(drag(given.window, *data, false), Qt::CopyAction);
        QCOMPARE(drag(given.window, *data, true), Qt::CopyAction);
    } else {
        QVERIFY(QDir::setCurrent(m_dir->path()));
        given.window.loadAtStart(name);  // as main passes it: relative to the current folder
    }
    // Loaded once the drop or the start has been dealt with.
    QCOMPARE(given.label("Label1"), earlier);
    QCoreApplication::processEvents();

    QStringList expected;
    for (const QString& text : boxes)
        expected << QString(text).replace("%1", path);
    QStringList texts;
    for (const MessageBoxSpec& box : std::as_const(given.prompts.boxes))
        texts << box.text;
    QCOMPARE(texts, expected);
    QCOMPARE(given.shown, chosen.shown);
    QCOMPARE(given.valueLabels(), chosen.valueLabels());
    QCOMPARE(given.saveEnabled(), patched);
    QCOMPARE(chosen.saveEnabled(), patched);

    // Remembered as the dialog remembers a choice: the path, and the filter
    // chosen before.
    const romfix::FileDialogState next = given.nextDialog();
    QCOMPARE(next.path, path);
    QCOMPARE(next.selectedFilter, kBinaryFiles);
    QCOMPARE(next.filters, chosen.nextDialog().filters);
    QCOMPARE(given.prompts.openRequests.size(), 2);
    QCOMPARE(given.prompts.unscripted, 0);
}

void GivenFileTest::otherDropsAreIgnored_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("two files") << "two files";
    QTest::newRow("a web address") << "web";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("text, not an address") << "text";
}

void GivenFileTest::otherDropsAreIgnored() {
    QFETCH(QString, kind);
    const QString earlier =
        romfix::testing::writeFile(*m_dir, "earlier.bin", headerWithTitleAbc() + hex("BD F1 4C"));
    const QString other = romfix::testing::writeFile(*m_dir, "other.bin", headerWithTitleAbc());
    QVERIFY(QDir(m_dir->path()).mkdir("roms.bin"));

    std::unique_ptr<QMimeData> data;
    if (kind == "two files")
        data = urls({QUrl::fromLocalFile(other), QUrl::fromLocalFile(earlier)});
    else if (kind == "web")
        data = urls({QUrl("https://example.org/game.bin")});
    else if (kind == "folder")
        data = urls({QUrl::fromLocalFile(m_dir->filePath("roms.bin"))});
    else {
        data = std::make_unique<QMimeData>();
        data->setText(other);
    }

    Patcher patcher;
    patcher.loadChosen(earlier);
    const QStringList before = patcher.valueLabels();

    QCOMPARE(drag(patcher.window, *data, false), Qt::IgnoreAction);
    QCOMPARE(drag(patcher.window, *data, true), Qt::IgnoreAction);
    QCoreApplication::processEvents();

    QCOMPARE(patcher.valueLabels(), before);
    QVERIFY(patcher.saveEnabled());
    QVERIFY(patcher.prompts.boxes.isEmpty());
    QCOMPARE(patcher.prompts.openRequests.size(), 1);
    QCOMPARE(patcher.nextDialog().path, earlier);
}

QTEST_MAIN(GivenFileTest)
#include "given_file_test.moc"
