#include "romfix/disasm/code_walk.h"
#include "tests/support/romfix_fixtures.h"

#include <QtTest>

using namespace romfix::disasm;
using namespace romfix::testing;

namespace {

constexpr int kHeaderEnd = 14;  // cartridge(): empty title list

CodeWalk walk(const romfix::Image& image, const std::vector<std::int32_t>& entries = {}) {
    return walkCode(image, kHeaderEnd, entries);
}

}  // namespace

class CodeWalkTest : public QObject {
    Q_OBJECT

private slots:
    // Each case: code behind a header that ends at 0x0E, the offsets a path
    // must reach, those it must not, and the share of bytes that are code.
    void paths_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QList<int>>("reached");
        QTest::addColumn<QList<int>>("notReached");
        QTest::addColumn<double>("coverage");

        QTest::newRow("branch around a data block")
            << hex("86 9F"     // 000E  LDA #$9F
                   "20 03"     // 0010  BRA $0015
                   "BD F1 8B"  // 0012  data that reads as JSR $F18B
                   "BD F1 8B"  // 0015  JSR $F18B
                   "39")       // 0018  RTS
            << QList<int>{0x0E, 0x10, 0x15, 0x18} << QList<int>{0x12, 0x13, 0x14} << 8.0 / 11;

        QTest::newRow("JSR into the image and back")
            << hex("BD 00 16"   // 000E  JSR $0016
                   "B7 D0 02"   // 0011  STA $D002
                   "20 FE"      // 0014  BRA $0014
                   "86 9F"      // 0016  LDA #$9F
                   "39"         // 0018  RTS
                   "BD F1 8B")  // 0019  data
            << QList<int>{0x0E, 0x11, 0x14, 0x16, 0x18} << QList<int>{0x19} << 11.0 / 14;

        QTest::newRow("jump table through JMP [,X]")
            << hex("8E 00 13"     // 000E  LDX #$0013
                   "6E 94"        // 0011  JMP [,X]
                   "00 17 00 18"  // 0013  FDB $0017,$0018
                   "39"           // 0017  RTS
                   "39")          // 0018  RTS
            << QList<int>{0x0E, 0x11} << QList<int>{0x13, 0x17, 0x18} << 5.0 / 11;

        QTest::newRow("runs off the end") << hex("86 01"   // 000E  LDA #$01
                                                 "8B 01"   // 0010  ADDA #$01
                                                 "B7 D0")  // 0012  STA $D0.. cut off
                                          << QList<int>{0x0E, 0x10} << QList<int>{0x12} << 4.0 / 6;

        QTest::newRow("conditional branch: both ways") << hex("27 01"  // 000E  BEQ $0011
                                                              "39"     // 0010  RTS
                                                              "39")    // 0011  RTS
                                                       << QList<int>{0x0E, 0x10, 0x11} << QList<int>{} << 1.0;

        QTest::newRow("branch off the image ends that way only")
            << hex("26 7F"  // 000E  BNE $008F
                   "39")    // 0010  RTS
            << QList<int>{0x0E, 0x10} << QList<int>{} << 1.0;

        QTest::newRow("BRN only falls through")
            << hex("21 02"  // 000E  BRN $0012
                   "39"     // 0010  RTS
                   "12"     // 0011
                   "39")    // 0012
            << QList<int>{0x0E, 0x10} << QList<int>{0x11, 0x12} << 3.0 / 5;

        QTest::newRow("LBRA, no fall-through") << hex("16 00 01"  // 000E  LBRA $0012
                                                      "39"        // 0011
                                                      "39")       // 0012  RTS
                                               << QList<int>{0x0E, 0x12} << QList<int>{0x11} << 4.0 / 5;

        QTest::newRow("JSR and JMP into the system ROM")
            << hex("BD F1 92"  // 000E  JSR $F192: returns
                   "7E F1 92"  // 0011  JMP $F192: ends
                   "39")       // 0014
            << QList<int>{0x0E, 0x11} << QList<int>{0x14} << 6.0 / 7;

