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

        // X is known: JMP [,X] reads the one word it points at.
        QTest::newRow("jump through JMP [,X] with X known")
            << hex("8E 00 13"     // 000E  LDX #$0013
                   "6E 94"        // 0011  JMP [,X]
                   "00 17 00 18"  // 0013  FDB $0017,$0018
                   "39"           // 0017  RTS
                   "39")          // 0018  RTS
            << QList<int>{0x0E, 0x11, 0x17} << QList<int>{0x13, 0x18} << 6.0 / 11;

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

        QTest::newRow("JSR through an indirect address in the image")
            << hex("AD 9F 00 13"  // 000E  JSR [$0013]
                   "39"           // 0012  RTS
                   "00 15"        // 0013  FDB $0015: followed
                   "39")          // 0015  RTS
            << QList<int>{0x0E, 0x12, 0x15} << QList<int>{0x13} << 6.0 / 8;

        QTest::newRow("JSR through a RAM cell nothing stored into")
            << hex("AD 9F C8 AA"  // 000E  JSR [$C8AA]
                   "39"           // 0012  RTS
                   "39")          // 0013
            << QList<int>{0x0E, 0x12} << QList<int>{0x13} << 5.0 / 6;

        QTest::newRow("RAM vector filled, then called")
            << hex("CC 00 1A"     // 000E  LDD #$001A
                   "FD C8 AA"     // 0011  STD $C8AA
                   "AD 9F C8 AA"  // 0014  JSR [$C8AA]
                   "20 FE"        // 0018  BRA $0018
                   "39")          // 001A  RTS: only through the vector
            << QList<int>{0x0E, 0x11, 0x14, 0x18, 0x1A} << QList<int>{} << 1.0;

        // The call is traced before the store that fills its vector.
        QTest::newRow("RAM vector filled behind the call")
            << hex("AD 9F C8 AA"  // 000E  JSR [$C8AA]
                   "8E 00 1B"     // 0012  LDX #$001B
                   "BF C8 AA"     // 0015  STX $C8AA
                   "20 FE"        // 0018  BRA $0018
                   "12"           // 001A
                   "39")          // 001B  RTS
            << QList<int>{0x0E, 0x12, 0x15, 0x18, 0x1B} << QList<int>{0x1A} << 13.0 / 14;

        QTest::newRow("RAM vector through the direct page")
            << hex("86 C8"     // 000E  LDA #$C8
                   "1F 8B"     // 0010  TFR A,DP
                   "CC 00 1E"  // 0012  LDD #$001E
                   "DD AA"     // 0015  STD <$AA
                   "8E C8 AA"  // 0017  LDX #$C8AA
                   "AD 94"     // 001A  JSR [,X]
                   "20 FE"     // 001C  BRA $001C
                   "39")       // 001E  RTS
            << QList<int>{0x1A, 0x1C, 0x1E} << QList<int>{} << 1.0;

        QTest::newRow("jump table read by PULU PC")
            << hex("CE 00 15"  // 000E  LDU #$0015
                   "37 80"     // 0011  PULU PC: the word at $0015
                   "12 12"     // 0013
                   "00 17"     // 0015  FDB $0017
                   "39")       // 0017  RTS
            << QList<int>{0x0E, 0x11, 0x17} << QList<int>{0x13, 0x15} << 6.0 / 10;

        // Registers pulled from the image are known behind the pull.
        QTest::newRow("PULU loads X and PC")
            << hex("CE 00 15"     // 000E  LDU #$0015
                   "37 90"        // 0011  PULU X,PC
                   "12 12"        // 0013
                   "00 1C 00 19"  // 0015  X = $001C, PC = $0019
                   "6E 84"        // 0019  JMP ,X
                   "12"           // 001B
                   "39")          // 001C  RTS
            << QList<int>{0x11, 0x19, 0x1C} << QList<int>{0x13, 0x15, 0x1B} << 8.0 / 15;

        QTest::newRow("PSHS of a known value, then RTS")
            << hex("8E 00 15"  // 000E  LDX #$0015
                   "34 10"     // 0011  PSHS X
                   "39"        // 0013  RTS: to $0015
                   "12"        // 0014
                   "39")       // 0015  RTS
            << QList<int>{0x0E, 0x11, 0x13, 0x15} << QList<int>{0x14} << 7.0 / 8;

        QTest::newRow("LDX #, then JSR ,X")
            << hex("8E 00 16"  // 000E  LDX #$0016
                   "AD 84"     // 0011  JSR ,X
                   "20 FE"     // 0013  BRA $0013
                   "12"        // 0015
                   "39")       // 0016  RTS
            << QList<int>{0x0E, 0x11, 0x13, 0x16} << QList<int>{0x15} << 8.0 / 9;

        QTest::newRow("LEAX n,PCR, then JMP 2,X")
            << hex("30 8C 02"  // 000E  LEAX $0013,PCR
                   "6E 02"     // 0011  JMP 2,X: $0015
                   "12 12"     // 0013
                   "39")       // 0015  RTS
            << QList<int>{0x0E, 0x11, 0x15} << QList<int>{0x13, 0x14} << 6.0 / 8;

        // One path knows X, the other does not: X is lost at the JMP.
        QTest::newRow("join where X is lost")
            << hex("8E 00 1A"  // 000E  LDX #$001A
                   "27 03"     // 0011  BEQ $0016
                   "AE C4 12"  // 0013  LDX ,U: not known; NOP
                   "6E 84"     // 0016  JMP ,X
                   "12 12"     // 0018
                   "39"        // 001A
                   "39")       // 001B
            << QList<int>{0x0E, 0x11, 0x13, 0x16} << QList<int>{0x1A, 0x1B} << 10.0 / 14;

        // Two paths with different values of X meet at the JMP: both are
        // followed.
        QTest::newRow("join of two known values")
            << hex("8E 00 1A"  // 000E  LDX #$001A
                   "27 03"     // 0011  BEQ $0016
                   "8E 00 1B"  // 0013  LDX #$001B
                   "6E 84"     // 0016  JMP ,X
                   "12 12"     // 0018
                   "39"        // 001A
                   "39")       // 001B
            << QList<int>{0x0E, 0x11, 0x13, 0x16, 0x1A, 0x1B} << QList<int>{0x18} << 12.0 / 14;

        QTest::newRow("join where both agree") << hex("8E 00 1A"  // 000E  LDX #$001A
                                                      "27 03"     // 0011  BEQ $0016
                                                      "8E 00 1A"  // 0013  LDX #$001A
                                                      "6E 84"     // 0016  JMP ,X
                                                      "12 12"     // 0018
                                                      "39")       // 001A
                                               << QList<int>{0x16, 0x1A} << QList<int>{0x18} << 11.0 / 13;

        // Behind a call, nothing is known: the callee may change X.
        QTest::newRow("a call forgets X") << hex("8E 00 19"  // 000E  LDX #$0019
                                                 "BD F1 92"  // 0011  JSR $F192
                                                 "6E 84"     // 0014  JMP ,X
                                                 "12 12 12"  // 0016
                                                 "39")       // 0019
                                          << QList<int>{0x0E, 0x11, 0x14} << QList<int>{0x19} << 8.0 / 12;

        QTest::newRow("an ADDD forgets D")
            << hex("CC 00 17"  // 000E  LDD #$0017
                   "C3 00 01"  // 0011  ADDD #$0001
                   "1F 05"     // 0014  TFR D,PC
                   "12"        // 0016
                   "39")       // 0017
            << QList<int>{0x0E, 0x11, 0x14} << QList<int>{0x16, 0x17} << 8.0 / 10;

        QTest::newRow("TFR PC,X goes on, X known")
            << hex("1F 51"  // 000E  TFR PC,X: X = $0010
                   "6E 03"  // 0010  JMP 3,X: $0013
                   "12"     // 0012
                   "39")    // 0013  RTS
            << QList<int>{0x0E, 0x10, 0x13} << QList<int>{0x12} << 5.0 / 6;

        QTest::newRow("TFR X,PC ends the path, to X")
            << hex("8E 00 14"  // 000E  LDX #$0014
                   "1F 15"     // 0011  TFR X,PC
                   "12"        // 0013
                   "39")       // 0014  RTS
            << QList<int>{0x0E, 0x11, 0x14} << QList<int>{0x13} << 6.0 / 7;

        // DP across calls: the handler is reached only through the RAM cell
        // that STD <$09 fills, so only when DP is known behind the call.
        QTest::newRow("DP kept across a callee that leaves it alone")
            << hex("86 C8"        // 000E  LDA #$C8
                   "1F 8B"        // 0010  TFR A,DP
                   "BD 00 20"     // 0012  JSR $0020
                   "CC 00 22"     // 0015  LDD #$0022
                   "DD 09"        // 0018  STD <$09: $C809
                   "AD 9F C8 09"  // 001A  JSR [$C809]
                   "20 FE"        // 001E  BRA $001E
                   "12"           // 0020  NOP
                   "39"           // 0021  RTS
                   "39")          // 0022  RTS: the handler
            << QList<int>{0x15, 0x18, 0x1A, 0x1E, 0x20, 0x21, 0x22} << QList<int>{} << 1.0;

        QTest::newRow("DP set by a callee")
            << hex("BD 00 1C"     // 000E  JSR $001C
                   "CC 00 21"     // 0011  LDD #$0021
                   "DD 09"        // 0014  STD <$09
                   "AD 9F C8 09"  // 0016  JSR [$C809]
                   "20 FE"        // 001A  BRA $001A
                   "86 C8"        // 001C  LDA #$C8: the callee
                   "1F 8B"        // 001E  TFR A,DP
                   "39"           // 0020  RTS
                   "39")          // 0021  RTS: the handler
            << QList<int>{0x11, 0x14, 0x16, 0x1A, 0x1C, 0x1E, 0x20, 0x21} << QList<int>{} << 1.0;

        // One path through the callee sets DP, the other keeps the caller's
        // unknown DP: behind the call DP is unknown.
        QTest::newRow("DP set on one path of a callee only")
            << hex("BD 00 1C"     // 000E  JSR $001C
                   "CC 00 24"     // 0011  LDD #$0024
                   "DD 09"        // 0014  STD <$09
                   "AD 9F C8 09"  // 0016  JSR [$C809]
                   "20 FE"        // 001A  BRA $001A
                   "27 04"        // 001C  BEQ $0022
                   "86 C8"        // 001E  LDA #$C8
                   "1F 8B"        // 0020  TFR A,DP
                   "39"           // 0022  RTS
                   "12"           // 0023
                   "39")          // 0024  the handler, not reached
            << QList<int>{0x11, 0x16, 0x1C, 0x22} << QList<int>{0x23, 0x24} << 21.0 / 23;

        // The callee jumps to a tail that sets DP.
        QTest::newRow("DP set in a tail the callee jumps to")
            << hex("BD 00 1C"     // 000E  JSR $001C
                   "CC 00 24"     // 0011  LDD #$0024
                   "DD 09"        // 0014  STD <$09
                   "AD 9F C8 09"  // 0016  JSR [$C809]
                   "20 FE"        // 001A  BRA $001A
                   "7E 00 1F"     // 001C  JMP $001F: the callee
                   "86 C8"        // 001F  LDA #$C8
                   "1F 8B"        // 0021  TFR A,DP
                   "39"           // 0023  RTS
                   "39")          // 0024  RTS: the handler
            << QList<int>{0x11, 0x1C, 0x1F, 0x23, 0x24} << QList<int>{} << 1.0;

        // A loop tested at its bottom: the jump into it and the branch back
        // close inside the callee, which keeps DP.
        QTest::newRow("DP kept across a callee that loops")
            << hex("86 C8"        // 000E  LDA #$C8
                   "1F 8B"        // 0010  TFR A,DP
                   "BD 00 20"     // 0012  JSR $0020
                   "CC 00 27"     // 0015  LDD #$0027
                   "DD 09"        // 0018  STD <$09
                   "AD 9F C8 09"  // 001A  JSR [$C809]
                   "20 FE"        // 001E  BRA $001E
                   "20 01"        // 0020  BRA $0023: the callee
                   "12"           // 0022  NOP
                   "5A"           // 0023  DECB
                   "26 FC"        // 0024  BNE $0022
                   "39"           // 0026  RTS
                   "39")          // 0027  RTS: the handler
            << QList<int>{0x15, 0x1A, 0x20, 0x22, 0x23, 0x24, 0x26, 0x27} << QList<int>{} << 1.0;

        QTest::newRow("DP from a system ROM routine that sets it to $C8")
            << hex("BD F1 AF"     // 000E  JSR $F1AF
                   "CC 00 1C"     // 0011  LDD #$001C
                   "DD 09"        // 0014  STD <$09
                   "AD 9F C8 09"  // 0016  JSR [$C809]
                   "20 FE"        // 001A  BRA $001A
                   "39")          // 001C  RTS: the handler
            << QList<int>{0x11, 0x14, 0x16, 0x1A, 0x1C} << QList<int>{} << 1.0;

        // $F192 points DP at the I/O registers: STD <$09 no longer fills
        // $C809, so keeping the caller's $C8 would list data as code.
        QTest::newRow("DP from a system ROM routine that sets it to $D0")
            << hex("86 C8"        // 000E  LDA #$C8
                   "1F 8B"        // 0010  TFR A,DP
                   "BD F1 92"     // 0012  JSR $F192
                   "CC 00 22"     // 0015  LDD #$0022
                   "DD 09"        // 0018  STD <$09: $D009
                   "AD 9F C8 09"  // 001A  JSR [$C809]
                   "20 FE"        // 001E  BRA $001E
                   "12 12"        // 0020
                   "86 05 39")    // 0022  not reached
            << QList<int>{0x15, 0x18, 0x1A, 0x1E} << QList<int>{0x22, 0x24} << 18.0 / 23;

        QTest::newRow("DP kept across another system ROM routine")
            << hex("86 C8"        // 000E  LDA #$C8
                   "1F 8B"        // 0010  TFR A,DP
                   "BD F2 AB"     // 0012  JSR $F2AB
                   "CC 00 20"     // 0015  LDD #$0020
                   "DD 09"        // 0018  STD <$09
                   "AD 9F C8 09"  // 001A  JSR [$C809]
                   "20 FE"        // 001E  BRA $001E
                   "39")          // 0020  RTS: the handler
            << QList<int>{0x15, 0x1A, 0x20} << QList<int>{} << 1.0;

        QTest::newRow("a table entry stored to RAM and called through it")
            << hex("8E 00 1C"     // 000E  LDX #$001C
                   "AE 86"        // 0011  LDX A,X: an entry of the table at $001C
                   "BF C8 83"     // 0013  STX $C883
                   "AD 9F C8 83"  // 0016  JSR [$C883]
                   "20 FE"        // 001A  BRA $001A
                   "00 20 00 21"  // 001C  FDB $0020,$0021
                   "39"           // 0020  RTS
                   "39")          // 0021  RTS
            << QList<int>{0x13, 0x16, 0x1A, 0x20, 0x21} << QList<int>{0x1C, 0x1E} << 16.0 / 20;

        // The stored word is the routine itself, not a table: its first
        // instruction read as a word would name the data at $0021.
        QTest::newRow("a known word stored to RAM is called, not read as a table")
            << hex("8E 00 1B"     // 000E  LDX #$001B
                   "BF C8 83"     // 0011  STX $C883
                   "AD 9F C8 83"  // 0014  JSR [$C883]
                   "20 FE"        // 0018  BRA $0018
                   "12"           // 001A
                   "00 21"        // 001B  NEG <$21
                   "39"           // 001D  RTS
                   "12 12 12"     // 001E
                   "86 05 39")    // 0021  data that decodes
            << QList<int>{0x14, 0x18, 0x1B, 0x1D} << QList<int>{0x1A, 0x21} << 15.0 / 22;

        // One path holds an entry of the table, the other a known word: the
        // table entry stays at the join.
        QTest::newRow("a known value meeting a table entry stays a table entry")
            << hex("8E 00 1E"     // 000E  LDX #$001E
                   "27 02"        // 0011  BEQ $0015
                   "AE 86"        // 0013  LDX A,X
                   "BF C8 83"     // 0015  STX $C883
                   "AD 9F C8 83"  // 0018  JSR [$C883]
                   "20 FE"        // 001C  BRA $001C
                   "00 22 00 23"  // 001E  FDB $0022,$0023
                   "39"           // 0022  RTS
                   "39")          // 0023  RTS
            << QList<int>{0x15, 0x18, 0x22, 0x23} << QList<int>{0x1E, 0x20} << 18.0 / 22;

        // The dispatch pulls the registers and PC of the record whose address
        // a RAM cell holds.
        QTest::newRow("a record pulled from the address in a RAM cell")
            << hex("CC 00 1A"           // 000E  LDD #$001A
                   "FD C8 00"           // 0011  STD $C800
                   "FE C8 00"           // 0014  LDU $C800
                   "37 96"              // 0017  PULU A,B,X,PC
                   "12"                 // 0019
                   "01 02 00 22 00 20"  // 001A  A, B, X = $0022, PC = $0020
                   "6E 84"              // 0020  JMP ,X
                   "39")                // 0022  RTS
            << QList<int>{0x14, 0x17, 0x20, 0x22} << QList<int>{0x19, 0x1A, 0x1C} << 14.0 / 21;

        // The handler switches the state to the second record; the records
        // read as code would be NEG instructions.
        QTest::newRow("a handler switches the state record")
            << hex("CC 00 1A"  // 000E  LDD #$001A
                   "FD C8 00"  // 0011  STD $C800
                   "FE C8 00"  // 0014  LDU $C800
                   "37 80"     // 0017  PULU PC
                   "12"        // 0019
                   "00 1E"     // 001A  the first record: PC = $001E
                   "00 27"     // 001C  the second: PC = $0027
                   "CE 00 1C"  // 001E  LDU #$001C
                   "FF C8 00"  // 0021  STU $C800
                   "7E 00 14"  // 0024  JMP $0014
                   "39")       // 0027  RTS
            << QList<int>{0x17, 0x1E, 0x21, 0x24, 0x27} << QList<int>{0x19, 0x1A, 0x1C} << 21.0 / 26;

        QTest::newRow("an immediate stored into an object field, pulled as PC")
            << hex("8E C8 0D"           // 000E  LDX #$C80D
                   "CC 00 1C"           // 0011  LDD #$001C
                   "ED 04"              // 0014  STD 4,X: $C811
                   "FE C8 11"           // 0016  LDU $C811
                   "37 96"              // 0019  PULU A,B,X,PC
                   "12"                 // 001B
                   "00 00 00 00 00 22"  // 001C  PC = $0022
                   "39")                // 0022  RTS
            << QList<int>{0x16, 0x19, 0x22} << QList<int>{0x1B, 0x1C} << 14.0 / 21;

        QTest::newRow("a constant plus an unknown index, then JMP ,Y")
            << hex("37 20"        // 000E  PULU Y: not known
                   "31 A9 00 18"  // 0010  LEAY $0018,Y
                   "6E A4"        // 0014  JMP ,Y
                   "12 12"        // 0016
                   "86 01"        // 0018  LDA #$01: an unrolled block
                   "86 02"        // 001A  LDA #$02
                   "39")          // 001C  RTS
            << QList<int>{0x14, 0x18, 0x1A, 0x1C} << QList<int>{0x16, 0x17} << 13.0 / 15;

        QTest::newRow("JMP n,Y of an unknown Y into a run of NOPs")
            << hex("6E A9 00 14"  // 000E  JMP $0014,Y
                   "12 12"        // 0012
                   "12 12 12"     // 0014  NOP NOP NOP
                   "39")          // 0017  RTS
            << QList<int>{0x0E, 0x14, 0x15, 0x16, 0x17} << QList<int>{0x12, 0x13} << 8.0 / 10;

        // Only a jump goes to the constant: the array a load indexes stays
        // data.
        QTest::newRow("a load from n,X of an unknown X is not a jump")
            << hex("A6 89 00 14"  // 000E  LDA $0014,X
                   "39"           // 0012  RTS
                   "12"           // 0013
                   "86 05 39")    // 0014  data that decodes
            << QList<int>{0x0E, 0x12} << QList<int>{0x13, 0x14, 0x16} << 5.0 / 9;

        QTest::newRow("JMP A,U into a ladder of branches")
            << hex("CE 00 14"  // 000E  LDU #$0014
                   "6E C6"     // 0011  JMP A,U
                   "12"        // 0013
                   "20 05"     // 0014  BRA $001B
                   "20 04"     // 0016  BRA $001C
                   "20 03"     // 0018  BRA $001D
                   "12"        // 001A  behind the ladder
                   "39"        // 001B  RTS
                   "39"        // 001C  RTS
                   "39")       // 001D  RTS
            << QList<int>{0x11, 0x14, 0x16, 0x18, 0x1B, 0x1C, 0x1D} << QList<int>{0x13, 0x1A} << 14.0 / 16;

        QTest::newRow("two known words stored through one join")
            << hex("27 05"        // 000E  BEQ $0015
                   "CC 00 22"     // 0010  LDD #$0022
                   "20 03"        // 0013  BRA $0018
                   "CC 00 23"     // 0015  LDD #$0023
                   "FD C9 04"     // 0018  STD $C904
                   "AD 9F C9 04"  // 001B  JSR [$C904]
                   "20 FE"        // 001F  BRA $001F
                   "12"           // 0021
                   "39"           // 0022  RTS
                   "39")          // 0023  RTS
            << QList<int>{0x10, 0x15, 0x18, 0x1B, 0x22, 0x23} << QList<int>{0x21} << 21.0 / 22;

        // Each caller points U at its own list of (y, x, handler).
        QTest::newRow("a display list whose U differs by caller")
            << hex("CE 00 2A"           // 000E  LDU #$002A
                   "BD 00 20"           // 0011  JSR $0020
                   "CE 00 2E"           // 0014  LDU #$002E
                   "BD 00 20"           // 0017  JSR $0020
                   "20 FE"              // 001A  BRA $001A
                   "12 12 12 12"        // 001C
                   "37 86"              // 0020  PULU A,B,PC
                   "12 12 12 12 12 12"  // 0022
                   "39"                 // 0028  RTS
                   "39"                 // 0029  RTS
                   "01 02 00 28"        // 002A  y, x, handler $0028
                   "03 04 00 29")       // 002E  y, x, handler $0029
            << QList<int>{0x14, 0x17, 0x20, 0x28, 0x29} << QList<int>{0x1C, 0x22, 0x2A, 0x2E} << 18.0 / 36;

        QTest::newRow("joins of three paths keep three values")
            << hex("8E 00 20"   // 000E  LDX #$0020
                   "27 08"      // 0011  BEQ $001B
                   "8E 00 21"   // 0013  LDX #$0021
                   "26 03"      // 0016  BNE $001B
                   "8E 00 22"   // 0018  LDX #$0022
                   "6E 84"      // 001B  JMP ,X
                   "12 12 12"   // 001D
                   "39 39 39")  // 0020  RTS RTS RTS
            << QList<int>{0x1B, 0x20, 0x21, 0x22} << QList<int>{0x1D} << 18.0 / 21;

        QTest::newRow(",X+ then JMP ,X") << hex("8E 00 15"  // 000E  LDX #$0015
                                                "A6 80"     // 0011  LDA ,X+
                                                "6E 84"     // 0013  JMP ,X: $0016
                                                "12"        // 0015
                                                "39")       // 0016  RTS
                                         << QList<int>{0x13, 0x16} << QList<int>{0x15} << 8.0 / 9;

        QTest::newRow(",X++ then JMP ,X") << hex("8E 00 15"  // 000E  LDX #$0015
                                                 "EC 81"     // 0011  LDD ,X++
                                                 "6E 84"     // 0013  JMP ,X: $0017
                                                 "12 12"     // 0015
                                                 "39")       // 0017  RTS
                                          << QList<int>{0x13, 0x17} << QList<int>{0x15, 0x16} << 8.0 / 10;

        // A is signed: $FE steps back two bytes from X.
        QTest::newRow("A,X with a negative A")
            << hex("8E 00 1A"  // 000E  LDX #$001A
                   "86 FE"     // 0011  LDA #$FE
                   "6E 86"     // 0013  JMP A,X: $0018
                   "12 12 12"  // 0015
                   "39"        // 0018  RTS
                   "12"        // 0019
                   "39")       // 001A  X itself
            << QList<int>{0x13, 0x18} << QList<int>{0x15, 0x1A} << 8.0 / 13;

        // The word on top is CC and A, not D: RTS goes where the walk does
        // not know.
        QTest::newRow("PSHS CC,A,B then RTS") << hex("CC 00 15"  // 000E  LDD #$0015
                                                     "34 07"     // 0011  PSHS CC,A,B
                                                     "39"        // 0013  RTS
                                                     "12"        // 0014
                                                     "39")       // 0015
                                              << QList<int>{0x11, 0x13} << QList<int>{0x14, 0x15} << 6.0 / 8;

        // X is on top of the stack, PC below Y: the pulled PC is not X.
        QTest::newRow("PSHS X,Y then PULS X,Y,PC with X at data")
            << hex("8E 00 16"   // 000E  LDX #$0016
                   "34 30"      // 0011  PSHS X,Y
                   "35 B0"      // 0013  PULS X,Y,PC
                   "12"         // 0015
                   "86 05 39")  // 0016  data that decodes
            << QList<int>{0x11, 0x13} << QList<int>{0x15, 0x16} << 7.0 / 11;

        // The second entry's code has an undefined opcode behind its first
        // instruction: the table ends there.
        QTest::newRow("a table ends at an entry whose second instruction is undefined")
            << hex("8E 00 16"  // 000E  LDX #$0016
                   "AD 96"     // 0011  JSR [A,X]
                   "20 FE"     // 0013  BRA $0013
                   "12"        // 0015
                   "00 1C"     // 0016  FDB $001C
                   "00 1D"     // 0018  FDB $001D
                   "00 1F"     // 001A  FDB $001F: not read
                   "39"        // 001C  RTS
                   "12 01"     // 001D  NOP, then an undefined opcode
                   "39")       // 001F  RTS
            << QList<int>{0x13, 0x1C} << QList<int>{0x1D, 0x1F} << 8.0 / 18;

        // The mask and the shift bound B to 0-6: four words, of which $0000
        // and the one naming traced code are passed over; the word behind
        // the fourth names data and is not read.
        QTest::newRow("a table bounded by a mask, $0000 passed over")
            << hex("C4 03"      // 000E  ANDB #$03
                   "58"         // 0010  ASLB
                   "8E 00 19"   // 0011  LDX #$0019
                   "AD 95"      // 0014  JSR [B,X]
                   "20 FE"      // 0016  BRA $0016
                   "12"         // 0018
                   "00 00"      // 0019  FDB $0000
                   "00 16"      // 001B  FDB $0016: traced code
                   "00 23"      // 001D  FDB $0023
                   "00 24"      // 001F  FDB $0024
                   "00 25"      // 0021  past the bound
                   "39"         // 0023  RTS
                   "39"         // 0024  RTS
                   "86 05 39")  // 0025  data that decodes
            << QList<int>{0x14, 0x16, 0x23, 0x24} << QList<int>{0x19, 0x21, 0x25} << 12.0 / 26;

        // CMPB #2 and LBHI leave B at most 2 on the path that goes on; the
        // shift makes it 4: three words.
        QTest::newRow("a table bounded by a compare")
            << hex("C1 02"        // 000E  CMPB #$02
                   "10 22 00 10"  // 0010  LBHI $0024
                   "58"           // 0014  ASLB
                   "8E 00 1C"     // 0015  LDX #$001C
                   "AD 95"        // 0018  JSR [B,X]
                   "20 FE"        // 001A  BRA $001A
                   "00 00"        // 001C  FDB $0000
                   "00 24"        // 001E  FDB $0024
                   "00 25"        // 0020  FDB $0025
                   "00 26"        // 0022  past the bound
                   "39"           // 0024  RTS
                   "39"           // 0025  RTS
                   "86 05 39")    // 0026  data that decodes
            << QList<int>{0x14, 0x18, 0x24, 0x25} << QList<int>{0x1C, 0x22, 0x26} << 16.0 / 27;

        // The index is worked out into X; the 16-bit offset is the table.
        QTest::newRow("the offset as the table: JMP [n,X]")
            << hex("4F"           // 000E  CLRA
                   "58"           // 000F  ASLB
                   "49"           // 0010  ROLA
                   "1F 01"        // 0011  TFR D,X
                   "6E 99 00 19"  // 0013  JMP [$0019,X]
                   "12 12"        // 0017
                   "00 1F"        // 0019  FDB $001F
                   "00 20"        // 001B  FDB $0020
                   "01 02"        // 001D  $0102: outside the image, the table ends
                   "39"           // 001F  RTS
                   "39")          // 0020  RTS
            << QList<int>{0x13, 0x1F, 0x20} << QList<int>{0x17, 0x19, 0x1D} << 11.0 / 19;

        // Records of four bytes, their first word naming a cell that names
        // the handler. Read one level down, the cells (NEG <$2A ...) would be
        // listed; read in steps of two, the records' second words name data
        // at $003B that decodes.
        QTest::newRow("a table entry read through once more, stored and called")
            << hex("C6 04"        // 000E  LDB #4
                   "3D"           // 0010  MUL
                   "8E 00 23"     // 0011  LDX #$0023
                   "AE 8B"        // 0014  LDX D,X
                   "10 AE 84"     // 0016  LDY ,X
                   "10 BF C8 85"  // 0019  STY $C885
                   "AD 9F C8 85"  // 001D  JSR [$C885]
                   "20 FE"        // 0021  BRA $0021
                   "00 2B 00 31"  // 0023  FDB $002B,$0031
                   "00 2D 00 31"  // 0027  FDB $002D,$0031
                   "00 35"        // 002B  FDB $0035
                   "00 38"        // 002D  FDB $0038
                   "00 00"        // 002F
                   "00 3B"        // 0031  FDB $003B
                   "12 12"        // 0033
                   "86 01 39"     // 0035  LDA #1; RTS
                   "86 02 39"     // 0038  LDA #2; RTS
                   "86 05 39")    // 003B  data that decodes
            << QList<int>{0x19, 0x1D, 0x21, 0x35, 0x38} << QList<int>{0x23, 0x2B, 0x2D, 0x31, 0x3B}
            << 27.0 / 48;

        // Records of a byte and a handler word, the index worked out where
        // the walk cannot follow it. Read in steps of two from U, the first
        // word is $0100, where data decodes.
        QTest::newRow("records of three bytes: LDA B,U; INCB; JSR [B,U]")
            << hex("58"                                // 000E  ASLB
                   "DB 68"                             // 000F  ADDB <$68
                   "CE 00 1B"                          // 0011  LDU #$001B
                   "A6 C5"                             // 0014  LDA B,U
                   "5C"                                // 0016  INCB
                   "AD D5"                             // 0017  JSR [B,U]
                   "20 FE"                             // 0019  BRA $0019
                   "01 00 27"                          // 001B  FCB 1; FDB $0027
                   "01 00 2A"                          // 001E  FCB 1; FDB $002A
                   "01 00 2D"                          // 0021  FCB 1; FDB $002D
                   "00 00 00"                          // 0024  the end
                   "86 01 39"                          // 0027  LDA #1; RTS
                   "86 02 39"                          // 002A  LDA #2; RTS
                   "86 03 39")                         // 002D  LDA #3; RTS
                   + QByteArray(0x100 - 0x30, '\x01')  // undefined opcodes
                   + hex("86 05 39")                   // 0100  data that decodes
            << QList<int>{0x17, 0x19, 0x27, 0x2A, 0x2D} << QList<int>{0x1B, 0x1C, 0x1F, 0x100} << 22.0 / 245;

        // Records of six bytes, a handler word first. Read in steps of two,
        // the other words name data at $0030 that decodes.
        QTest::newRow("records of six bytes: MUL; LEAX D,X; JMP [,X]")
            << hex("86 06"              // 000E  LDA #6
                   "3D"                 // 0010  MUL
                   "8E 00 18"           // 0011  LDX #$0018
                   "30 8B"              // 0014  LEAX D,X
                   "6E 94"              // 0016  JMP [,X]
                   "00 2A 00 30 00 30"  // 0018  FDB $002A,$0030,$0030
                   "00 2D 00 30 00 30"  // 001E  FDB $002D,$0030,$0030
                   "00 00 00 00 00 00"  // 0024  the end
                   "86 01 39"           // 002A  LDA #1; RTS
                   "86 02 39"           // 002D  LDA #2; RTS
                   "86 05 39")          // 0030  data that decodes
            << QList<int>{0x14, 0x16, 0x2A, 0x2D} << QList<int>{0x18, 0x1A, 0x30} << 16.0 / 37;

        // The mask bounds B; the entry loaded through it keeps the bound to
        // the jump: the $0000 word is passed over, and the word behind the
        // bound, naming data that decodes, is not read.
        QTest::newRow("a bound carried through LDX B,Y to JMP ,X")
            << hex("C4 03"        // 000E  ANDB #3
                   "58"           // 0010  ASLB
                   "10 8E 00 1B"  // 0011  LDY #$001B
                   "AE A5"        // 0015  LDX B,Y
                   "6E 84"        // 0017  JMP ,X
                   "12 12"        // 0019
                   "00 25"        // 001B  FDB $0025
                   "00 00"        // 001D  FDB $0000
                   "00 28"        // 001F  FDB $0028
                   "00 2B"        // 0021  FDB $002B
                   "00 2E"        // 0023  FDB $002E: past the bound
                   "86 01 39"     // 0025  LDA #1; RTS
                   "86 02 39"     // 0028  LDA #2; RTS
                   "86 03 39"     // 002B  LDA #3; RTS
                   "86 05 39")    // 002E  data that decodes
            << QList<int>{0x17, 0x25, 0x28, 0x2B} << QList<int>{0x19, 0x1B, 0x1D, 0x23, 0x2E} << 20.0 / 35;

        // A callback in a parameter record: the callee copies the record's
        // word to a stack slot and calls it later, S moved in between.
        QTest::newRow("a callback kept in a stack slot: STD 2,S; PSHS X; LDX 4,S; JSR ,X")
            << hex("8E 00 27"   // 000E  LDX #$0027: the record
                   "BD 00 16"   // 0011  JSR $0016
                   "20 FE"      // 0014  BRA $0014
                   "32 7C"      // 0016  LEAS -4,S
                   "EC 01"      // 0018  LDD 1,X
                   "ED 62"      // 001A  STD 2,S
                   "34 10"      // 001C  PSHS X
                   "AE 64"      // 001E  LDX 4,S: the slot STD 2,S wrote
                   "AD 84"      // 0020  JSR ,X
                   "35 10"      // 0022  PULS X
                   "32 64"      // 0024  LEAS 4,S
                   "39"         // 0026  RTS
                   "12 00 2A"   // 0027  the record: a byte, the callback
                   "86 01 39")  // 002A  LDA #1; RTS
            << QList<int>{0x20, 0x22, 0x2A, 0x2C} << QList<int>{0x27, 0x28} << 28.0 / 31;

        // The slot is written again before the call, by a value not known or
        // through a pointer that may point into the stack: the word first
        // stored there, naming data that decodes, is not called.
        QTest::newRow("a stack slot written over by a value not known")
            << hex("8E 00 25"   // 000E  LDX #$0025
                   "BD 00 16"   // 0011  JSR $0016
                   "20 FE"      // 0014  BRA $0014
                   "32 7C"      // 0016  LEAS -4,S
                   "EC 01"      // 0018  LDD 1,X
                   "ED 62"      // 001A  STD 2,S
                   "EF 62"      // 001C  STU 2,S
                   "AE 62"      // 001E  LDX 2,S
                   "AD 84"      // 0020  JSR ,X
                   "32 64"      // 0022  LEAS 4,S
                   "39"         // 0024  RTS
                   "12 00 28"   // 0025  the record
                   "86 05 39")  // 0028  data that decodes
            << QList<int>{0x1C, 0x20, 0x24} << QList<int>{0x25, 0x28} << 23.0 / 29;
        QTest::newRow("a stack slot maybe written through a pointer not known")
            << hex("8E 00 25"   // 000E  LDX #$0025
                   "BD 00 16"   // 0011  JSR $0016
                   "20 FE"      // 0014  BRA $0014
                   "32 7C"      // 0016  LEAS -4,S
                   "EC 01"      // 0018  LDD 1,X
                   "ED 62"      // 001A  STD 2,S
                   "ED A4"      // 001C  STD ,Y
                   "AE 62"      // 001E  LDX 2,S
                   "AD 84"      // 0020  JSR ,X
                   "32 64"      // 0022  LEAS 4,S
                   "39"         // 0024  RTS
                   "12 00 28"   // 0025  the record
                   "86 05 39")  // 0028  data that decodes
            << QList<int>{0x1C, 0x20, 0x24} << QList<int>{0x25, 0x28} << 23.0 / 29;

        // Without a bound a $0000 word ends the table: reading on would list
        // the data the next words name.
        QTest::newRow("an unbounded table ends at $0000")
            << hex("8E 00 16"   // 000E  LDX #$0016
                   "AD 95"      // 0011  JSR [B,X]
                   "20 FE"      // 0013  BRA $0013
                   "12"         // 0015
                   "00 00"      // 0016  FDB $0000
                   "00 1A"      // 0018  FDB $001A: not read
                   "86 05 39")  // 001A  data that decodes
            << QList<int>{0x11, 0x13} << QList<int>{0x16, 0x18, 0x1A} << 7.0 / 15;

        QTest::newRow("jump table, index unknown: JSR [A,X]")
            << hex("8E 00 16"  // 000E  LDX #$0016
                   "AD 96"     // 0011  JSR [A,X]
                   "20 FE"     // 0013  BRA $0013
                   "12"        // 0015
                   "00 1B"     // 0016  FDB $001B
                   "00 1C"     // 0018  FDB $001C
                   "12 39"     // 001A  $1239: past the image end, the table ends
                   "39")       // 001C  RTS
            << QList<int>{0x0E, 0x11, 0x13, 0x1B, 0x1C} << QList<int>{0x15, 0x16, 0x18, 0x1A} << 9.0 / 15;

        // The subroutine is called with X, Y and B that change one at a
        // time from caller to caller: each join at its LDU loses one more,
        // but U, set right there, stays known at the JSR.
        QTest::newRow("joins of four calls keep what they agree on")
            << hex("8E 00 01"     // 000E  LDX #$0001
                   "10 8E 00 01"  // 0011  LDY #$0001
                   "C6 01"        // 0015  LDB #$01
                   "BD 00 40"     // 0017  JSR $0040
                   "8E 00 02"     // 001A  LDX #$0002
                   "10 8E 00 01"  // 001D  LDY #$0001
                   "C6 01"        // 0021  LDB #$01
                   "BD 00 40"     // 0023  JSR $0040
                   "8E 00 02"     // 0026  LDX #$0002
                   "10 8E 00 02"  // 0029  LDY #$0002
                   "C6 01"        // 002D  LDB #$01
                   "BD 00 40"     // 002F  JSR $0040
                   "8E 00 02"     // 0032  LDX #$0002
                   "10 8E 00 02"  // 0035  LDY #$0002
                   "C6 02"        // 0039  LDB #$02
                   "BD 00 40"     // 003B  JSR $0040
                   "20 FE"        // 003E  BRA $003E
                   "CE 00 46"     // 0040  LDU #$0046
                   "AD D6"        // 0043  JSR [A,U]
                   "39"           // 0045  RTS
                   "00 4A 00 4B"  // 0046  FDB $004A,$004B
                   "39"           // 004A  RTS
                   "39")          // 004B  RTS
            << QList<int>{0x3B, 0x40, 0x43, 0x45, 0x4A, 0x4B} << QList<int>{0x46, 0x48} << 58.0 / 62;

        // The first entry's code starts right behind the table; read as
        // table words, its NEG <$1E would name the data at $001E.
        QTest::newRow("a table ends at an entry found already")
            << hex("8E 00 16"         // 000E  LDX #$0016
                   "AD 96"            // 0011  JSR [A,X]
                   "20 FE"            // 0013  BRA $0013
                   "12"               // 0015
                   "00 1A 00 1D"      // 0016  FDB $001A,$001D
                   "00 1E"            // 001A  NEG <$1E
                   "39"               // 001C  RTS
                   "39"               // 001D  RTS
                   "86 05 8B 03 39")  // 001E  data that decodes
            << QList<int>{0x0E, 0x11, 0x13, 0x1A, 0x1C, 0x1D}
            << QList<int>{0x15, 0x16, 0x18, 0x1E, 0x20, 0x22} << 11.0 / 21;

        QTest::newRow("jump table through LDX A,X and JMP ,X")
            << hex("8E 00 15"  // 000E  LDX #$0015
                   "AE 86"     // 0011  LDX A,X
                   "6E 84"     // 0013  JMP ,X
                   "00 19"     // 0015  FDB $0019
                   "00 1A"     // 0017  FDB $001A
                   "39"        // 0019  RTS; the word here is traced code: the table ends
                   "39")       // 001A  RTS
            << QList<int>{0x0E, 0x11, 0x13, 0x19, 0x1A} << QList<int>{0x15, 0x17} << 9.0 / 13;

        QTest::newRow("targets in the header or on an undefined opcode are kept out")
            << hex("8E 00 05"  // 000E  LDX #$0005: in the header
                   "AD 84"     // 0011  JSR ,X
                   "8E 00 1A"  // 0013  LDX #$001A
                   "AD 84"     // 0016  JSR ,X: an undefined opcode there
                   "20 FE"     // 0018  BRA $0018
                   "01 39")    // 001A
            << QList<int>{0x0E, 0x11, 0x13, 0x16, 0x18} << QList<int>{0x05, 0x1A, 0x1B} << 12.0 / 14;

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

    // The words read as a table are marked; the one past its end is not.
    void tableEntriesAreMarked() {
        const CodeWalk result = walk(toImage(cartridge(hex("8E 00 16 AD 96 20 FE 12 00 1B 00 1C 12 39 39"))));
        QVERIFY(result.tableEntry(0x16) && result.tableEntry(0x18));
        QVERIFY(!result.tableEntry(0x17) && !result.tableEntry(0x1A));
        QVERIFY(result.rejectedEntries().empty());
    }

    // A table entry inside an instruction traced at another alignment is
    // not taken, and it ends the table.
    void overlappingEntryIsRejected() {
        const CodeWalk result =
            walk(toImage(cartridge(hex("8E 00 16"  // 000E  LDX #$0016
                                       "AD 96"     // 0011  JSR [A,X]
                                       "20 FE"     // 0013  BRA $0013
                                       "12"        // 0015
                                       "00 0F"     // 0016  FDB $000F: inside the LDX
                                       "00 1A"     // 0018  never read
                                       "39"))));   // 001A
        QVERIFY(!result.reached(0x0F));
        QVERIFY(!result.reached(0x1A));
        QCOMPARE(result.rejectedEntries().size(), std::size_t(1));
        QCOMPARE(result.rejectedEntries()[0], (RejectedEntry{0x0F, 0x11}));
    }

    // A jump derived from known values into the middle of an instruction
    // is not taken.
    void derivedJumpIntoAnInstructionIsRejected() {
        const CodeWalk result =
            walk(toImage(cartridge(hex("8E 00 10"  // 000E  LDX #$0010
                                       "6E 84"     // 0011  JMP ,X: the LDX's last byte
                                       "39"))));   // 0013
        QVERIFY(!result.reached(0x10));
        QVERIFY(!result.reached(0x13));
        QCOMPARE(result.rejectedEntries().size(), std::size_t(1));
        QCOMPARE(result.rejectedEntries()[0], (RejectedEntry{0x10, 0x11}));
        QVERIFY(!result.tableEntry(0x10));
    }

    // JMP [$7FFF] ends at the image's last byte: the word it names runs
    // past the end and is not read (the sanitizer build checks the reads).
    void indirectJumpAtTheLastByte() {
        QByteArray code = hex("7E 7F FC");                                        // 000E  JMP $7FFC
        QByteArray bytes = padded(cartridge(code), 0x7FFC) + hex("6E 9F 7F FF");  // 7FFC  JMP [$7FFF]
        QCOMPARE(bytes.size(), 0x8000);
        const CodeWalk result = walk(toImage(bytes));
        QVERIFY(result.reached(0x7FFC));
        QVERIFY(result.isCode(0x7FFF));
        QVERIFY(!result.reached(0x11));
        QCOMPARE(result.coverage(), 7.0 / (0x8000 - kHeaderEnd));
        QVERIFY(result.rejectedEntries().empty());
    }

    // Traced addresses are walked from and marked; those outside the image
    // are ignored.
    void executedEntries() {
        const romfix::Image image =
            toImage(cartridge(hex("39"      // 000E  RTS
                                  "86 01"   // 000F  LDA #$01: only in the trace
                                  "39"      // 0011  RTS
                                  "39")));  // 0012
        const std::vector<std::int32_t> executed{0x0F, 0x0E, 0x7FFF, -1};
        const CodeWalk result = walkCode(image, kHeaderEnd, {}, executed);
        QVERIFY(result.executed(0x0F) && result.executed(0x0E));
        QVERIFY(!result.executed(0x11));
        QVERIFY(result.reached(0x0F) && result.reached(0x11));
        QVERIFY(!result.reached(0x12));
        QCOMPARE(result.coverage(), 4.0 / 5);
    }

    void emptyAndOddImages() {
        const romfix::Image headerOnly = toImage(cartridge({}));
        QCOMPARE(walk(headerOnly).coverage(), 0.0);
        QCOMPARE(walkCode({}, 14).coverage(), 0.0);
        QCOMPARE(walkCode(headerOnly, 100).coverage(), 0.0);
        const CodeWalk negative = walkCode(headerOnly, -3);
        QVERIFY(!negative.reached(0));
        // A branch as the first instruction at offset 1: nothing walked before it.
        const std::vector<std::uint8_t> branchFirst{0x12, 0x26, 0x00, 0x39};  // -, BNE $0003, RTS
        const CodeWalk early = walkCode(branchFirst, 1);
        QVERIFY(early.reached(1) && early.reached(3));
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
