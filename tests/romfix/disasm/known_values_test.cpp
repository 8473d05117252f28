/*
 * Checks how register values are tracked through single instructions, by running real byte
 * sequences from a synthetic image through decoding and tracking. Two routes are compared:
 * decode() with track(), and the cheaper quickDecode() with quickTrack(), which may refuse an
 * instruction but must agree with the full route on what it accepts. Most cases start from the
 * same fixture, in which every register is known, place an instruction at kAt, step over it and
 * look at which registers are still known and with what value. The fixture's register values and
 * the image's filler bytes belong together, since many expected results are read from one through
 * the other. The last tests cover weaker knowledge: table entries, their shapes and limits, and
 * upper bounds on unknown values.
 */
#include "romfix/disasm/known_values.h"
#include "romfix/disasm/opcode_map.h"
#include "tests/support/romfix_fixtures.h"

#include <QtTest>

using namespace romfix::disasm;
using romfix::testing::hex;

namespace {

// Far enough into the image that code and data do not collide: the fixture's pointers start at
// 0x0200, well behind the few instruction bytes placed here. PC-relative results depend on it, so
// moving it changes expected values such as the 0x0105 of LEAX.
constexpr std::int32_t kAt = 0x100;  // where the instruction under test starts

// Every register known, none of them a table entry; S points at a word of
// the image so that pulls read known bytes.
KnownValues allKnown() {
    // The expected numbers in values() are worked out from these settings. B is 0x84 so that its
    // top bit is set, which tells an unsigned add (ABX) from a sign extension (SEX). A and B
    // together read as D = 0x1284.
    KnownValues v = KnownValues::none();
    v.set(Register::A, std::uint16_t{0x12});
    v.set(Register::B, std::uint16_t{0x84});
    // With this page, a direct operand such as <$10 means $C810, which is outside the image, so
    // its content cannot be read.
    v.set(Register::DP, std::uint16_t{0xC8});
    v.set(Register::X, std::uint16_t{0x0200});
    v.set(Register::Y, std::uint16_t{0x0210});
    v.set(Register::U, std::uint16_t{0x0220});
    v.set(Register::S, std::uint16_t{0x0230});
    v.set(Register::StackTop, std::uint16_t{0x0111});
    return v;
}

// An image of 0x400 bytes, each its own low address byte plus one, with
// the instruction's bytes at kAt.
std::vector<std::uint8_t> imageWith(std::initializer_list<std::uint8_t> bytes) {
    // The size matters to the tests: $0200 to $0232 can be read, while $7FFE and $C800 lie outside
    // and must give unknown values.
    std::vector<std::uint8_t> image(0x400);
    // The filler makes each pull or load predictable: the byte at 0x0200 is 0x01 and the one at
    // 0x0230 is 0x31, so a read from a wrong address shows up as a wrong value.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i + 1);
    // Overwrites the filler without a size check, so kAt plus the number of bytes must stay within
    // the image. An empty list leaves the plain filler, which effects() and values() then patch
    // with bytes known only at run time.
    std::copy(bytes.begin(), bytes.end(), image.begin() + kAt);
    return image;
}

bool sameKnowledge(const KnownValues& a, const KnownValues& b) {
    return a.sameAs(b);
}

// Failure text for the exhaustive test. It prints four bytes whatever the instruction's length, so
// a shorter instruction is followed by bytes that are not part of it.
QString describe(const std::vector<std::uint8_t>& image) {
    return QString("%1 %2 %3 %4")
        .arg(image[kAt], 2, 16, QChar('0'))
        .arg(image[kAt + 1], 2, 16, QChar('0'))
        .arg(image[kAt + 2], 2, 16, QChar('0'))
        .arg(image[kAt + 3], 2, 16, QChar('0'));
}

// The registers known, as "A B DP X Y U S top" lists them.
QString knownList(const KnownValues& v) {
    // The position of a name is the bit number in the known mask, so this order has to follow the
    // Register values, and there must be at least kTrackedRegisters names or the loop reads past
    // the array.
    static const char* const kNames[] = {"A", "B", "DP", "X", "Y", "U", "S", "top"};
    QStringList names;
    for (std::size_t r = 0; r < kTrackedRegisters; ++r)
        if (v.known & (1u << r))
            names << kNames[r];
    return names.join(' ');
}

}  // namespace

