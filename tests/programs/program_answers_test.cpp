// Every program started from a terminal with --help or --version: the
// help's usage line names the program, not the path it was started by, and
// ends with where to report bugs; the version is in the usual form with the
// copyright and licence; and an answer that cannot be written (standard
// output full or closed) is a failure, said on standard error.

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct Program {
    const char* name;
    const char* path;
};

constexpr std::array kPrograms{
    Program{"romfix", ROMFIX_PROGRAM},
    Program{"romfix-cli", ROMFIX_CLI_PROGRAM},
    Program{"cartsend", CARTSEND_PROGRAM},
    Program{"cartsend-cli", CARTSEND_CLI_PROGRAM},
    Program{"virtual-cartridge", VIRTUAL_CARTRIDGE_PROGRAM},
};

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program by its full path through the shell, which sends its
// standard output where `redirection` says ("" leaves it to the test), with
// no display, so that the window programs answer without one.
Run run(const QString& path, const QString& option, const QString& redirection) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(u"/bin/sh"_s, {u"-c"_s, u"exec \"$0\" \"$1\" "_s + redirection, path, option});
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    Run result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

}  // namespace

class ProgramAnswersTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void lostAnswerFails_data();
    void lostAnswerFails();
};

void ProgramAnswersTest::answers_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("out");  // a regular expression for the whole output

    const QString home = QRegularExpression::escape(QStringLiteral(PROJECT_HOMEPAGE_URL));
    for (const Program& program : kPrograms) {
        const QString name = QString::fromLatin1(program.name);
        const QString path = QString::fromLocal8Bit(program.path);
        QTest::addRow("%s --help", program.name)
            << path << u"--help"_s
            << u"Usage: "_s + name + u" \\[[^\n]*\n.*\n\nReport bugs to: <"_s + home + u"/issues>\n"_s +
                   u"vectrex-cart-tools home page: <"_s + home + u">\n"_s;
        QTest::addRow("%s --version", program.name)
            << path << u"--version"_s
            << name + u" \\(vectrex-cart-tools\\) "_s + QRegularExpression::escape(u"" PROJECT_VERSION ""_s) +
                   u"\n"
                   u"Copyright \\(C\\) 2027 the Vectrex cartridge tools developers\n"
                   u"License MIT: <https://spdx\\.org/licenses/MIT\\.html>\n"
                   u"This is free software: you are free to change and redistribute it\\.\n"
                   u"There is NO WARRANTY, to the extent permitted by law\\.\n"_s;
    }
}

void ProgramAnswersTest::answers() {
    QFETCH(QString, path);
    QFETCH(QString, option);
    QFETCH(QString, out);

    const Run result = run(path, option, QString());
    QCOMPARE(result.err, QString());
    const QRegularExpression whole(QRegularExpression::anchoredPattern(out),
                                   QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(whole.match(result.out).hasMatch(), qPrintable(result.out));
    QCOMPARE(result.exitCode, 0);
}

void ProgramAnswersTest::lostAnswerFails_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("redirection");
    QTest::addColumn<QString>("err");

    for (const Program& program : kPrograms) {
        const QString path = QString::fromLocal8Bit(program.path);
        const QString said = QString::fromLatin1(program.name) + u": standard output: "_s;
        for (const char* option : {"--help", "--version"}) {
            QTest::addRow("%s %s, standard output full", program.name, option)
                << path << QString::fromLatin1(option) << u">/dev/full"_s
                << said + u"No space left on device\n"_s;
            QTest::addRow("%s %s, standard output closed", program.name, option)
                << path << QString::fromLatin1(option) << u">&-"_s << said + u"Bad file descriptor\n"_s;
        }
    }
}

void ProgramAnswersTest::lostAnswerFails() {
    QFETCH(QString, path);
    QFETCH(QString, option);
    QFETCH(QString, redirection);
    QFETCH(QString, err);

    const Run result = run(path, option, redirection);
    QCOMPARE(result.err, err);
    QCOMPARE(result.exitCode, 1);
}

QTEST_GUILESS_MAIN(ProgramAnswersTest)
#include "program_answers_test.moc"