        QTest::newRow("JSR past the image end returns") << hex("BD 40 00"  // 000E  JSR $4000
                                                               "39")       // 0011  RTS
                                                        << QList<int>{0x0E, 0x11} << QList<int>{} << 1.0;

        QTest::newRow("JSR and JMP through an index register")
            << hex("AD 84"  // 000E  JSR ,X: falls through
                   "6E 84"  // 0010  JMP ,X: ends
                   "39")    // 0012
            << QList<int>{0x0E, 0x10} << QList<int>{0x12} << 4.0 / 5;

        QTest::newRow("JSR and JMP through the direct page")
            << hex("9D 20"  // 000E  JSR <$20
                   "0E 20"  // 0010  JMP <$20
                   "39")    // 0012
            << QList<int>{0x0E, 0x10} << QList<int>{0x12} << 4.0 / 5;

        QTest::newRow("JSR through an indirect address")
            << hex("AD 9F 00 14"  // 000E  JSR [$0014]
                   "39"           // 0012  RTS
                   "12"           // 0013
                   "00 13")       // 0014  FDB $0013: not followed
            << QList<int>{0x0E, 0x12} << QList<int>{0x13} << 5.0 / 8;

        QTest::newRow("JMP n,PCR is followed") << hex("6E 8C 01"  // 000E  JMP $0012,PCR
                                                      "12"        // 0011
                                                      "39")       // 0012  RTS
                                               << QList<int>{0x0E, 0x12} << QList<int>{0x11} << 4.0 / 5;

        QTest::newRow("JSR n,PCR is followed and returns")
            << hex("AD 8D 00 01"  // 000E  JSR $0013,PCR
                   "39"           // 0012  RTS
                   "39")          // 0013  RTS
            << QList<int>{0x0E, 0x12, 0x13} << QList<int>{} << 1.0;

        QTest::newRow("undefined opcode ends, is not code")
            << hex("86 01"  // 000E  LDA #$01
                   "01"     // 0010  undefined
                   "39")    // 0011
            << QList<int>{0x0E} << QList<int>{0x10, 0x11} << 2.0 / 4;

        QTest::newRow("undefined postbyte ends") << hex("A6 87"  // 000E  LDA with an undefined postbyte
                                                        "39")    // 0010
                                                 << QList<int>{} << QList<int>{0x0E, 0x10} << 0.0;

        QTest::newRow("branch into the middle of an instruction")
            << hex("86 39"  // 000E  LDA #$39
                   "27 FD"  // 0010  BEQ $000F: the operand, an RTS
                   "39")    // 0012  RTS
            << QList<int>{0x0E, 0x0F, 0x10, 0x12} << QList<int>{} << 1.0;

        QTest::newRow("branch into the header is not followed")
            << hex("20 F0")  // 000E  BRA $0000
            << QList<int>{0x0E} << QList<int>{0x00, 0x0D} << 1.0;