// Qt Test runs each private slot as a separate test, except that effects_data() only supplies the
// rows for effects(). The slots share no members, so they can be run singly and in any order.
class KnownValuesTest : public QObject {
    Q_OBJECT

private slots:
    // Every opcode of the three pages with every byte behind it: where the
    // quick step takes an instruction, it must give what decode() and
    // track() give, from no known values and from all of them.
    void quickStepAgreesWithTheFullStep() {
        int cellsTaken = 0;
        // Zero stands for "no prefix" here, not for a byte to place in the image; the choice of
        // image below tests it as a condition.
        for (const std::uint8_t prefix : {std::uint8_t{0}, kPage2Prefix, kPage3Prefix}) {
            for (unsigned op = 0; op < 256; ++op) {
                // Set when at least one second byte is accepted, since acceptance can depend on
                // the operand, as with an indexed postbyte. Each opcode therefore adds at most one
                // to the count.
                bool cellTaken = false;
                for (unsigned second = 0; second < 256; ++second) {
                    const auto o = static_cast<std::uint8_t>(op);
                    const auto b = static_cast<std::uint8_t>(second);
                    const std::vector<std::uint8_t> image =
                        prefix ? imageWith({prefix, o, b, 0x5A, 0xA5}) : imageWith({o, b, 0x5A, 0xA5});
                    // Both extremes are needed: from nothing known, a step that invents a value is
                    // caught; from everything known, one that fails to drop a value is.
                    for (const KnownValues& start : {KnownValues::none(), allKnown()}) {
                        QuickInstruction quick;
                        // A refusal is no failure, because such an instruction is left to the full
                        // step. Only accepted ones are compared.
                        if (!quickDecode(image, kAt, quick))
                            continue;
                        cellTaken = true;
                        const Instruction in = decode(image, kAt);
                        const QString where = describe(image);
                        QVERIFY2(in.status == Status::Decoded, qPrintable(where));
                        QVERIFY2(in.length == quick.length, qPrintable(where));
                        QVERIFY2(in.flow == quick.flow, qPrintable(where));
                        QVERIFY2(in.endsPath() == quick.endsPath(), qPrintable(where));
                        QVERIFY2(in.target.has_value() == quick.hasTarget, qPrintable(where));
                        // The line before has established that both sides agree on having a
                        // target, so quick.target is read only when it is meaningful.
                        QVERIFY2(!in.target || *in.target == quick.target, qPrintable(where));
                        // Each route gets its own copy of the start, so that neither sees the
                        // changes made by the other.
                        KnownValues full = start;
                        KnownValues fast = start;
                        const Effects effects = track(in, image, full);
                        quickTrack(quick, kAt, fast);
                        // quickTrack() hands nothing back that is used here, so an instruction
                        // with any of these effects must not be accepted by quickDecode(), or the
                        // effect would be lost.
                        QVERIFY2(!effects.target && !effects.table && !effects.ramVector && !effects.store,
                                 qPrintable(where));
                        QVERIFY2(sameKnowledge(full, fast),
                                 qPrintable(where + ": " + knownList(full) + " / " + knownList(fast)));
                    }
                }
                cellsTaken += cellTaken;
            }
        }
        // Most of the instructions a walk meets go the quick way: most cells
        // of the three maps.
        QVERIFY2(cellsTaken > 150, qPrintable(QString::number(cellsTaken)));
    }

