// The usage line under the program's own name, whatever path started it.

#include "plumbing/program_texts.h"

#include <QtTest>

#include <string>

// Checks withProgramInUsage() on whole help texts: the path in a leading usage line gives way to
// the bare name, and other texts come back unchanged. Each row holds the help, the path started,
// the name and the text expected.
class ProgramTextsTest : public QObject {
    Q_OBJECT

private slots:
    void usageNamesTheProgram_data() {
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("startedAs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Only the path changes; the options and the lines after it must stay as they are.
        QTest::newRow("build path") << "Usage: build/romfix/cli/romfix-cli [options] INPUT...\nPatches.\n"
                                    << "build/romfix/cli/romfix-cli"
                                    << "romfix-cli"
                                    << "Usage: romfix-cli [options] INPUT...\nPatches.\n";
        // The path holds a space, so the end of the program's word cannot be found by looking for
        // the first space after "Usage: ". It has to be matched against the path as a whole.
        QTest::newRow("space in folder") << "Usage: /my roms/bin/romfix [options] [file]\n"
                                         << "/my roms/bin/romfix"
                                         << "romfix"
                                         << "Usage: romfix [options] [file]\n";
        // Here a line break follows the path directly, so a space after it cannot be required.
        QTest::newRow("nothing after") << "Usage: ./romfix\n"
                                       << "./romfix"
                                       << "romfix"
                                       << "Usage: romfix\n";
        // Not the word it was started as, or no usage line first: left as it is.
        QTest::newRow("longer word") << "Usage: ./romfix-cli [options]\n"
                                     << "./romfix"
                                     << "romfix"
                                     << "Usage: ./romfix-cli [options]\n";
        // The usage line counts only at the very start of the text, not on a later line.
        QTest::newRow("no usage line") << "Patches images.\nUsage: ./romfix\n"
                                       << "./romfix"
                                       << "romfix"
                                       << "Patches images.\nUsage: ./romfix\n";
    }

    void usageNamesTheProgram() {
        QFETCH(QString, help);
        QFETCH(QString, startedAs);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const std::string named =
            plumbing::withProgramInUsage(help.toStdString(), startedAs.toStdString(), name.toStdString());
        QCOMPARE(QString::fromStdString(named), shown);
    }
};

QTEST_GUILESS_MAIN(ProgramTextsTest)
#include "program_texts_test.moc"
