#include "romfix/patch/patch_engine.h"
#include "romfix/messages/run_messages.h"
#include "romfix/patch/changes_listing.h"
#include "tests/support/romfix_fixtures.h"

#include <QtTest>

#include <string>
#include <utility>
#include <vector>

using namespace romfix;
using namespace romfix::testing;

namespace {

// The routines as written in the 6809 listing; kept here as literal bytes so a
// slip in the engine's tables shows up.
const QByteArray kViaInit =
    QByteArray::fromHex("BD F1 AA 86 FF 97 03 CC 01 00 DD 00 CC 98 7F 97 0B D7 04 BD F3 54 7E F1 92");
const QByteArray kFullInit = QByteArray::fromHex("BD F1 64 8D E2 7E F2 72");
const QByteArray kNoConflicts = "No conflicts detected.\rThe ROM image has not been patched.";
const QByteArray kIntpiaTooLarge = "ROM Image too large for INTPIA patch!";
const QByteArray kIntallTooLarge = "ROM Image too large for INTALL patch!";

using Warnings = QList<QByteArray>;  // texts; every title is checked to be "Patch"

struct Run {
    QByteArray afterScan;
    QByteArray afterFinish;
    PatchCounters counters;
    PatchReport report;
    Warnings scanWarnings;
    Warnings finishWarnings;
};

// The run's events as the user reads them: refused redirects come from the
// scan, the no-conflicts message from the finish.
Run patch(const QByteArray& bytes, int headerEnd = 14) {
    Run run;
    Image image = toImage(bytes);
    std::vector<PatchSite> sites;
    scan(image, headerEnd, run.counters, sites);
    run.afterScan = toBytes(image);
    run.report = finish(image, run.counters, std::move(sites));
    run.afterFinish = toBytes(image);
    const auto tell = [&run](PatchEvent event) {
        const Message message = eventMessage(event);
        QCOMPARE(QByteArray::fromStdString(std::string(message.title)), QByteArray("Patch"));
        Warnings& sink = event == PatchEvent::NotPatched ? run.finishWarnings : run.scanWarnings;
        sink.append(QByteArray::fromStdString(messageText(message, '\r')));
    };
    for (const PatchEvent event : patchEvents(run.report))
        tell(event);
    return run;
}

// The columns of a counter list, as the tables below write them.
enum Counter : qsizetype {
    IntpiaCandidates,
    IntallCandidates,
    StoreCandidates,
    IntpiaPatches,
    IntallPatches,
    DcntrlPatches,
    CntrlPatches,
};

QList<int> counterList(const PatchCounters& c) {
    return {c.intpiaCandidates, c.intallCandidates, c.storeCandidates, c.intpiaPatches,
            c.intallPatches,    c.dcntrlPatches,    c.cntrlPatches};
}

int total(const QList<int>& counters) {
    return counters[IntpiaPatches] + counters[IntallPatches] + counters[DcntrlPatches] +
           counters[CntrlPatches];
}

QByteArray bytesOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// "INTPIA 16: BD F1 4C > BD 00 64", with "refused" for a site left as it was.
QStringList siteList(const std::vector<PatchSite>& sites) {
    const QStringList kinds{"INTPIA", "INTALL", "DCNTRL", "CNTRL"};
    QStringList list;
    for (const PatchSite& site : sites) {
        QString text = QStringLiteral("%1 %2: %3 > %4")
                           .arg(kinds[int(site.kind)])
                           .arg(site.offset)
                           .arg(QString(bytesOf(site.before).toHex(' ').toUpper()),
                                QString(bytesOf(site.after).toHex(' ').toUpper()));
        if (!site.patched)
            text += " refused";
        list << text;
    }
    return list;
}

// "15: 9F > DF" per changed byte.
QStringList changeList(const std::vector<ByteChange>& changes) {
    QStringList list;
    for (const ByteChange& change : changes)
        list << QStringLiteral("%1: %2 > %3")
                    .arg(change.offset)
                    .arg(change.before, 2, 16, QChar('0'))
                    .arg(change.after, 2, 16, QChar('0'))
                    .toUpper();
    return list;
}

}  // namespace

Q_DECLARE_METATYPE(QList<int>)