        QTest::newRow("a loop ends the walk") << hex("20 FE"  // 000E  BRA $000E
                                                     "39")    // 0010
                                              << QList<int>{0x0E} << QList<int>{0x10} << 2.0 / 3;
    }

    void paths() {
        QFETCH(QByteArray, code);
        QFETCH(QList<int>, reached);
        QFETCH(QList<int>, notReached);
        QFETCH(double, coverage);
        const CodeWalk result = walk(toImage(cartridge(code)));
        for (int offset : reached)
            QVERIFY2(result.reached(offset), qPrintable(QString::number(offset, 16)));
        for (int offset : notReached)
            QVERIFY2(!result.reached(offset), qPrintable(QString::number(offset, 16)));
        QCOMPARE(result.coverage(), coverage);
    }

    // Every instruction that ends a path: the byte behind it is not reached.
    void pathEnders_data() {
        QTest::addColumn<QByteArray>("ender");
        // clang-format off
        QTest::newRow("RTS")       << hex("39");
        QTest::newRow("RTI")       << hex("3B");
        QTest::newRow("SWI")       << hex("3F");
        QTest::newRow("SWI2")      << hex("10 3F");
        QTest::newRow("SWI3")      << hex("11 3F");
        QTest::newRow("PULS PC")   << hex("35 80");
        QTest::newRow("PULU A,PC") << hex("37 82");
        QTest::newRow("TFR X,PC")  << hex("1F 15");
        QTest::newRow("EXG X,PC")  << hex("1E 15");
        QTest::newRow("EXG PC,U")  << hex("1E 53");
        // clang-format on
    }

    void pathEnders() {
        QFETCH(QByteArray, ender);
        const CodeWalk result = walk(toImage(cartridge(ender + hex("12 39"))));
        QVERIFY(result.reached(kHeaderEnd));
        QVERIFY(!result.reached(kHeaderEnd + int(ender.size())));
        QVERIFY(result.isCode(kHeaderEnd + int(ender.size()) - 1));
        QVERIFY(!result.isCode(kHeaderEnd + int(ender.size())));
    }

    // Bytes of an instruction are code; reached is only its first byte.
    void codeBytesAndStarts() {
        const CodeWalk result = walk(toImage(cartridge(hex("B7 D0 02 39 01"))));
        QVERIFY(result.reached(0x0E));
        QVERIFY(!result.reached(0x0F));
        QVERIFY(result.isCode(0x0F) && result.isCode(0x10) && result.isCode(0x11));
        QVERIFY(!result.isCode(0x12));
        QVERIFY(!result.undefinedOpcode(0x12));  // behind the RTS: never met
        QVERIFY(!result.reached(-1) && !result.reached(0x13) && !result.isCode(1000));
    }

    void undefinedOpcodeOnAPathIsRecorded() {
        const CodeWalk result = walk(toImage(cartridge(hex("12 87 39"))));
        QVERIFY(result.undefinedOpcode(0x0F));
        QVERIFY(!result.isCode(0x0F));
        QVERIFY(!result.reached(0x10));
    }

    // Appended routines are entered by the caller; entries outside the game
    // code are ignored.
    void extraEntries() {
        const romfix::Image image =
            toImage(cartridge(hex("39"      // 000E  RTS
                                  "86 01"   // 000F  LDA #$01: only through an extra entry
                                  "39")));  // 0011  RTS
        QVERIFY(!walk(image).reached(0x0F));
        const CodeWalk result = walk(image, {0x0F, -5, 0x0005, 0x9999});
        QVERIFY(result.reached(0x0F));
        QVERIFY(result.reached(0x11));
        QVERIFY(!result.reached(0x0005));
        QCOMPARE(result.coverage(), 1.0);
    }

    void emptyAndOddImages() {
        const romfix::Image headerOnly = toImage(cartridge({}));
        QCOMPARE(walk(headerOnly).coverage(), 0.0);
        QCOMPARE(walkCode({}, 14).coverage(), 0.0);
        QCOMPARE(walkCode(headerOnly, 100).coverage(), 0.0);
        const CodeWalk negative = walkCode(headerOnly, -3);
        QVERIFY(!negative.reached(0));
    }

    // A long chain of calls and branches, deeper than any call stack: the
    // walk keeps its own list and reaches all of it.
    void deepChain() {
        QByteArray code;
        const int blocks = 5000;
        for (int i = 0; i < blocks; ++i)
            code += hex("26 01 39");  // BNE over the RTS; RTS
        code += hex("39");
        const CodeWalk result = walk(toImage(cartridge(code)));
        QVERIFY(result.reached(kHeaderEnd + 3 * (blocks - 1)));
        QVERIFY(result.reached(kHeaderEnd + 3 * blocks));
        QCOMPARE(result.coverage(), 1.0);
    }
};

QTEST_APPLESS_MAIN(CodeWalkTest)
#include "code_walk_test.moc"
