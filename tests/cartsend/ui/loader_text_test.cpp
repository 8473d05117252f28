/*
 * Checks two text helpers through data tables: each `_data` slot fills the rows, and Qt Test runs
 * the slot of the same name once per row. One table pins when an error message gains a closing
 * full stop, the other how carriage returns become line feeds.
 */
#include "cartsend/ui/dialog_prompts.h"
#include "cartsend/ui/loader_error.h"

#include <QTest>

class LoaderTextTest : public QObject {
    Q_OBJECT

private slots:
    void errorText_data();
    void errorText();
    void newlines_data();
    void newlines();
};

// The last character decides: one that sorts after '.' (0x2E) gains a full stop, while '.' itself
// and those before it leave the text alone.
void LoaderTextTest::errorText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Timeout"
                            << "Timeout.";
    QTest::newRow("closed port") << "Can't perform this operation on a closed port"
                                 << "Can't perform this operation on a closed port.";
    QTest::newRow("path") << "Unable to write to /opt/cartsend.ini"
                          << "Unable to write to /opt/cartsend.ini.";
    // '/' is 0x2F, the nearest character above '.', so this row pins the boundary from that side.
    QTest::newRow("slash sorts after") << "a/"
                                       << "a/.";
    QTest::newRow("digit sorts after") << "error 5"
                                       << "error 5.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    // '-' is 0x2D, just below '.', so nothing is added.
    QTest::newRow("minus sorts before") << "x -"
                                        << "x -";
    QTest::newRow("bang sorts before") << "Failed!"
                                       << "Failed!";
    QTest::newRow("bracket sorts before") << "(busy)"
                                          << "(busy)";
    // With no last character to compare, the text must stay empty, not become a lone full stop.
    QTest::newRow("empty") << ""
                           << "";
}

void LoaderTextTest::errorText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(cartsend::loaderErrorText(text), shown);
}

void LoaderTextTest::newlines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Two CRs give two LFs, so the blank line survives, as do the leading spaces.
    QTest::newRow("about box") << "   Korvane software loader\r\rcredit"
                               << "   Korvane software loader\n\ncredit";
    QTest::newRow("empty first line") << "\rFile not found"
                                      << "\nFile not found";
    // Replacing each CR on its own would give "a\n\nb" here.
    QTest::newRow("CR LF is one break") << "a\r\nb"
                                        << "a\nb";
    QTest::newRow("LF stays") << "a\nb"
                              << "a\nb";
}

void LoaderTextTest::newlines() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(cartsend::withNewlines(text), shown);
}

QTEST_GUILESS_MAIN(LoaderTextTest)
#include "loader_text_test.moc"