class PatchEngineTest : public QObject {
    Q_OBJECT

private slots:
    // Code behind an empty title list (header end 14), before and after the
    // scan, with the counters it leaves.
    void storeHandlers_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("patched");
        QTest::addColumn<QList<int>>("counters");
        // clang-format off
        //                                     code before                        code after                         ia ia st ia ia dc c
        QTest::newRow("LDA #$9F; STA $D002")   << hex("86 9F B7 D0 02")            << hex("86 DF B7 D0 02")            << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("LDD #$9F00; STD $D002") << hex("CC 9F 00 FD D0 02")         << hex("CC DF 00 FD D0 02")         << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("LDB #$9F; STB <$02")    << hex("C6 9F D7 02")               << hex("C6 DF D7 02")               << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("LDB #$9F; STB $D002")   << hex("C6 9F F7 D0 02")            << hex("C6 DF F7 D0 02")            << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("LDA #$9F; STA <$02")    << hex("86 9F 97 02")               << hex("86 DF 97 02")               << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("LDD #$9F00; STD <$02")  << hex("CC 9F 00 DD 02")            << hex("CC DF 00 DD 02")            << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("LDD #$9F00; STA $D002") << hex("CC 9F 00 B7 D0 02")         << hex("CC DF 00 B7 D0 02")         << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("LDA #$9F; STD <$02")    << hex("86 9F DD 02")               << hex("86 DF DD 02")               << QList<int>{0, 0, 1, 0, 0, 1, 0};
        // LDA #$9F; LDB #0; STA $D002; LDD #$4100
        QTest::newRow("load two back, CNTRL")  << hex("86 9F C6 00 B7 D0 02 CC 41 00") << hex("86 DF C6 00 B7 D0 02 CC 01 00") << QList<int>{0, 0, 1, 0, 0, 1, 1};
        QTest::newRow("load two back, no LDD") << hex("86 9F C6 00 B7 D0 02 CC 42 00") << hex("86 DF C6 00 B7 D0 02 CC 42 00") << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("CNTRL without load")    << hex("12 12 C6 00 B7 D0 02 CC 41 00") << hex("12 12 C6 00 B7 D0 02 CC 41 00") << QList<int>{0, 0, 1, 0, 0, 0, 0};
        // LDD #$41xx right behind a load directly in front is not the CNTRL case.
        QTest::newRow("load in front, LDD 41") << hex("86 9F 86 9F B7 D0 02 CC 41 00") << hex("86 9F 86 DF B7 D0 02 CC 41 00") << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("STB, load two back")    << hex("C6 9F 12 12 F7 D0 02")      << hex("C6 9F 12 12 F7 D0 02")      << QList<int>{0, 0, 1, 0, 0, 0, 0};
        QTest::newRow("STB after LDA")         << hex("86 9F D7 02")               << hex("86 9F D7 02")               << QList<int>{0, 0, 1, 0, 0, 0, 0};
        QTest::newRow("STA after LDB")         << hex("C6 9F 97 02")               << hex("C6 9F 97 02")               << QList<int>{0, 0, 1, 0, 0, 0, 0};
        QTest::newRow("STB after LDD")         << hex("CC 9F 00 D7 02")            << hex("CC 9F 00 D7 02")            << QList<int>{0, 0, 1, 0, 0, 0, 0};
        QTest::newRow("store, no load")        << hex("B7 D0 02")                  << hex("B7 D0 02")                  << QList<int>{0, 0, 1, 0, 0, 0, 0};
        QTest::newRow("other value")           << hex("86 9E B7 D0 02")            << hex("86 9E B7 D0 02")            << QList<int>{0, 0, 1, 0, 0, 0, 0};
        QTest::newRow("other address")         << hex("86 9F B7 D0 03 97 03")      << hex("86 9F B7 D0 03 97 03")      << QList<int>{0, 0, 0, 0, 0, 0, 0};
        // The first store changes 9F; the second then sees 86 DF four bytes back.
        QTest::newRow("live image")            << hex("86 9F 97 02 97 02")         << hex("86 DF 97 02 97 02")         << QList<int>{0, 0, 2, 0, 0, 1, 0};
        // The 02 of a three-byte store is not taken for the start of another store.
        QTest::newRow("two stores")            << hex("86 9F B7 D0 02 C6 9F D7 02") << hex("86 DF B7 D0 02 C6 DF D7 02") << QList<int>{0, 0, 2, 0, 0, 2, 0};
        // A store pattern whose first byte is the second-last byte is matched.
        QTest::newRow("store at L-2")          << hex("86 9F 97 02")               << hex("86 DF 97 02")               << QList<int>{0, 0, 1, 0, 0, 1, 0};
        QTest::newRow("store cut at L-1")      << hex("86 9F 97")                  << hex("86 9F 97")                  << QList<int>{0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("CNTRL pair cut off")    << hex("86 9F C6 00 B7 D0 02 CC")   << hex("86 DF C6 00 B7 D0 02 CC")   << QList<int>{0, 0, 1, 0, 0, 1, 0};
        // clang-format on
    }

