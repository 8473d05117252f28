// The row of each outcome: what romfix-cli's README and the window promise.

#include "romfix/messages/run_outcomes.h"

#include <QtTest>

#include <set>
#include <string>

using namespace romfix;

namespace {

// Passes the length along because a string_view need not end in a null byte. An empty view becomes
// an empty string.
QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

}  // namespace

// The data-driven test checks the content of each row as looked up by outcome; everyOutcomeOnce
// then walks the whole table for order, gaps and repeated names.
class RunOutcomesTest : public QObject {
    Q_OBJECT

private slots:
    void rows_data() {
        // Carried as a plain int, which QtTest can store and print without registering the enum,
        // and cast back for the lookup.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<bool>("showsImage");
        QTest::addColumn<QString>("box");  // empty: none
        // clang-format off
        QTest::newRow("patched")        << int(RunOutcome::Patched)       << "patched"        << "Patched"
                                        << 0 << true  << "";
        QTest::newRow("not patched")    << int(RunOutcome::NotPatched)    << "not patched"    << "Nothing to patch"
                                        << 3 << true  << "";
        QTest::newRow("file not found") << int(RunOutcome::FileNotFound)  << "file not found"
                                        << "Not patched: the file was not found."
                                        << 2 << false << "File not found!";
        QTest::newRow("not valid")      << int(RunOutcome::NotValid)      << "not valid"
                                        << "Not patched: not a valid Vectrex ROM image."
                                        << 2 << false << "Not a valid Vectrex ROM image!";
        // Fails with exit status 2 like the two rows above, yet its image is still shown and no
        // box appears.
        QTest::newRow("header overrun") << int(RunOutcome::HeaderOverrun) << "header overrun"
                                        << "Not patched: the title list runs past the end of the image."
                                        << 2 << true  << "";
        QTest::newRow("read error")     << int(RunOutcome::ReadError)     << "read error"
                                        << "Not patched: the file could not be read."
                                        << 1 << false << "The image could not be read";
        // clang-format on
    }

    void rows() {
        QFETCH(int, outcome);
        QFETCH(QString, name);
        QFETCH(QString, verdict);
        QFETCH(int, exitStatus);
        QFETCH(bool, showsImage);
        QFETCH(QString, box);
        const OutcomeRow& row = outcomeRow(RunOutcome(outcome));
        // Catches a lookup that lands on a neighbouring row.
        QCOMPARE(int(row.outcome), outcome);
        QCOMPARE(text(row.name), name);
        QCOMPARE(text(row.verdict), verdict);
        QCOMPARE(int(row.exitStatus), exitStatus);
        QCOMPARE(row.windowShowsImage, showsImage);
        // A row without a box reads as a null QString, which compares equal to the "" in the data.
        QCOMPARE(row.box ? text(row.box->text) : QString(), box);
        if (row.box)
            QCOMPARE(text(row.box->title), QString("Load"));
        // A refused image says why on standard error; only a scanned one
        // can have redirects refused.
        QCOMPARE(row.refusal.empty(), exitStatus == 0 || exitStatus == 3);
        QCOMPARE(row.refusedVerdict.empty(), exitStatus != 0 && exitStatus != 3);
    }

    // One row per outcome, in the tally's order, each name its own.
    void everyOutcomeOnce() {
        std::set<std::string_view> names;
        int n = 0;
        for (const OutcomeRow& row : outcomeRows()) {
            // The position must equal the enum value, so a swapped, missing or repeated row fails
            // at the first place it shows.
            QCOMPARE(int(row.outcome), n++);
            // insert reports false in `second` when the name is already in the set.
            QVERIFY(names.insert(row.name).second);
        }
        // Relies on ReadError being the last outcome. One added behind it has to take its place
        // here, or the count no longer matches a complete table.
        QCOMPARE(n, int(RunOutcome::ReadError) + 1);
    }
};

// Runs without an application object, as the tests only read a table and compare strings.
QTEST_APPLESS_MAIN(RunOutcomesTest)
#include "run_outcomes_test.moc"
