// romfix and cartsend started from a terminal: --help and --version with no
// display, a plain message when there is none, a wrong command line with or
// without one. The virtual cartridge's help and wrong command lines too.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each row of the table names a program, its arguments and extra variables, then the exit code and
// output patterns it must give. QtTest fills the table first and calls the test once per row. That
// test starts the real executable through run(), which collects the outcome here, and matches()
// holds both output streams against the row's patterns.
struct Run {
    // Stays -1 when the program did not finish in time, did not start or crashed, so it cannot
    // equal the 0, 1 or 2 the rows expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program with no display at all; `set` adds variables ("NAME=value").
Run run(const QString& program, const QStringList& arguments, const QStringList& set) {
    // Starts from the caller's environment so that paths and the like still work. The display
    // variables go first and `set` is applied afterwards, so a row can put one back, as the
    // offscreen row does with QT_QPA_PLATFORM.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    // Splits at the first '=' only: "DISPLAY=:4711" gives "DISPLAY" and ":4711", and a value may
    // itself contain '='.
    for (const QString& variable : set)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program could not be started. A program that hangs is killed and waited
    // for, so the QProcess is not destroyed while its child still runs; whatever it printed is
    // dropped.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    Run result;
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

bool matches(const QString& pattern, const QString& text) {
    // Anchored at both ends, so an empty pattern accepts only empty output: a QString() in a row
    // demands that nothing was printed there. The dot has to match newlines too, since the help
    // patterns span many lines with ".*".
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern),
                                   QRegularExpression::DotMatchesEverythingOption);
    return whole.match(text).hasMatch();
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest pairs this with the slot below by its name plus "_data"; renaming one alone breaks
    // the link.
    void startedFromATerminal_data();
    void startedFromATerminal();
};