    void storeHandlers() {
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, patched);
        QFETCH(QList<int>, counters);
        const QByteArray image = cartridge(code);
        const Run run = patch(image);
        QCOMPARE(run.afterScan, cartridge(patched));
        QCOMPARE(counterList(run.counters), counters);
        QCOMPARE(counterList(run.report.counters), counters);
        QCOMPARE(run.report.totalPatches, total(counters));
        QVERIFY(run.scanWarnings.isEmpty());
        // Only data direction changes: the image keeps its length but is patched.
        const bool changed = counters[DcntrlPatches] > 0;
        QCOMPARE(run.report.outcome, changed ? PatchOutcome::Patched : PatchOutcome::NotPatched);
        QCOMPARE(run.afterFinish, run.afterScan);
        QCOMPARE(run.report.finalLength, int(image.size()));
        QCOMPARE(run.finishWarnings, changed ? Warnings() : Warnings{kNoConflicts});
    }

    // The store handlers look behind the header end, into the last title entry.
    void lookBehindReachesIntoTheHeader_data() {
        QTest::addColumn<QByteArray>("list");  // from offset 13; header end behind it
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("patchedList");
        // clang-format off
        //                                          params      text end
        QTest::newRow("LDA in parameter bytes") << hex("01 00 86 9F 80 00") << hex("97 02") << hex("01 00 86 DF 80 00");
        QTest::newRow("LDD over terminator")    << hex("01 00 00 CC 9F 00") << hex("DD 02") << hex("01 00 00 CC DF 00");
        // clang-format on
    }

    void lookBehindReachesIntoTheHeader() {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, patchedList);
        const QByteArray image = headerStart() + list + code;
        const TitleList title = readTitleList(toImage(image));
        QCOMPARE(title.headerEnd, 19);
        const Run run = patch(image, title.headerEnd);
        QCOMPARE(run.afterScan, headerStart() + patchedList + code);
        QCOMPARE(counterList(run.counters), (QList<int>{0, 0, 1, 0, 0, 1, 0}));
    }

    // Patterns inside the header, before the header end, are not scanned.
    void scanStartsAtTheHeaderEnd() {
        const QByteArray image = headerStart() + hex("BD F1 4C 97 02 80 00") + hex("12");
        const Run run = patch(image, 20);
        QCOMPARE(counterList(run.counters), (QList<int>{0, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(run.afterFinish, image);
        QCOMPARE(run.report.outcome, PatchOutcome::NotPatched);
    }

    void noConflicts() {
        const QByteArray image = padded(cartridge(hex("BD F1 4D B7 D0 03 86 9F")), 200);
        const Run run = patch(image);
        QCOMPARE(counterList(run.counters), (QList<int>{0, 0, 0, 0, 0, 0, 0}));
        QVERIFY(run.scanWarnings.isEmpty());
        QCOMPARE(run.finishWarnings, Warnings{kNoConflicts});
        QCOMPARE(run.report.outcome, PatchOutcome::NotPatched);
        QCOMPARE(run.report.totalPatches, 0);
        QCOMPARE(run.report.finalLength, 200);
        QCOMPARE(run.afterFinish, image);
    }

    // In a 100-byte image the first appended routine starts at 0x0064 and the
    // second at 0x007D: the calls are redirected there.
    void redirects_data() {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QByteArray>("redirected");
        QTest::addColumn<QByteArray>("appended");
        QTest::addColumn<QList<int>>("counters");
        // clang-format off
        QTest::newRow("INTPIA") << hex("BD F1 4C") << hex("BD 00 64") << kViaInit              << QList<int>{1, 0, 0, 1, 0, 0, 0};
        QTest::newRow("INTALL") << hex("BD F1 8B") << hex("BD 00 7D") << kViaInit + kFullInit  << QList<int>{0, 1, 0, 0, 1, 0, 0};
        // clang-format on
    }

    void redirects() {
        QFETCH(QByteArray, call);
        QFETCH(QByteArray, redirected);
        QFETCH(QByteArray, appended);
        QFETCH(QList<int>, counters);
        const QByteArray image = padded(cartridge(hex("12 12") + call), 100);
        const Run run = patch(image);
        QCOMPARE(run.afterScan, padded(cartridge(hex("12 12") + redirected), 100));
        QCOMPARE(run.afterFinish, run.afterScan + appended);
        QCOMPARE(counterList(run.counters), counters);
        QCOMPARE(run.report.totalPatches, 1);
        QCOMPARE(run.report.outcome, PatchOutcome::Patched);
        QCOMPARE(run.report.finalLength, 100 + int(appended.size()));
        QVERIFY(run.scanWarnings.isEmpty());
        QVERIFY(run.finishWarnings.isEmpty());
    }

    // 25 bytes, title ABC, header end 22, JSR $F14C at 22: becomes 50 bytes.
    void smallestIntpiaImage() {
        const QByteArray image = headerStart() + hex("F8 50 20 D8 41 42 43 80 00") + hex("BD F1 4C");
        QCOMPARE(image.size(), 25);
        const TitleList title = readTitleList(toImage(image));
        QCOMPARE(title.headerEnd, 22);
        const Run run = patch(image, title.headerEnd);
        QCOMPARE(run.afterFinish, image.left(22) + hex("BD 00 19") + kViaInit);
        QCOMPARE(run.afterFinish.size(), 50);
        QCOMPARE(counterList(run.counters), (QList<int>{1, 0, 0, 1, 0, 0, 0}));
        QCOMPARE(run.report.totalPatches, 1);
        QCOMPARE(run.report.finalLength, 50);
    }

    // A call whose first byte is one of the last two bytes is not matched; one
    // that ends on the last byte is.
    void callsAtTheEnd_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QList<int>>("counters");
        // clang-format off
        QTest::newRow("BD F1 at L-2")    << hex("BD F1")    << QList<int>{0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("BD at L-1")       << hex("12 BD")    << QList<int>{0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("INTPIA at L-3")   << hex("BD F1 4C") << QList<int>{1, 0, 0, 1, 0, 0, 0};
        QTest::newRow("INTALL at L-3")   << hex("BD F1 8B") << QList<int>{0, 1, 0, 0, 1, 0, 0};
        QTest::newRow("STA ext at L-2")  << hex("B7 D0")    << QList<int>{0, 0, 0, 0, 0, 0, 0};
        // clang-format on
    }

    void callsAtTheEnd() {
        QFETCH(QByteArray, tail);
        QFETCH(QList<int>, counters);
        const Run run = patch(cartridge(hex("12 12 12") + tail));
        QCOMPARE(counterList(run.counters), counters);
    }

    // Near the size limit the redirects are refused with a warning each, at
    // the point the scan reaches them; the calls stay as they were.
    void redirectsNearTheLimit_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("counters");
        QTest::addColumn<Warnings>("scanWarnings");
        QTest::addColumn<int>("finalLength");
        // clang-format off
        QTest::newRow("32734: both fit")   << 32734 << QList<int>{1, 1, 0, 1, 1, 0, 0} << Warnings{}                           << 32734 + 33;
        QTest::newRow("32735: no INTALL")  << 32735 << QList<int>{1, 1, 0, 1, 0, 0, 0} << Warnings{kIntallTooLarge}            << 32735 + 25;
        QTest::newRow("32742: no INTALL")  << 32742 << QList<int>{1, 1, 0, 1, 0, 0, 0} << Warnings{kIntallTooLarge}            << 32742 + 25;
        QTest::newRow("32743: neither")    << 32743 << QList<int>{1, 1, 0, 0, 0, 0, 0} << Warnings{kIntpiaTooLarge, kIntallTooLarge} << 32743;
        QTest::newRow("32768: neither")    << 32768 << QList<int>{1, 1, 0, 0, 0, 0, 0} << Warnings{kIntpiaTooLarge, kIntallTooLarge} << 32768;
        // clang-format on
    }

    void redirectsNearTheLimit() {
        QFETCH(int, length);
        QFETCH(QList<int>, counters);
        QFETCH(Warnings, scanWarnings);
        QFETCH(int, finalLength);
        // JSR $F14C at 16, JSR $F18B at 40.
        QByteArray image = padded(cartridge(hex("12 12 BD F1 4C")), 40) + hex("BD F1 8B");
        image = padded(image, length);
        const Run run = patch(image);
        QCOMPARE(counterList(run.counters), counters);
        QCOMPARE(run.scanWarnings, scanWarnings);
        QCOMPARE(run.report.finalLength, finalLength);
        QCOMPARE(run.afterFinish.size(), finalLength);
        const QByteArray viaInitAddress = QByteArray(1, char(length >> 8)) + char(length & 0xFF);
        const QByteArray fullInitAddress =
            QByteArray(1, char((length + 25) >> 8)) + char((length + 25) & 0xFF);
        QCOMPARE(run.afterScan.mid(17, 2), counters[IntpiaPatches] ? viaInitAddress : hex("F1 4C"));
        QCOMPARE(run.afterScan.mid(41, 2), counters[IntallPatches] ? fullInitAddress : hex("F1 8B"));
        if (counters[IntpiaPatches] + counters[IntallPatches] == 0) {
            QCOMPARE(run.report.outcome, PatchOutcome::NotPatched);
            QCOMPARE(run.finishWarnings, Warnings{kNoConflicts});
            QCOMPARE(run.afterFinish, image);
        } else {
            QCOMPARE(run.report.outcome, PatchOutcome::Patched);
            QVERIFY(run.finishWarnings.isEmpty());
            QCOMPARE(run.afterFinish.mid(length), counters[IntallPatches] ? kViaInit + kFullInit : kViaInit);
        }
    }

    // A refused redirect next to a data direction change: patched, no message.
    void refusedRedirectWithDcntrl() {
        const QByteArray image = padded(cartridge(hex("BD F1 4C 86 9F 97 02")), 32768);
        const Run run = patch(image);
        QCOMPARE(counterList(run.counters), (QList<int>{1, 0, 1, 0, 0, 1, 0}));
        QCOMPARE(run.scanWarnings, Warnings{kIntpiaTooLarge});
        QVERIFY(run.finishWarnings.isEmpty());
        QCOMPARE(run.report.outcome, PatchOutcome::Patched);
        QCOMPARE(run.report.finalLength, 32768);
    }

    // Every site in scan order with its instruction before and after, the
    // bytes they add up to, and what was appended. Code starts at 14.
    void sitesAndChanges_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QStringList>("sites");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<int>("appended");  // length appended behind the loaded bytes, or 0
        QTest::newRow("INTPIA") << padded(cartridge(hex("12 12 BD F1 4C")), 100)
                                << QStringList{"INTPIA 16: BD F1 4C > BD 00 64"}
                                << QStringList{"17: F1 > 00", "18: 4C > 64"} << 25;
        QTest::newRow("INTALL") << padded(cartridge(hex("12 12 BD F1 8B")), 100)
                                << QStringList{"INTALL 16: BD F1 8B > BD 00 7D"}
                                << QStringList{"17: F1 > 00", "18: 8B > 7D"} << 33;
        QTest::newRow("LDA #$9F; STA $D002")
            << cartridge(hex("86 9F B7 D0 02")) << QStringList{"DCNTRL 14: 86 9F > 86 DF"}
            << QStringList{"15: 9F > DF"} << 0;
        QTest::newRow("LDD #$9F00; STD $D002")
            << cartridge(hex("CC 9F 00 FD D0 02")) << QStringList{"DCNTRL 14: CC 9F 00 > CC DF 00"}
            << QStringList{"15: 9F > DF"} << 0;
        QTest::newRow("LDB #$9F; STB <$02")
            << cartridge(hex("C6 9F D7 02")) << QStringList{"DCNTRL 14: C6 9F > C6 DF"}
            << QStringList{"15: 9F > DF"} << 0;
        QTest::newRow("CNTRL") << cartridge(hex("86 9F C6 00 B7 D0 02 CC 41 00"))
                               << QStringList{"DCNTRL 14: 86 9F > 86 DF", "CNTRL 21: CC 41 00 > CC 01 00"}
                               << QStringList{"15: 9F > DF", "22: 41 > 01"} << 0;
        // The end of the image cuts the LDD short: only its two bytes are there.
        QTest::newRow("CNTRL at the end")
            << cartridge(hex("86 9F C6 00 B7 D0 02 CC 41"))
            << QStringList{"DCNTRL 14: 86 9F > 86 DF", "CNTRL 21: CC 41 > CC 01"}
            << QStringList{"15: 9F > DF", "22: 41 > 01"} << 0;
        QTest::newRow("CNTRL without load")
            << cartridge(hex("12 12 C6 00 B7 D0 02 CC 41 00")) << QStringList{} << QStringList{} << 0;
        // The second store sees the DF the first one wrote: no second site.
        QTest::newRow("live image") << cartridge(hex("86 9F 97 02 97 02"))
                                    << QStringList{"DCNTRL 14: 86 9F > 86 DF"} << QStringList{"15: 9F > DF"}
                                    << 0;
        QTest::newRow("refused, 32768 bytes")
            << padded(cartridge(hex("BD F1 4C 12 BD F1 8B")), 32768)
            << QStringList{"INTPIA 14: BD F1 4C > BD F1 4C refused", "INTALL 18: BD F1 8B > BD F1 8B refused"}
            << QStringList{} << 0;
        QTest::newRow("refused, and DCNTRL")
            << padded(cartridge(hex("BD F1 4C 86 9F 97 02")), 32768)
            << QStringList{"INTPIA 14: BD F1 4C > BD F1 4C refused", "DCNTRL 17: 86 9F > 86 DF"}
            << QStringList{"18: 9F > DF"} << 0;
        // INTALL refused at 32735 bytes while INTPIA still fits.
        QTest::newRow("one of two refused")
            << padded(cartridge(hex("BD F1 8B BD F1 4C")), 32735)
            << QStringList{"INTALL 14: BD F1 8B > BD F1 8B refused", "INTPIA 17: BD F1 4C > BD 7F DF"}
            << QStringList{"18: F1 > 7F", "19: 4C > DF"} << 25;
        QTest::newRow("scan order") << padded(cartridge(hex("BD F1 8B 86 9F B7 D0 02 BD F1 4C")), 0x1234)
                                    << QStringList{"INTALL 14: BD F1 8B > BD 12 4D",
                                                   "DCNTRL 17: 86 9F > 86 DF",
                                                   "INTPIA 22: BD F1 4C > BD 12 34"}
                                    << QStringList{"15: F1 > 12", "16: 8B > 4D", "18: 9F > DF", "23: F1 > 12",
                                                   "24: 4C > 34"}
                                    << 33;
    }

    void sitesAndChanges() {
        QFETCH(QByteArray, image);
        QFETCH(QStringList, sites);
        QFETCH(QStringList, changes);
        QFETCH(int, appended);
        Image patched = toImage(image);
        const PatchReport report = patchImage(patched, 14);
        QCOMPARE(siteList(report.sites), sites);
        QCOMPARE(changeList(report.changes), changes);
        if (appended == 0) {
            QVERIFY(!report.appended.has_value());
        } else {
            QVERIFY(report.appended.has_value());
            QCOMPARE(report.appended->offset, int(image.size()));
            QCOMPARE(report.appended->length, appended);
        }
        // The changes and the appended bytes are the whole difference.
        QByteArray rebuilt = image;
        for (const ByteChange& change : report.changes)
            rebuilt[change.offset] = char(change.after);
        rebuilt += toBytes(patched).mid(image.size());
        QCOMPARE(toBytes(patched), rebuilt);
        QCOMPARE(int(patched.size()) - int(image.size()), appended);
        // The same run through scan and finish, as the window makes it.
        Image again = toImage(image);
        PatchCounters counters;
        std::vector<PatchSite> recorded;
        scan(again, 14, counters, recorded);
        QCOMPARE(siteList(recorded), sites);
        QCOMPARE(counterList(finish(again, counters).counters), counterList(report.counters));
        QCOMPARE(toBytes(again), toBytes(patched));
    }

    // A byte written twice keeps its first old and last new value; one that
    // ends as it was is no change.
    void byteChangesNetOut() {
        const std::vector<PatchSite> sites{
            {SiteKind::Dcntrl, 20, true, {0x86, 0x9F}, {0x86, 0xDF}, false, {}},
            {SiteKind::Intpia, 10, true, {0xBD, 0xF1, 0x4C}, {0xBD, 0x00, 0x64}, false, {}},
            {SiteKind::Cntrl, 21, true, {0xDF, 0x41}, {0x01, 0x41}, false, {}},
            {SiteKind::Intall, 11, true, {0x00, 0x64, 0x12}, {0xF1, 0x65, 0x12}, false, {}},
        };
        const std::vector<ByteChange> expected{{12, 0x4C, 0x65}, {21, 0x9F, 0x01}};
        QCOMPARE(byteChanges(sites), expected);
    }

    void listing_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QByteArray>("listing");
        QTest::newRow("INTPIA, DCNTRL")
            << padded(cartridge(hex("BD F1 4C CC 9F 00 FD D0 02")), 100)
            << QByteArray(
                   "000E  INTPIA  BD F1 4C -> BD 00 64  JSR $F14C  -> JSR $0064\n"
                   "0011  DCNTRL  CC 9F 00 -> CC DF 00  LDD #$9F00 -> LDD #$DF00\n"
                   "0064  append  25 bytes: VIA init replacement\n");
        QTest::newRow("INTALL, CNTRL")
            << padded(cartridge(hex("BD F1 8B 86 9F C6 00 B7 D0 02 CC 41 00")), 0x7F00)
            << QByteArray(
                   "000E  INTALL  BD F1 8B -> BD 7F 19  JSR $F18B  -> JSR $7F19\n"
                   "0011  DCNTRL  86 9F    -> 86 DF     LDA #$9F   -> LDA #$DF\n"
                   "0018  CNTRL   CC 41 00 -> CC 01 00  LDD #$4100 -> LDD #$0100\n"
                   "7F00  append  33 bytes: VIA init and full init replacements\n");
        QTest::newRow("refused, LDB")
            << padded(cartridge(hex("BD F1 8B C6 9F D7 02")), 32768)
            << QByteArray(
                   "000E  INTALL  BD F1 8B -> BD F1 8B  JSR $F18B  -> JSR $F18B  refused: image too large\n"
                   "0011  DCNTRL  C6 9F    -> C6 DF     LDB #$9F   -> LDB #$DF\n");
        // The data site is marked; the code behind the branch is not.
        QTest::newRow("branch around data")
            << cartridge(hex("20 03 BD F1 8B BD F1 8B 39"))
            << QByteArray(
                   "0010  INTALL  BD F1 8B -> BD 00 30  JSR $F18B  -> JSR $0030  "
                   "not on a traced code path: may be data, or code reached only through a jump table\n"
                   "0013  INTALL  BD F1 8B -> BD 00 30  JSR $F18B  -> JSR $0030\n"
                   "0017  append  33 bytes: VIA init and full init replacements\n");
        QTest::newRow("refused, not reached")
            << padded(cartridge(hex("39 BD F1 8B")), 32768)
            << QByteArray(
                   "000F  INTALL  BD F1 8B -> BD F1 8B  JSR $F18B  -> JSR $F18B  refused: image too large  "
                   "not on a traced code path: may be data, or code reached only through a jump table\n");
        QTest::newRow("nothing") << cartridge(hex("12 12")) << QByteArray();
    }

    void listing() {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, listing);
        Image patched = toImage(image);
        const PatchReport report = patchImage(patched, 14);
        QCOMPARE(QByteArray::fromStdString(changesListing(report)), listing);
    }

    // The instructions of the sites, as the changes listing names them.
    void instructionTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("JSR")          << hex("BD F1 8B") << "JSR $F18B";
        QTest::newRow("LDA #")        << hex("86 9F")    << "LDA #$9F";
        QTest::newRow("LDB #")        << hex("C6 DF")    << "LDB #$DF";
        QTest::newRow("LDD #")        << hex("CC 9F 00") << "LDD #$9F00";
        QTest::newRow("LDD cut once") << hex("CC 9F")    << "LDD #$9F??";
        QTest::newRow("JSR cut")      << hex("BD")       << "JSR $????";
        QTest::newRow("nothing")      << QByteArray()    << "";
        // clang-format on
    }

    void instructionTexts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const std::vector<std::uint8_t> site(bytes.begin(), bytes.end());
        QCOMPARE(QString::fromStdString(instructionText(site)), text);
    }

    // A site is reached when a path traced from the header end starts an
    // instruction at it, in the image as loaded.
    void reachedMarks_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QList<int>>("reached");
        QTest::addColumn<QList<int>>("notReached");
        // 000E BRA $0013, data BD F1 8B at 0010, JSR $F18B at 0013, RTS.
        QTest::newRow("branch around data")
            << cartridge(hex("20 03 BD F1 8B BD F1 8B 39")) << QList<int>{0x13} << QList<int>{0x10};
        // 000E BSR $0011, RTS; 0011 LDA #$9F, STA $D002, RTS: the load only
        // through the call.
        QTest::newRow("call into the image")
            << cartridge(hex("8D 01 39 86 9F B7 D0 02 39")) << QList<int>{0x11} << QList<int>{};
        // 000E LDX #$0013, JMP [,X]; 0013 the word $0015, read since X is known.
        QTest::newRow("jump through a known pointer")
            << cartridge(hex("8E 00 13 6E 94 00 15 BD F1 4C 39")) << QList<int>{0x15} << QList<int>{};
        // 000E JMP [,X] with X unknown; 0010 a call only a table would reach.
        QTest::newRow("jump through an unknown pointer")
            << cartridge(hex("6E 94 BD F1 4C 39")) << QList<int>{} << QList<int>{0x10};
        // The bytes of JSR $F18B inside the operand of LDX #$BDF1.
        QTest::newRow("inside an instruction")
            << cartridge(hex("8E BD F1 8B 39")) << QList<int>{} << QList<int>{0x0F};
        // An undefined opcode ends the path: the call behind it is not code.
        QTest::newRow("behind an undefined opcode")
            << cartridge(hex("86 9F 97 02 01 BD F1 4C")) << QList<int>{0x0E} << QList<int>{0x13};
        // The load is marked as the image was loaded, before its store's
        // redirect in front of it changed any byte.
        QTest::newRow("both kinds on one path")
            << cartridge(hex("BD F1 4C 86 9F B7 D0 02 39")) << QList<int>{0x0E, 0x11} << QList<int>{};
    }

    void reachedMarks() {
        QFETCH(QByteArray, image);
        QFETCH(QList<int>, reached);
        QFETCH(QList<int>, notReached);
        Image patched = toImage(image);
        const PatchReport report = patchImage(patched, 14);
        QList<int> marked;
        QList<int> unmarked;
        for (const PatchSite& site : report.sites)
            (site.reached ? marked : unmarked) << site.offset;
        QCOMPARE(marked, reached);
        QCOMPARE(unmarked, notReached);
    }

    // Several calls of both kinds share the routines appended once.
    void manyCallsShareOneCopy() {
        const QByteArray code = hex("BD F1 4C BD F1 8B 86 9F B7 D0 02 BD F1 4C BD F1 8B");
        const QByteArray image = padded(cartridge(code), 0x1234);
        const Run run = patch(image);
        const QByteArray viaInitAddress = hex("12 34"), fullInitAddress = hex("12 4D");
        const QByteArray expected = "\xBD" + viaInitAddress + "\xBD" + fullInitAddress +
                                    hex("86 DF B7 D0 02") + "\xBD" + viaInitAddress + "\xBD" +
                                    fullInitAddress;
        QCOMPARE(run.afterScan, padded(cartridge(expected), 0x1234));
        QCOMPARE(run.afterFinish.mid(0x1234), kViaInit + kFullInit);
        QCOMPARE(counterList(run.counters), (QList<int>{2, 2, 1, 2, 2, 1, 0}));
        QCOMPARE(run.report.totalPatches, 5);
    }
};

QTEST_GUILESS_MAIN(PatchEngineTest)
#include "patch_engine_test.moc"