    // One instruction from every register known: what stays known, and
    // whether the quick step takes it.
    void effects_data() {
        // The column names must match the variables in effects(), as QFETCH looks them up by name.
        // The knownAfter text has to use the spelling and order of knownList(), because the two
        // are compared as strings.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("knownAfter");
        QTest::addColumn<bool>("quick");
        const QString all = "A B DP X Y U S top";
        // clang-format off
        QTest::newRow("NOP")            << hex("12")          << all                       << true;
        QTest::newRow("TSTA")           << hex("4D")          << all                       << true;
        QTest::newRow("INCA")           << hex("4C")          << "B DP X Y U S top"        << true;
        QTest::newRow("NEGB")           << hex("50")          << "A DP X Y U S top"        << true;
        QTest::newRow("CLRB")           << hex("5F")          << all                       << true;
        QTest::newRow("DAA")            << hex("19")          << "B DP X Y U S top"        << true;
        QTest::newRow("MUL")            << hex("3D")          << all                       << false;
        // The sum of two known numbers is not worked out: A simply becomes unknown. The mask in
        // the next row is worked out, and for that it needs the full step.
        QTest::newRow("ADDA #")         << hex("8B 01")       << "B DP X Y U S top"        << true;
        QTest::newRow("ANDA #")         << hex("84 0F")       << all                       << false;
        // The operand at $C800 is outside the image, so B cannot be computed, unlike with an
        // immediate mask.
        QTest::newRow("ANDB ext")       << hex("F4 C8 00")    << "A DP X Y U S top"        << false;
        QTest::newRow("ASLB")           << hex("58")          << all                       << false;
        QTest::newRow("ORB <")          << hex("DA 10")       << "A DP X Y U S top"        << true;
        // D is A and B together, so a 16-bit result that is not worked out drops both.
        QTest::newRow("SUBD ext")       << hex("B3 C8 00")    << "DP X Y U S top"          << true;
        QTest::newRow("CMPA #")         << hex("81 01")       << all                       << true;
        QTest::newRow("CMPX #")         << hex("8C 00 01")    << all                       << true;
        QTest::newRow("CMPD #")         << hex("10 83 00 01") << all                       << true;
        QTest::newRow("CMPU #")         << hex("11 83 00 01") << all                       << true;
        QTest::newRow("BITB #")         << hex("C5 01")       << all                       << true;
        QTest::newRow("STA ext")        << hex("B7 D0 02")    << all                       << true;
        QTest::newRow("INC ext")        << hex("7C C8 00")    << all                       << true;
        QTest::newRow("CLR <")          << hex("0F 10")       << all                       << true;
        QTest::newRow("LDA #")          << hex("86 01")       << all                       << true;
        QTest::newRow("LDY #")          << hex("10 8E 00 01") << all                       << true;
        // S itself is known from the operand, but the word it now points at is not the one that
        // was tracked.
        QTest::newRow("LDS #: top lost") << hex("10 CE 00 01") << "A B DP X Y U S"         << true;
        QTest::newRow("BNE")            << hex("26 02")       << all                       << true;
        QTest::newRow("LBEQ")           << hex("10 27 00 02") << all                       << true;
        // Quick although it computes an address, since the result depends only on the
        // instruction's position and not on any register value.
        QTest::newRow("LEAX n,PCR")     << hex("30 8C 02")    << all                       << true;
        // S stays known, one lower, while the tracked top word is given up. A push on the U stack,
        // as in the next row, leaves it alone.
        QTest::newRow("PSHS A")         << hex("34 02")       << "A B DP X Y U S"          << true;
        QTest::newRow("PSHU X")         << hex("36 10")       << all                       << true;
        // Control passes to other code, so nothing is assumed about the registers afterwards.
        QTest::newRow("SWI")            << hex("3F")          << ""                        << true;
        QTest::newRow("RTI")            << hex("3B")          << ""                        << true;
        QTest::newRow("SWI3")           << hex("11 3F")       << ""                        << true;
        QTest::newRow("LDA ,X+")        << hex("A6 80")       << all                       << false;
        QTest::newRow("INC ,--Y")       << hex("6C A3")       << all                       << false;
        QTest::newRow("ADDD ,U")        << hex("E3 C4")       << "DP X Y U S top"          << false;
        QTest::newRow("LDX ext")        << hex("BE 02 00")    << all                       << false;
        // The counterpart of the row before: $7FFE is past the end of the image, so X is lost
        // instead of loaded.
        QTest::newRow("LDX ext outside") << hex("BE 7F FE")   << "A B DP Y U S top"        << false;
        QTest::newRow("STX ext")        << hex("BF C8 00")    << all                       << false;
        QTest::newRow("LEAY 1,Y")       << hex("31 21")       << all                       << false;
        QTest::newRow("PULS A,B")       << hex("35 06")       << "A B DP X Y U S"          << false;
        QTest::newRow("TFR A,DP")       << hex("1F 8B")       << all                       << false;
        // CC is not among the tracked registers, so copying it makes A unknown.
        QTest::newRow("TFR CC,A")       << hex("1F A8")       << "B DP X Y U S top"        << false;
        // An 8-bit source into a 16-bit register gives no value to rely on, so X is dropped.
        QTest::newRow("TFR A,X sizes")  << hex("1F 81")       << "A B DP Y U S top"        << false;
        QTest::newRow("EXG D,X")        << hex("1E 01")       << all                       << false;
        QTest::newRow("SEX")            << hex("1D")          << all                       << false;
        QTest::newRow("ABX")            << hex("3A")          << all                       << false;
        // No register changes, yet the quick step refuses it: the address depends on the tracked
        // DP, here $C810.
        QTest::newRow("JMP <")          << hex("0E 10")       << all                       << false;
        // clang-format on
    }