void CommandLineTest::startedFromATerminal_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // regular expressions for the whole output
    QTest::addColumn<QString>("err");

    const QStringList offscreen{u"QT_QPA_PLATFORM=offscreen"_s};
    const QString anyLines = u"(.*\n)?"_s;  // what Qt itself says on the offscreen platform
    for (const auto& [name, path] :
         {std::pair{"romfix", ROMFIX_PROGRAM}, std::pair{"cartsend", CARTSEND_PROGRAM}}) {
        const QString program = QString::fromLocal8Bit(path);
        const QString self = QString::fromLatin1(name);
        const QString noWindow = self + u": cannot open a window: "_s;
        const QString help =
            u"Usage: "_s + self + u" \\[options\\] \\[file\\]\n.*-h, --help.*-v, --version.*"_s;
        const QString tryHelp = u"Try '"_s + self + u" --help'.\n"_s;

        QTest::addRow("%s: no display", name)
            << program << QStringList() << QStringList() << 1 << QString()
            << noWindow + u"no display \\(DISPLAY and WAYLAND_DISPLAY are not set\\)\n"_s;
        QTest::addRow("%s: no display, a file named", name)
            << program << QStringList{u"game.bin"_s} << QStringList() << 1 << QString()
            << noWindow + u"no display \\(DISPLAY and WAYLAND_DISPLAY are not set\\)\n"_s;
        QTest::addRow("%s: a display that is not there", name)
            << program << QStringList() << QStringList{u"DISPLAY=:4711"_s} << 1 << QString()
            << noWindow + u"[^\n]*DISPLAY=:4711[^\n]*\n"_s;
        QTest::addRow("%s: --help", name)
            << program << QStringList{u"--help"_s} << QStringList() << 0 << help << QString();
        QTest::addRow("%s: -h among Qt's options", name)
            << program << QStringList{u"-platform"_s, u"xcb"_s, u"-h"_s} << QStringList() << 0 << help
            << QString();
        QTest::addRow("%s: --version", name)
            << program << QStringList{u"--version"_s} << QStringList() << 0
            << self + u" \\(vectrex-cart-tools\\) " PROJECT_VERSION "\nCopyright .*"_s << QString();
        QTest::addRow("%s: two files", name)
            << program << QStringList{u"a.bin"_s, u"b.bin"_s} << offscreen << 2 << QString()
            << anyLines + self + u": only one file can be (loaded|given)\n"_s + tryHelp;
        QTest::addRow("%s: an unknown option after Qt's", name)
            << program << QStringList{u"-platform"_s, u"offscreen"_s, u"-style"_s, u"fusion"_s, u"--bogus"_s}
            << QStringList() << 2 << QString()
            << anyLines + self + u": Unknown option 'bogus'.\n"_s + tryHelp;
        // A wrong line is a wrong line whether a window could open or not.
        QTest::addRow("%s: an unknown option, no display", name)
            << program << QStringList{u"--bogus"_s} << QStringList() << 2 << QString()
            << self + u": Unknown option 'bogus'.\n"_s + tryHelp;
        QTest::addRow("%s: an unknown option, a display that is not there", name)
            << program << QStringList{u"--bogus"_s} << QStringList{u"DISPLAY=:4711"_s} << 2 << QString()
            << self + u": Unknown option 'bogus'.\n"_s + tryHelp;
        QTest::addRow("%s: two files, no display", name)
            << program << QStringList{u"a.bin"_s, u"b.bin"_s} << QStringList() << 2 << QString()
            << self + u": only one file can be given\n"_s + tryHelp;
        QTest::addRow("%s: a missing option value, no display", name)
            << program << QStringList{u"game.bin"_s, u"-style"_s} << QStringList() << 2 << QString()
            << self + u": Missing value after '-style'.\n"_s + tryHelp;
        // Qt's own options are no error before Qt has seen them.
        QTest::addRow("%s: Qt's options and a file, no display", name)
            << program
            << QStringList{u"-style"_s, u"fusion"_s, u"-reverse"_s, u"-qwindowtitle"_s, u"T"_s, u"game.bin"_s}
            << QStringList() << 1 << QString()
            << noWindow + u"no display \\(DISPLAY and WAYLAND_DISPLAY are not set\\)\n"_s;
    }

    // The virtual cartridge, a test program users start by hand too.
    const QString cartridge = QString::fromLocal8Bit(VIRTUAL_CARTRIDGE_PROGRAM);
    const QString cartridgeTry = u"Try 'virtual-cartridge --help'.\n"_s;
    QTest::newRow("virtual-cartridge: --help")
        << cartridge << QStringList{u"--help"_s} << QStringList() << 0
        << u"Usage: virtual-cartridge \\[OPTION\\]...\n.*--paced.*--keep-going.*--corrupt N.*"
           u"--silent-from N.*--hang-up-at N.*--help.*"_s
        << QString();
    QTest::newRow("virtual-cartridge: an unknown option")
        << cartridge << QStringList{u"--bogus"_s} << QStringList() << 2 << QString()
        << u"virtual-cartridge: unknown option '--bogus'\n"_s + cartridgeTry;
    QTest::newRow("virtual-cartridge: a fault position that is no number")
        << cartridge << QStringList{u"--corrupt"_s, u"12x"_s} << QStringList() << 2 << QString()
        << u"virtual-cartridge: --corrupt needs a byte offset, not '12x'\n"_s + cartridgeTry;
    QTest::newRow("virtual-cartridge: a fault position missing")
        << cartridge << QStringList{u"--paced"_s, u"--hang-up-at"_s} << QStringList() << 2 << QString()
        << u"virtual-cartridge: --hang-up-at needs a byte offset\n"_s + cartridgeTry;
}

void CommandLineTest::startedFromATerminal() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, set);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QTemporaryDir runtime;  // keeps Qt from warning about a missing XDG_RUNTIME_DIR
    QVERIFY(runtime.isValid());
    // `set` is this call's own copy, so the row's data stays as it was. The directory must outlive
    // run(), as it is deleted when `runtime` goes out of scope.
    set << u"XDG_RUNTIME_DIR="_s + runtime.path();
    const Run result = run(program, arguments, set);
    // The output is checked before the exit code because a failed check ends the test, and the
    // printed text tells more than a number.
    QVERIFY2(matches(out, result.out), qPrintable(result.out));
    QVERIFY2(matches(err, result.err), qPrintable(result.err));
    QCOMPARE(result.exitCode, exitCode);
}

// Runs on a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
