// Where the watch looks for a file: its folder or the nearest one there,
// the folder above it, and past links the file they lead to now, resolved
// as the system resolves the path.

#include "cartsend/cli/watch_paths.h"

#include "tests/cartsend/cli/folder_tree.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <filesystem>

using namespace cartsend::cli;
using cartsend::testing::FolderTree;

// Checks which folders and which file pathsToWatch picks for a path, with one table-driven test.
// Each row holds the steps that build a tree, the path to watch and the expected result. The test
// plays the steps in a fresh temporary folder, asks for the paths, turns them into names relative
// to that folder and compares them with the row.
class WatchPathsTest : public QObject {
    Q_OBJECT

private slots:
    void paths_data() {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("watched");
        QTest::addColumn<QStringList>("folders");  // relative to the tree, ".." above it
        QTest::addColumn<QString>("file");         // empty: none
        // clang-format off
        QTest::newRow("file in its folder")
            << "write game.bin v1" << "game.bin"
            << QStringList{"..", "."} << "game.bin";
        // Neither "build" nor "build/out" is there, so the nearest folder that exists is the root,
        // listed with the one above it.
        QTest::newRow("folders missing")
            << "" << "build/out/game.bin"
            << QStringList{"..", "."} << "";
        // Here the existing folder is "build" and the one above it is the root, so ".." is not
        // listed.
        QTest::newRow("file missing in its folder")
            << "mkdir build" << "build/game.bin"
            << QStringList{".", "build"} << "";
        // Each link adds its own folder and the one above: game.bin gives "." and "..", a/mid.bin
        // gives "a" and ".", a/b/real.bin gives "a/b" and "a". Repeats are listed once, which
        // leaves four.
        QTest::newRow("links across folders")
            << "mkdir a; mkdir a/b; write a/b/real.bin x; link a/mid.bin b/real.bin; link game.bin a/mid.bin"
            << "game.bin"
            << QStringList{"..", ".", "a", "a/b"} << "a/b/real.bin";
        // The link's target lies in a/b, which is missing, so "a" stands in for it beside the
        // folders of the link itself.
        QTest::newRow("link into a missing folder")
            << "mkdir a; link game.bin a/b/game.bin" << "game.bin"
            << QStringList{"..", ".", "a"} << "";
        QTest::newRow("link to itself")
            << "link game.bin game.bin" << "game.bin"
            << QStringList{"..", "."} << "";
        // Following the links must come to an end although they never reach a file; the folder
        // holding them is still listed.
        QTest::newRow("links in a ring")
            << "link a.bin b.bin; link b.bin a.bin" << "a.bin"
            << QStringList{"..", "."} << "";
        QTest::newRow("dots dropped")
            << "mkdir a; write a/game.bin v1" << "./a/./game.bin"
            << QStringList{".", "a"} << "a/game.bin";
        // build/.. is x, where build leads, not the tree
        QTest::newRow("'..' after a linked folder")
            << "mkdir x; mkdir x/sub; write x/game.bin v1; write game.bin decoy; link build x/sub"
            << "build/../game.bin"
            << QStringList{"build/../..", "build/.."} << "build/../game.bin";
        // clang-format on
    }

    void paths() {
        QFETCH(QString, tree);
        QFETCH(QString, watched);
        QFETCH(QStringList, folders);
        QFETCH(QString, file);
        QTemporaryDir dir;
        FolderTree folderTree(dir.path());
        folderTree.play(tree);
        // A failed step returns only from play(), so the failure has to be asked for here before
        // the tree is used.
        if (QTest::currentTestFailed())
            return;
        const std::filesystem::path root = QFile::encodeName(dir.path()).toStdString();
        // Works on the text alone and follows no link, so "build/.." stays as spelled and a
        // leftover "." would show up in the comparison.
        const auto relative = [&](const std::filesystem::path& path) {
            return QFile::decodeName(path.lexically_relative(root).c_str());
        };

        const WatchPaths paths = pathsToWatch(QFile::encodeName(folderTree.path(watched)).toStdString());
        QStringList found;
        for (const std::filesystem::path& folder : paths.folders) {
            QVERIFY2(folder.is_absolute(), folder.c_str());
            found << relative(folder);
        }
        // The order of the folders is left open, but a folder listed twice still fails, as the
        // lists then differ in length.
        std::sort(found.begin(), found.end());
        std::sort(folders.begin(), folders.end());
        QCOMPARE(found, folders);
        // No file compares equal to the empty string of the rows.
        QCOMPARE(paths.file ? relative(*paths.file) : QString(), file);
        // The file watched is the one the system opens for the path.
        if (paths.file)
            QVERIFY(std::filesystem::equivalent(*paths.file,
                                                QFile::encodeName(folderTree.path(watched)).toStdString()));
    }
};

QTEST_GUILESS_MAIN(WatchPathsTest)
#include "watch_paths_test.moc"