    void effects() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, knownAfter);
        QFETCH(bool, quick);
        std::vector<std::uint8_t> image = imageWith({});
        std::copy(bytes.begin(), bytes.end(), image.begin() + kAt);
        const Instruction in = decode(image, kAt);
        QCOMPARE(in.status, Status::Decoded);
        KnownValues values = allKnown();
        track(in, image, values);
        QCOMPARE(knownList(values), knownAfter);
        QuickInstruction q;
        // Only acceptance is checked here; whether an accepted instruction gives the right result
        // is the matter of quickStepAgreesWithTheFullStep().
        QCOMPARE(quickDecode(image, kAt, q), quick);
    }

    // The values the full step works out.
    void values() {
        // Builds a new image and a new all-known state on each call, so the checks below do not
        // influence each other and may be reordered. A register that became unknown yields an
        // empty optional and fails the comparison.
        const auto after = [](const char* bytes) {
            const QByteArray b = hex(bytes);
            std::vector<std::uint8_t> image = imageWith({});
            std::copy(b.begin(), b.end(), image.begin() + kAt);
            KnownValues v = allKnown();
            track(decode(image, kAt), image, v);
            return v;
        };
        QCOMPARE(after("3A").get(Register::X), std::optional<std::uint16_t>(0x0284));     // ABX: B unsigned
        QCOMPARE(after("1D").get(Register::A), std::optional<std::uint16_t>(0xFF));       // SEX of $84
        QCOMPARE(after("1E 01").get(Register::X), std::optional<std::uint16_t>(0x1284));  // EXG D,X
        // The other half of the exchange: D takes the old X, 0x0200, so B becomes its low byte.
        QCOMPARE(after("1E 01").get(Register::B), std::optional<std::uint16_t>(0x00));
        QCOMPARE(after("1F 8B").get(Register::DP), std::optional<std::uint16_t>(0x12));   // TFR A,DP
        QCOMPARE(after("A6 80").get(Register::X), std::optional<std::uint16_t>(0x0201));  // LDA ,X+
        QCOMPARE(after("A6 80").get(Register::A), std::optional<std::uint16_t>(0x01));    // the byte at $0200
        QCOMPARE(after("6C A3").get(Register::Y), std::optional<std::uint16_t>(0x020E));  // INC ,--Y
        QCOMPARE(after("BE 02 00").get(Register::X), std::optional<std::uint16_t>(0x0102));  // LDX $0200
        // The offset counts from the end of the three-byte instruction: 0x0100 + 3 + 2 = 0x0105.
        QCOMPARE(after("30 8C 02").get(Register::X), std::optional<std::uint16_t>(0x0105));  // LEAX n,PCR
        // A is pulled first, from 0x0230, whose filler byte is 0x31; B comes from the next
        // address, and S ends two higher.
        QCOMPARE(after("35 06").get(Register::A), std::optional<std::uint16_t>(0x31));  // PULS from $0230
        QCOMPARE(after("35 06").get(Register::S), std::optional<std::uint16_t>(0x0232));
        QCOMPARE(after("34 02").get(Register::S), std::optional<std::uint16_t>(0x022F));  // PSHS A
        QCOMPARE(after("36 10").get(Register::U), std::optional<std::uint16_t>(0x021E));  // PSHU X
        QCOMPARE(after("84 0F").get(Register::A), std::optional<std::uint16_t>(0x02));    // ANDA #$0F of $12
        QCOMPARE(after("58").get(Register::B), std::optional<std::uint16_t>(0x08));       // ASLB of $84
        // 0x12 * 0x84 is 18 * 132 = 2376 = 0x0948, with the high byte in A and the low byte in B.
        QCOMPARE(after("3D").get(Register::A), std::optional<std::uint16_t>(0x09));       // MUL: $12 * $84
        QCOMPARE(after("3D").get(Register::B), std::optional<std::uint16_t>(0x48));
        QCOMPARE(after("5C").get(Register::B), std::optional<std::uint16_t>(0x85));  // INCB of $84
    }

    // The shape of a table kept with the entry in X or Y, and what a join
    // does to it.
    void tableShapes() {
        KnownValues v = KnownValues::none();
        v.setTableEntry(Register::X, 0x0100, {4, false});
        QCOMPARE(v.shapeOf(Register::X), (TableShape{4, false}));
        // Giving Y a shape takes it away from X, but X still knows its table's address.
        v.setTableEntry(Register::Y, 0x0100, {4, true});
        QCOMPARE(v.shapeOf(Register::Y), (TableShape{4, true}));
        QCOMPARE(v.shapeOf(Register::X), TableShape{});  // one shape is kept: X reads words again
        QCOMPARE(v.tableOf(Register::X), std::optional<std::uint16_t>(0x0100));
        // The limit of 6 reads back as 7: a word that starts at offset 6 has its last byte at
        // offset 7.
        v.setBoundedTableEntry(Register::X, 0x0200, 6);
        QCOMPARE(v.entryLastOf(Register::X), std::optional<std::uint8_t>(7));
        QCOMPARE(v.shapeOf(Register::Y), TableShape{});
        QCOMPARE(v.entryLastOf(Register::Y), std::nullopt);
        // A plain value replaces the table entry, and the limit goes with it even though the
        // address is the same.
        v.set(Register::X, std::uint16_t{0x0200});
        QCOMPARE(v.entryLastOf(Register::X), std::nullopt);

        KnownValues six = KnownValues::none();
        six.setTableEntry(Register::X, 0x0100, {6, false});
        KnownValues same = six;
        // meet() tells whether it changed the object it is called on; joining equal knowledge must
        // report no change.
        QVERIFY(!same.meet(six));
        QCOMPARE(same.shapeOf(Register::X), (TableShape{6, false}));
        KnownValues words = KnownValues::none();
        words.setTableEntry(Register::X, 0x0100);
        QVERIFY(words.meet(six));
        // Both sides name the table at 0x0100, but they disagree on its shape, so the address is
        // dropped too.
        QCOMPARE(words.tableOf(Register::X), std::nullopt);  // records of another size: not read

        KnownValues bounded = KnownValues::none();
        bounded.setBoundedTableEntry(Register::X, 0x0100, 6);
        KnownValues unbounded = KnownValues::none();
        unbounded.setTableEntry(Register::X, 0x0100);
        QVERIFY(!bounded.sameAs(unbounded));
        // A differing limit is milder than a differing shape: the table survives the join and only
        // the limit is lost.
        QVERIFY(bounded.meet(unbounded));
        QCOMPARE(bounded.tableOf(Register::X), std::optional<std::uint16_t>(0x0100));
        QCOMPARE(bounded.entryLastOf(Register::X), std::nullopt);  // read unbounded

        // MUL of a known factor: D is a multiple of it; of two, the product.
        KnownValues m = KnownValues::none();
        m.set(Register::A, std::uint16_t{6});
        std::vector<std::uint8_t> image = imageWith({0x3D});
        track(decode(image, kAt), image, m);
        // B is unknown, so the largest product is 6 * 255 = 0x05FA. The expected 0x06FF is thus an
        // upper limit and not the exact maximum, and it is wider than one byte although it is
        // asked for through B.
        QCOMPARE(m.boundOf(Register::B), std::optional<std::uint16_t>(0x06FF));
        QCOMPARE(m.get(Register::A), std::nullopt);
        // The same state is used again on purpose: the bound left by the first MUL must be gone
        // after this one, not carried over.
        m.set(Register::A, std::uint16_t{10});
        track(decode(image, kAt), image, m);
        QCOMPARE(m.boundOf(Register::B), std::nullopt);  // a factor over 9: nothing
    }

    // A mask bounds a value not known; a shift doubles the bound while it
    // stays a positive offset; another change forgets it.
    void bounds() {
        std::vector<std::uint8_t> image =
            imageWith({0xC4, 0x3F, 0x58, 0x58, 0x5C});  // ANDB #$3F ASLB ASLB INCB
        KnownValues v = KnownValues::none();
        // Works on the one shared v, so the steps build on each other and must run in program
        // order. The offsets follow the instruction lengths: ANDB takes two bytes, the others one
        // each.
        const auto step = [&](std::int32_t at) { track(decode(image, at), image, v); };
        step(kAt);
        QCOMPARE(v.boundOf(Register::B), std::optional<std::uint16_t>(0x3F));
        // A bound is not a value: B can be anything up to 0x3F, so get() must stay empty.
        QCOMPARE(v.get(Register::B), std::nullopt);
        step(kAt + 2);
        QCOMPARE(v.boundOf(Register::B), std::optional<std::uint16_t>(0x7E));
        step(kAt + 3);
        QCOMPARE(v.boundOf(Register::B), std::optional<std::uint16_t>(0xFC));
        step(kAt + 4);
        QCOMPARE(v.boundOf(Register::B), std::nullopt);
        // Checks the mask itself, to make sure that none of the bounded steps marked B as known
        // along the way.
        QCOMPARE(v.known & (1u << static_cast<unsigned>(Register::B)), 0u);
    }
};

// No application object is created, so the slots cannot rely on an event loop. As the Q_OBJECT
// class is defined in a source file, its generated moc code has to be included after the class.
QTEST_APPLESS_MAIN(KnownValuesTest)
#include "known_values_test.moc"
