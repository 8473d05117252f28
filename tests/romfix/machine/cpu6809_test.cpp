/*
 * Checks a 6809 CPU core one instruction at a time: results, flags, addresses, stack contents and
 * cycle counts, then undefined opcodes, reset, interrupts and the waits of CWAI and SYNC. The
 * table-driven tests mostly hand `checkOneStep` the code bytes with the state before and after as
 * text; the later tests drive a `TestCpu` by hand, placing code and vectors in its memory, raising
 * lines and calling `step`. Code starts at $1000, and rows that name no S or U count on $0400 and
 * $0500. The cycle table is checked against the disassembler's opcode maps.
 */
#include "romfix/machine/cpu6809.h"
#include "romfix/disasm/opcode_map.h"
#include "romfix/machine/opcode_cycles.h"
#include "tests/romfix/machine/cpu_fixture.h"
#include "tests/support/romfix_fixtures.h"

#include <QtTest>

using namespace romfix::machine;
using namespace romfix::testing;

namespace {

// The addressing modes of an ALU row, in the order of its cycle list.
enum class AluMode { Immediate, Direct, Indexed, Extended };

// The operand sits at $0040 for the memory modes: DP 0 for direct, ,Y (or
// ,X where the row is about Y) for indexed.
QByteArray aluCode(int prefix, int immediateOpcode, AluMode mode, const QByteArray& operand, bool indexByX) {
    // The four forms of an ALU instruction lie 0x10 apart in the opcode map: SUBA is 80 immediate,
    // 90 direct, A0 indexed and B0 extended. So the immediate opcode is enough to build them all.
    QByteArray code;
    // 0 stands for no prefix. It must not be emitted, since 00 is an opcode itself, NEG direct.
    if (prefix)
        code += static_cast<char>(prefix);
    switch (mode) {
    case AluMode::Immediate: return code + static_cast<char>(immediateOpcode) + operand;
    case AluMode::Direct: return code + static_cast<char>(immediateOpcode + 0x10) + hex("40");
    case AluMode::Indexed:
        // Postbyte 84 is ,X and A4 is ,Y, both without an offset, so the operand's address is just
        // the register.
        return code + static_cast<char>(immediateOpcode + 0x20) + (indexByX ? hex("84") : hex("A4"));
    case AluMode::Extended: return code + static_cast<char>(immediateOpcode + 0x30) + hex("00 40");
    }
    // Each enumerator returns above; this line only gives the function a value on the path behind
    // the switch.
    return code;
}

QString operandCells(const QByteArray& operand) {
    // The whole operand goes in as one run of hex digits: 0001 gives `[0040]=0001`, the two bytes
    // at $0040 and $0041, high byte first.
    return QString("[0040]=") + QString::fromLatin1(operand.toHex());
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in `_data` fills the table for
// the slot of the same name without it, which then runs once for each row and reads it with
// QFETCH.
class Cpu6809Test : public QObject {
    Q_OBJECT

private slots:
    // Every cell the decoder knows has a count in the cycle table, and no
    // other cell has one.
    void cycleTableCoversTheOpcodeMaps() {
        // Pairs each decoder page with its cycle page. Both maps are indexed by the opcode byte,
        // which on pages 2 and 3 is the one behind the prefix 10 or 11.
        const std::array<std::pair<const romfix::disasm::OpcodeMap*, const CycleMap*>, 3> pages{{
            {&romfix::disasm::kPage1Opcodes, &kPage1Cycles},
            {&romfix::disasm::kPage2Opcodes, &kPage2Cycles},
            {&romfix::disasm::kPage3Opcodes, &kPage3Cycles},
        }};
        for (std::size_t page = 0; page < pages.size(); ++page)
            for (int op = 0; op < 256; ++op) {
                // An empty mnemonic marks an undefined cell and 0 a missing count. Comparing the
                // two flags catches an error in either direction, so an opcode added to one table
                // has to be added to the other.
                const bool defined = !(*pages[page].first)[op].mnemonic.empty();
                const bool counted = (*pages[page].second)[op] != 0;
                if (defined != counted)
                    QFAIL(qPrintable(QString("page %1 opcode %2").arg(page + 1).arg(op, 2, 16, QChar('0'))));
            }
    }

    // 8- and 16-bit ALU instructions in their four modes. The cycle list
    // gives immediate, direct, indexed (,R) and extended; -1 where the
    // instruction has no immediate form.
    void aluInstructions_data() {
        QTest::addColumn<int>("prefix");
        // `aluCode` derives the other three modes from this cell, so a row is written once and run
        // four times.
        QTest::addColumn<int>("opcode");  // the immediate form's cell
        QTest::addColumn<QByteArray>("operand");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QList<int>>("cycles");
        // Direct and indexed cost the same, since ,R adds nothing to the indexed base count. The
        // lists whose names end in p are for opcodes behind a prefix byte, whose fetch costs one
        // cycle more: CMPX immediate takes 4, CMPY 5.
        const QList<int> c8{2, 4, 4, 5};
        const QList<int> c16{4, 6, 6, 7};
        const QList<int> ld16{3, 5, 5, 6};
        const QList<int> cmp16p{5, 7, 7, 8};
        const QList<int> ld16p{4, 6, 6, 7};
        // clang-format off
        QTest::newRow("SUBA")                  << 0 << 0x80 << hex("05")    << "A=07"           << "A=02 flags="      << c8;
        // 00 - 01 wraps to FF, so C is set as the borrow; 0 - 1 = -1 fits a signed byte, so V
        // stays clear.
        QTest::newRow("SUBA borrow")           << 0 << 0x80 << hex("01")    << "A=00"           << "A=FF flags=NC"    << c8;
        // -128 - 1 does not fit a signed byte, so V is set, while $80 is not below $01 unsigned,
        // so there is no borrow.
        QTest::newRow("SUBA overflow at $80")  << 0 << 0x80 << hex("01")    << "A=80"           << "A=7F flags=V"     << c8;
        // 127 - (-1) = 128 overflows to $80, which sets N and V, and 7F is below FF unsigned,
        // which sets C.
        QTest::newRow("SUBA 7F-FF")            << 0 << 0x80 << hex("FF")    << "A=7F"           << "A=80 flags=NVC"   << c8;
        // The low nibbles borrow here, 0 - 1, yet H stays as it was: subtraction leaves it alone.
        QTest::newRow("SUBA keeps H")          << 0 << 0x80 << hex("01")    << "A=10 flags=H"   << "A=0F flags=H"     << c8;
        QTest::newRow("CMPA equal")            << 0 << 0x81 << hex("42")    << "A=42"           << "flags=Z"          << c8;
        QTest::newRow("CMPA lower")            << 0 << 0x81 << hex("20")    << "A=10"           << "flags=NC"         << c8;
        // C is taken off as well: $10 - $05 - 1 = $0A. In the next row it alone brings $00 down to
        // $FF and is set again by the borrow.
        QTest::newRow("SBCA with carry")       << 0 << 0x82 << hex("05")    << "A=10 flags=C"   << "A=0A flags="      << c8;
        QTest::newRow("SBCA borrow through")   << 0 << 0x82 << hex("00")    << "A=00 flags=C"   << "A=FF flags=NC"    << c8;
        // The logical operations and the loads clear V and leave C, so a carry from an earlier
        // step survives them.
        QTest::newRow("ANDA clears V")         << 0 << 0x84 << hex("3C")    << "A=F0 flags=VC"  << "A=30 flags=C"     << c8;
        QTest::newRow("ANDA zero")             << 0 << 0x84 << hex("F0")    << "A=0F"           << "A=00 flags=Z"     << c8;
        QTest::newRow("BITA")                  << 0 << 0x85 << hex("80")    << "A=81 flags=V"   << "flags=N"          << c8;
        QTest::newRow("LDA")                   << 0 << 0x86 << hex("80")    << "flags=VC"       << "A=80 flags=NC"    << c8;
        QTest::newRow("EORA")                  << 0 << 0x88 << hex("0F")    << "A=FF"           << "A=F0 flags=N"     << c8;
        // The incoming carry must enter the low nibble's sum, or H would be missed: F + 0 + 1 =
        // $10.
        QTest::newRow("ADCA half carry")       << 0 << 0x89 << hex("00")    << "A=0F flags=C"   << "A=10 flags=H"     << c8;
        QTest::newRow("ADCA carry out")        << 0 << 0x89 << hex("00")    << "A=FF flags=C"   << "A=00 flags=HZC"   << c8;
        QTest::newRow("ORA")                   << 0 << 0x8A << hex("80")    << "A=01"           << "A=81 flags=N"     << c8;
        QTest::newRow("ADDA half carry")       << 0 << 0x8B << hex("08")    << "A=08"           << "A=10 flags=H"     << c8;
        // The low nibbles give F + 1, so H; 127 + 1 leaves the signed range, so N and V; the
        // unsigned sum $80 is below $100, so no C.
        QTest::newRow("ADDA overflow at $7F")  << 0 << 0x8B << hex("01")    << "A=7F"           << "A=80 flags=HNV"   << c8;
        QTest::newRow("ADDA 80+80")            << 0 << 0x8B << hex("80")    << "A=80"           << "A=00 flags=ZVC"   << c8;
        // F + 0 gives no carry out of bit 3, so the H set before must be cleared, not left
        // standing.
        QTest::newRow("ADDA no half carry")    << 0 << 0x8B << hex("10")    << "A=0F flags=H"   << "A=1F flags="      << c8;
        QTest::newRow("SUBB")                  << 0 << 0xC0 << hex("06")    << "B=05"           << "B=FF flags=NC"    << c8;
        QTest::newRow("CMPB overflow")         << 0 << 0xC1 << hex("01")    << "B=80"           << "flags=V"          << c8;
        QTest::newRow("SBCB")                  << 0 << 0xC2 << hex("01")    << "B=05 flags=C"   << "B=03 flags="      << c8;
        QTest::newRow("ANDB")                  << 0 << 0xC4 << hex("00")    << "B=FF"           << "B=00 flags=Z"     << c8;
        QTest::newRow("BITB")                  << 0 << 0xC5 << hex("01")    << "B=01 flags=Z"   << "flags="           << c8;
        QTest::newRow("LDB zero")              << 0 << 0xC6 << hex("00")    << "B=12 flags=N"   << "B=00 flags=Z"     << c8;
        QTest::newRow("EORB")                  << 0 << 0xC8 << hex("AA")    << "B=AA"           << "B=00 flags=Z"     << c8;
        QTest::newRow("ADCB overflow")         << 0 << 0xC9 << hex("00")    << "B=7F flags=C"   << "B=80 flags=HNV"   << c8;
        QTest::newRow("ORB zero")              << 0 << 0xCA << hex("00")    << "B=00"           << "flags=Z"          << c8;
        QTest::newRow("ADDB carry")            << 0 << 0xCB << hex("01")    << "B=FF"           << "B=00 flags=HZC"   << c8;
        QTest::newRow("SUBD")                  << 0 << 0x83 << hex("0001")  << "D=1000"         << "D=0FFF flags="    << c16;
        QTest::newRow("SUBD overflow")         << 0 << 0x83 << hex("0001")  << "D=8000"         << "D=7FFF flags=V"   << c16;
        QTest::newRow("ADDD overflow")         << 0 << 0xC3 << hex("0001")  << "D=7FFF"         << "D=8000 flags=NV"  << c16;
        QTest::newRow("ADDD carry")            << 0 << 0xC3 << hex("0001")  << "D=FFFF"         << "D=0000 flags=ZC"  << c16;
        QTest::newRow("CMPX borrow")           << 0 << 0x8C << hex("1001")  << "X=1000"         << "flags=NC"         << c16;
        // The low bytes alone borrow, 00 - FF, but $0100 - $00FF = 1 as a whole, so C stays clear.
        // The flags have to come from all 16 bits.
        QTest::newRow("CMPX borrow in low byte") << 0 << 0x8C << hex("00FF") << "X=0100"        << "flags="           << c16;
        QTest::newRow("CMPX equal")            << 0 << 0x8C << hex("ABCD")  << "X=ABCD"         << "flags=Z"          << c16;
        QTest::newRow("CMPX overflow")         << 0 << 0x8C << hex("0001")  << "X=8000"         << "flags=V"          << c16;
        QTest::newRow("LDX")                   << 0 << 0x8E << hex("8000")  << "flags=V"        << "X=8000 flags=N"   << ld16;
        QTest::newRow("LDD")                   << 0 << 0xCC << hex("0000")  << "D=1234"         << "D=0000 flags=Z"   << ld16;
        QTest::newRow("LDU")                   << 0 << 0xCE << hex("1234")  << ""               << "U=1234 flags="    << ld16;
        QTest::newRow("CMPD borrow")           << 0x10 << 0x83 << hex("0001") << "D=0000"       << "flags=NC"         << cmp16p;
        QTest::newRow("CMPY equal")            << 0x10 << 0x8C << hex("4000") << "Y=4000"       << "flags=Z"          << cmp16p;
        QTest::newRow("LDY")                   << 0x10 << 0x8E << hex("FFFF") << ""             << "Y=FFFF flags=N"   << ld16p;
        QTest::newRow("LDS")                   << 0x10 << 0xCE << hex("0300") << "flags=V"      << "S=0300 flags="    << ld16p;
        QTest::newRow("CMPU overflow")         << 0x11 << 0x83 << hex("0001") << "U=8000"       << "flags=V"          << cmp16p;
        // S is $0400 from the starting state, one below the operand; the difference $FFFF sets N
        // and C.
        QTest::newRow("CMPS lower")            << 0x11 << 0x8C << hex("0401") << ""             << "flags=NC"         << cmp16p;
        // clang-format on
    }

    void aluInstructions() {
        QFETCH(int, prefix);
        QFETCH(int, opcode);
        QFETCH(QByteArray, operand);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QList<int>, cycles);
        // The index register must not be the one the row works on: with Y as the index, the Y=4000
        // of the CMPY row would clash with the address $0040.
        const bool aboutY = before.contains("Y=") || after.contains("Y=");
        const QString index = aboutY ? "X=0040" : "Y=0040";
        // `modes`, `names` and the cycle lists of the rows share this order; the position `m` ties
        // them together.
        const std::array<AluMode, 4> modes{AluMode::Immediate, AluMode::Direct, AluMode::Indexed,
                                           AluMode::Extended};
        const std::array<const char*, 4> names{"immediate", "direct", "indexed", "extended"};
        for (std::size_t m = 0; m < modes.size(); ++m) {
            // One row covers four runs, so the mode is logged to tell which of them a failure
            // belongs to.
            qInfo("%s", names[m]);
            const QByteArray code = aluCode(prefix, opcode, modes[m], operand, aboutY);
            // In immediate mode the operand is part of the code, so no memory cell is set up.
            const QString memory = modes[m] == AluMode::Immediate ? QString() : operandCells(operand);
            const QString setUp = modes[m] == AluMode::Indexed ? index : QString();
            // The index setting goes into both strings, as ,R must leave the register unchanged.
            checkOneStep(code, before + " " + memory + " " + setUp, after + " " + setUp,
                         cycles[static_cast<int>(m)]);
            // A check that fails inside the helper can return only from the helper. Without this
            // test the loop would go on and add the results of later modes to the first failure.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The read-modify-write group in its five forms: on A, on B, and on
    // memory by direct, indexed and extended address.
    void readModifyWrite_data() {
        // The high nibble picks the form: 0 direct, 4 on A, 5 on B, 6 indexed, 7 extended. For
        // NEG, with low nibble 0, that makes 00, 40, 50, 60 and 70.
        QTest::addColumn<int>("operation");  // the opcode's low nibble
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("flagsIn");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("flagsOut");
        // clang-format off
        QTest::newRow("NEG 01")          << 0x0 << 0x01 << ""    << 0xFF << "NC";
        // 0 - (-128) does not fit a signed byte, so $80 stays and V is set. NEG leaves C clear
        // only for a zero operand, and the next row shows it taking away a C set before.
        QTest::newRow("NEG 80")          << 0x0 << 0x80 << ""    << 0x80 << "NVC";
        QTest::newRow("NEG 00")          << 0x0 << 0x00 << "C"   << 0x00 << "Z";
        // COM sets C whatever the operand and clears V.
        QTest::newRow("COM")             << 0x3 << 0x55 << "V"   << 0xAA << "NC";
        QTest::newRow("COM FF")          << 0x3 << 0xFF << ""    << 0x00 << "ZC";
        // The bit shifted out goes to C, and N ends up clear because a zero enters at the top. The
        // next row shows that V is left alone.
        QTest::newRow("LSR to zero")     << 0x4 << 0x01 << "N"   << 0x00 << "ZC";
        QTest::newRow("LSR keeps V")     << 0x4 << 0x80 << "V"   << 0x40 << "V";
        // The old C enters at bit 7 while bit 0 leaves into C: 01 with C set gives 80 with C set
        // again.
        QTest::newRow("ROR carry in")    << 0x6 << 0x01 << "C"   << 0x80 << "NC";
        QTest::newRow("ROR")             << 0x6 << 0x02 << ""    << 0x01 << "";
        // Bit 7 is copied back in: 1000 0001 becomes 1100 0000, and the 1 at the bottom goes to C.
        QTest::newRow("ASR keeps sign")  << 0x7 << 0x81 << ""    << 0xC0 << "NC";
        // V of the left shifts is bit 7 XOR bit 6 of the old value. $40 has 0 and 1, so V is set;
        // $C0 has 1 and 1, so it is clear; $80 has 1 and 0, so it is set. The ROL rows follow the
        // same rule.
        QTest::newRow("ASL overflow")    << 0x8 << 0x40 << ""    << 0x80 << "NV";
        QTest::newRow("ASL C0")          << 0x8 << 0xC0 << ""    << 0x80 << "NC";
        QTest::newRow("ASL 80")          << 0x8 << 0x80 << ""    << 0x00 << "ZVC";
        QTest::newRow("ROL carry in")    << 0x9 << 0x80 << "C"   << 0x01 << "VC";
        QTest::newRow("ROL 40")          << 0x9 << 0x40 << ""    << 0x80 << "NV";
        // $80 - 1 = $7F leaves the signed range, so V is set. DEC and INC pass C through
        // untouched, which lets a loop count with them while it carries from byte to byte.
        QTest::newRow("DEC overflow 80") << 0xA << 0x80 << "C"   << 0x7F << "VC";
        QTest::newRow("DEC to zero")     << 0xA << 0x01 << ""    << 0x00 << "Z";
        QTest::newRow("DEC 00")          << 0xA << 0x00 << ""    << 0xFF << "N";
        QTest::newRow("INC overflow 7F") << 0xC << 0x7F << ""    << 0x80 << "NV";
        QTest::newRow("INC FF keeps C")  << 0xC << 0xFF << "C"   << 0x00 << "ZC";
        // TST writes nothing, so the value must come back unchanged; V is cleared and C kept.
        QTest::newRow("TST negative")    << 0xD << 0x80 << "VC"  << 0x80 << "NC";
        QTest::newRow("TST zero")        << 0xD << 0x00 << ""    << 0x00 << "Z";
        // CLR clears C as well, where loading a zero would keep it.
        QTest::newRow("CLR")             << 0xF << 0x55 << "NVC" << 0x00 << "Z";
        // clang-format on
    }

    void readModifyWrite() {
        QFETCH(int, operation);
        QFETCH(int, value);
        QFETCH(QString, flagsIn);
        QFETCH(int, result);
        QFETCH(QString, flagsOut);
        const QString in = QString("%1").arg(value, 2, 16, QChar('0'));
        const QString out = QString("%1").arg(result, 2, 16, QChar('0'));
        // The flags are spelled out on both sides in each run; an empty list stands for no flag
        // set, as the plain ROR row expects.
        const QString fIn = " flags=" + flagsIn, fOut = " flags=" + flagsOut;
        // Builds the byte by count and value because the direct NEG opcode is 00, which a C string
        // would end on.
        auto op = [&](int high) { return QByteArray(1, static_cast<char>(high | operation)); };
        qInfo("on A");
        checkOneStep(op(0x40), "A=" + in + fIn, "A=" + out + fOut, 2);
        qInfo("on B");
        checkOneStep(op(0x50), "B=" + in + fIn, "B=" + out + fOut, 2);
        qInfo("direct");
        // The memory forms write the result back to the cell they read, so the same address stands
        // in both strings. The extended form below costs one cycle more for its second address
        // byte.
        checkOneStep(op(0x00) + hex("40"), "[0040]=" + in + fIn, "[0040]=" + out + fOut, 6);
        qInfo("indexed");
        checkOneStep(op(0x60) + hex("A4"), "Y=0040 [0040]=" + in + fIn, "Y=0040 [0040]=" + out + fOut, 6);
        qInfo("extended");
        checkOneStep(op(0x70) + hex("00 40"), "[0040]=" + in + fIn, "[0040]=" + out + fOut, 7);
    }

    // Every indexed form, with LDA: the address it reads, what it does to
    // the index register, and the extra cycles on top of LDA's 4.
    void indexedModes_data() {
        // With bit 7 of the postbyte clear, its low five bits are a signed offset. With it set,
        // the low nibble picks the mode and bit 4 makes it indirect. Bits 6 and 5 name the
        // register: 84, A4, C4 and E4 are X, Y, U and S.
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cycles");
        // clang-format off
        QTest::newRow(",X")        << hex("A6 84")       << "X=0040 [0040]=11"           << "A=11"                << 4;
        QTest::newRow(",Y")        << hex("A6 A4")       << "Y=0040 [0040]=11"           << "A=11"                << 4;
        QTest::newRow(",U")        << hex("A6 C4")       << "U=0040 [0040]=11"           << "A=11"                << 4;
        QTest::newRow(",S")        << hex("A6 E4")       << "S=0040 [0040]=11"           << "A=11"                << 4;
        QTest::newRow("5,X")       << hex("A6 05")       << "X=0040 [0045]=22"           << "A=22"                << 5;
        QTest::newRow("-1,X")      << hex("A6 1F")       << "X=0040 [003F]=33"           << "A=33"                << 5;
        // 50 is 0101 0000: bits 6 and 5 are 10 for U, and the low five, 10000, are -16, so $0040 -
        // $10 = $0030.
        QTest::newRow("-16,U")     << hex("A6 50")       << "U=0040 [0030]=34"           << "A=34"                << 5;
        QTest::newRow("-$80,X")    << hex("A6 88 80")    << "X=0100 [0080]=44"           << "A=44"                << 5;
        QTest::newRow("$1000,X")   << hex("A6 89 10 00") << "X=0040 [1040]=45"           << "A=45"                << 8;
        // $FE counts as -2: $0042 - 2 = $0040. Taken unsigned it would read $0140.
        QTest::newRow("A,X signed")<< hex("A6 86")       << "A=FE X=0042 [0040]=55"      << "A=55"                << 5;
        QTest::newRow("B,X")       << hex("A6 85")       << "B=10 X=0030 [0040]=56"      << "A=56"                << 5;
        QTest::newRow("D,X")       << hex("A6 8B")       << "D=0020 X=0020 [0040]=57"    << "A=57"                << 8;
        // Increments happen after the address is taken and decrements before: ,X+ reads $0040 and
        // leaves $0041, while ,-X starts at $0041 and reads $0040.
        QTest::newRow(",X+")       << hex("A6 80")       << "X=0040 [0040]=61"           << "A=61 X=0041"         << 6;
        QTest::newRow(",X++")      << hex("A6 81")       << "X=0040 [0040]=62"           << "A=62 X=0042"         << 7;
        QTest::newRow(",-X")       << hex("A6 82")       << "X=0041 [0040]=63"           << "A=63 X=0040"         << 6;
        QTest::newRow(",--X")      << hex("A6 83")       << "X=0042 [0040]=64"           << "A=64 X=0040"         << 7;
        QTest::newRow(",S+")       << hex("A6 E0")       << "S=0040 [0040]=65"           << "A=65 S=0041"         << 6;
        // The offset counts from the next instruction. Three bytes from $1000 make that $1003, and
        // $1003 + $10 = $1013; the 16-bit form is a byte longer and reaches $1014.
        QTest::newRow("n,PCR")     << hex("A6 8C 10")    << "[1013]=66"                  << "A=66"                << 5;
        // FD is -3, so $1003 - 3 = $1000 and LDA reads its own opcode, A6, which sets N.
        QTest::newRow("n,PCR back")<< hex("A6 8C FD")    << ""                           << "A=A6 flags=N"        << 5;
        QTest::newRow("nn,PCR")    << hex("A6 8D 00 10") << "[1014]=67"                  << "A=67"                << 9;
        // An indirect form costs 3 cycles more than its plain counterpart, for reading the
        // pointer: 4 + 3 = 7 here and 7 + 3 = 10 for [,X++].
        QTest::newRow("[,X]")      << hex("A6 94")       << "X=0040 [0040]=2000 [2000]=71" << "A=71"              << 7;
        QTest::newRow("[$0040]")   << hex("A6 9F 00 40") << "[0040]=2000 [2000]=72"      << "A=72"                << 9;
        QTest::newRow("[,X++]")    << hex("A6 91")       << "X=0040 [0040]=2000 [2000]=73" << "A=73 X=0042"       << 10;
        QTest::newRow("[,--X]")    << hex("A6 93")       << "X=0042 [0040]=2000 [2000]=74" << "A=74 X=0040"       << 10;
        // The five-bit offset has no indirect form, because bit 4 is its sign, so even an offset
        // of 2 takes the 8-bit one. The pointer is at $003E + 2 = $0040.
        QTest::newRow("[2,X]")     << hex("A6 98 02")    << "X=003E [0040]=2000 [2000]=75" << "A=75"              << 8;
        QTest::newRow("[nn,X]")    << hex("A6 99 00 02") << "X=003E [0040]=2000 [2000]=76" << "A=76"              << 11;
        QTest::newRow("[A,X]")     << hex("A6 96")       << "A=02 X=003E [0040]=2000 [2000]=77" << "A=77"         << 8;
        QTest::newRow("[B,X]")     << hex("A6 95")       << "B=02 X=003E [0040]=2000 [2000]=78" << "A=78"         << 8;
        QTest::newRow("[D,X]")     << hex("A6 9B")       << "D=0002 X=003E [0040]=2000 [2000]=79" << "A=79"       << 11;
        QTest::newRow("[n,PCR]")   << hex("A6 9C 10")    << "[1013]=2000 [2000]=7A"      << "A=7A"                << 8;
        QTest::newRow("[nn,PCR]")  << hex("A6 9D 00 10") << "[1014]=2000 [2000]=7B"      << "A=7B"                << 12;
        // clang-format on
    }

    void indexedModes() {
        QFETCH(QByteArray, code);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, cycles);
        checkOneStep(code, before, after, cycles);
    }

    // Each condition, short (3 cycles) and long (5, 6 when taken).
    void branches_data() {
        // Conditions come in pairs, the odd one being the opposite of the even one before it. Rows
        // with extra flags show that those do not matter: BCC is taken with N, Z and V all set.
        QTest::addColumn<int>("condition");  // low nibble of the opcode
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("taken");
        // clang-format off
        QTest::newRow("BRA")            << 0x0 << ""     << true;
        QTest::newRow("BRN")            << 0x1 << "NZVC" << false;
        QTest::newRow("BHI")            << 0x2 << ""     << true;
        QTest::newRow("BHI C")          << 0x2 << "C"    << false;
        QTest::newRow("BHI Z")          << 0x2 << "Z"    << false;
        QTest::newRow("BLS Z")          << 0x3 << "Z"    << true;
        QTest::newRow("BLS C")          << 0x3 << "C"    << true;
        QTest::newRow("BLS")            << 0x3 << "NV"   << false;
        QTest::newRow("BCC")            << 0x4 << "NZV"  << true;
        QTest::newRow("BCC C")          << 0x4 << "C"    << false;
        QTest::newRow("BCS C")          << 0x5 << "C"    << true;
        QTest::newRow("BCS")            << 0x5 << ""     << false;
        QTest::newRow("BNE")            << 0x6 << ""     << true;
        QTest::newRow("BNE Z")          << 0x6 << "Z"    << false;
        QTest::newRow("BEQ Z")          << 0x7 << "Z"    << true;
        QTest::newRow("BEQ")            << 0x7 << "NVC"  << false;
        QTest::newRow("BVC")            << 0x8 << ""     << true;
        QTest::newRow("BVC V")          << 0x8 << "V"    << false;
        QTest::newRow("BVS V")          << 0x9 << "V"    << true;
        QTest::newRow("BVS")            << 0x9 << ""     << false;
        QTest::newRow("BPL")            << 0xA << ""     << true;
        QTest::newRow("BPL N")          << 0xA << "N"    << false;
        QTest::newRow("BMI N")          << 0xB << "N"    << true;
        QTest::newRow("BMI")            << 0xB << ""     << false;
        // The signed conditions compare N with V, since V tells that N has the wrong sign. BGE is
        // taken when the two are equal, both set or both clear.
        QTest::newRow("BGE NV")         << 0xC << "NV"   << true;
        QTest::newRow("BGE")            << 0xC << ""     << true;
        QTest::newRow("BGE N")          << 0xC << "N"    << false;
        QTest::newRow("BLT V")          << 0xD << "V"    << true;
        QTest::newRow("BLT NV")         << 0xD << "NV"   << false;
        QTest::newRow("BGT")            << 0xE << ""     << true;
        // BGT wants Z clear as well as N equal to V, so either can stop it; BLE is its exact
        // opposite.
        QTest::newRow("BGT NV")         << 0xE << "NV"   << true;
        QTest::newRow("BGT Z")          << 0xE << "Z"    << false;
        QTest::newRow("BGT N")          << 0xE << "N"    << false;
        QTest::newRow("BLE Z")          << 0xF << "Z"    << true;
        QTest::newRow("BLE N")          << 0xF << "N"    << true;
        QTest::newRow("BLE")            << 0xF << ""     << false;
        QTest::newRow("BLE NV")         << 0xF << "NV"   << false;
        // clang-format on
    }

    void branches() {
        QFETCH(int, condition);
        QFETCH(QString, flags);
        QFETCH(bool, taken);
        const QString f = "flags=" + flags;
        qInfo("short");
        // The offset counts from the next instruction: $1000 + 2 + $10 = $1012. When not taken, PC
        // just moves past the two bytes.
        checkOneStep(QByteArray(1, static_cast<char>(0x20 | condition)) + hex("10"), f,
                     f + (taken ? " PC=1012" : " PC=1002"), 3);
        if (condition == 0x0)
            return;  // the long BRA is LBRA, a page 1 opcode
        qInfo("long");
        // Four bytes put the base at $1004, and $1004 + $0100 = $1104. The opcode behind the
        // prefix 10 is the short branch's own.
        checkOneStep(hex("10") + QByteArray(1, static_cast<char>(0x20 | condition)) + hex("01 00"), f,
                     f + (taken ? " PC=1104" : " PC=1004"), taken ? 6 : 5);
    }

    // The rest: one row per instruction or flag case.
    void instructions_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cycles");
        // clang-format off
        QTest::newRow("NOP")              << hex("12")          << "flags=NZ"            << ""                          << 2;
        // DAA on each class of the two nibbles, with and without H and C.
        QTest::newRow("DAA 45")           << hex("19")          << "A=45"                << "A=45 flags="               << 2;
        // A low digit above 9 adds $06: $4A + $06 = $50. H asks for the same even though the digit
        // looks valid: $43 + $06 = $49 in the next row.
        QTest::newRow("DAA 4A")           << hex("19")          << "A=4A"                << "A=50 flags="               << 2;
        QTest::newRow("DAA 43 H")         << hex("19")          << "A=43 flags=H"        << "A=49 flags=H"              << 2;
        // A high digit above 9 adds $60: $A5 + $60 = $105, which leaves $05 and sets C.
        QTest::newRow("DAA A5")           << hex("19")          << "A=A5"                << "A=05 flags=C"              << 2;
        // A high digit of 9 is valid by itself, but the carry from the low digit would push it to
        // 10, so both corrections apply: $9A + $66 = $100. $99 in the next row needs neither.
        QTest::newRow("DAA 9A")           << hex("19")          << "A=9A"                << "A=00 flags=ZC"             << 2;
        QTest::newRow("DAA 99")           << hex("19")          << "A=99"                << "A=99 flags=N"              << 2;
        // C asks for $60 although 2 is a valid digit: $25 + $60 = $85. This sum has no carry of
        // its own, yet C must stay set for the next pair of digits.
        QTest::newRow("DAA 25 C")         << hex("19")          << "A=25 flags=C"        << "A=85 flags=NC"             << 2;
        QTest::newRow("DAA BC")           << hex("19")          << "A=BC"                << "A=22 flags=C"              << 2;
        QTest::newRow("DAA 8A")           << hex("19")          << "A=8A"                << "A=90 flags=N"              << 2;
        // H asks for $06 and the high digit F for $60: $F3 + $66 = $159, which leaves $59 and sets
        // C.
        QTest::newRow("DAA F3 H")         << hex("19")          << "A=F3 flags=H"        << "A=59 flags=HC"             << 2;
        QTest::newRow("ORCC")             << hex("1A 50")       << "flags=C"             << "flags=FIC"                 << 3;
        QTest::newRow("ANDCC")            << hex("1C AF")       << "CC=FF"               << "CC=AF"                     << 3;
        // The sign of B fills A, and N and Z follow the 16-bit result; V is kept.
        QTest::newRow("SEX negative")     << hex("1D")          << "B=80 flags=V"        << "A=FF flags=NV"             << 2;
        QTest::newRow("SEX positive")     << hex("1D")          << "A=12 B=7F flags=N"   << "A=00 flags="               << 2;
        QTest::newRow("SEX zero")         << hex("1D")          << "A=FF B=00"           << "A=00 flags=Z"              << 2;
        // The postbyte holds two register codes. 8 is A, 9 is B, A is CC and B is DP; 0 to 5 are
        // the 16-bit D, X, Y, U, S and PC. For TFR the high nibble is the source and the low one
        // the destination.
        QTest::newRow("EXG A,B")          << hex("1E 89")       << "A=12 B=34"           << "A=34 B=12"                 << 8;
        QTest::newRow("EXG X,Y")          << hex("1E 12")       << "X=1111 Y=2222"       << "X=2222 Y=1111"             << 8;
        QTest::newRow("EXG D,U")          << hex("1E 03")       << "D=1234"              << "D=0500 U=1234"             << 8;
        QTest::newRow("TFR D,X")          << hex("1F 01")       << "D=1234"              << "X=1234"                    << 6;
        QTest::newRow("TFR A,CC")         << hex("1F 8A")       << "A=15"                << "CC=15"                     << 6;
        QTest::newRow("TFR DP,A")         << hex("1F B8")       << "DP=C8"               << "A=C8"                      << 6;
        QTest::newRow("TFR X,PC")         << hex("1F 15")       << "X=2000"              << "PC=2000"                   << 6;
        // LEAX and LEAY set Z from the address, which lets X and Y serve as loop counters. LEAS
        // and LEAU leave the flags alone, so the Z set before them stays.
        QTest::newRow("LEAX -1,X")        << hex("30 1F")       << "X=0010 flags=Z"      << "X=000F flags="             << 5;
        QTest::newRow("LEAX to zero")     << hex("30 01")       << "X=FFFF"              << "X=0000 flags=Z"            << 5;
        QTest::newRow("LEAY ,Y zero")     << hex("31 A4")       << ""                    << "flags=Z"                   << 4;
        QTest::newRow("LEAS -$10,S")      << hex("32 E8 F0")    << "flags=Z"             << "S=03F0"                    << 5;
        QTest::newRow("LEAU $0100,U")     << hex("33 C9 01 00") << "flags=Z"             << "U=0600"                    << 8;
        // B is added unsigned: $00F0 + $FF = $01EF. The indexed mode B,X would take the same $FF
        // as -1. No flag changes.
        QTest::newRow("ABX unsigned")     << hex("3A")          << "X=00F0 B=FF flags=N" << "X=01EF"                    << 3;
        // N is left as it was. C copies bit 7 of the low byte, for rounding the high byte: $0C *
        // $0C = $0090 sets it, $FF * $FF = $FE01 does not.
        QTest::newRow("MUL")              << hex("3D")          << "A=10 B=10 flags=NZC" << "D=0100 flags=N"            << 11;
        QTest::newRow("MUL C from bit 7") << hex("3D")          << "A=0C B=0C"           << "D=0090 flags=C"            << 11;
        QTest::newRow("MUL FF*FF")        << hex("3D")          << "A=FF B=FF"           << "D=FE01 flags="             << 11;
        QTest::newRow("MUL zero")         << hex("3D")          << "A=00 B=55"           << "D=0000 flags=Z"            << 11;
        // Stores: N Z from the value, V cleared, C kept.
        QTest::newRow("STA direct")       << hex("97 40")       << "A=80 flags=VC"       << "flags=NC [0040]=80"        << 4;
        // DP gives the high byte of a direct address: $20 and $40 make $2040.
        QTest::newRow("STA direct page")  << hex("97 40")       << "A=81 DP=20"          << "flags=N [2040]=81"         << 4;
        QTest::newRow("STA indexed")      << hex("A7 84")       << "A=01 X=0040"         << "[0040]=01"                 << 4;
        QTest::newRow("STA extended")     << hex("B7 00 40")    << "A=00"                << "flags=Z [0040]=00"         << 5;
        QTest::newRow("STB direct")       << hex("D7 40")       << "B=02 flags=V"        << "flags= [0040]=02"          << 4;
        QTest::newRow("STB indexed")      << hex("E7 A4")       << "B=03 Y=0040"         << "[0040]=03"                 << 4;
        QTest::newRow("STB extended")     << hex("F7 00 40")    << "B=04"                << "[0040]=04"                 << 5;
        QTest::newRow("STD direct")       << hex("DD 40")       << "D=8234"              << "flags=N [0040]=8234"       << 5;
        QTest::newRow("STD indexed")      << hex("ED 84")       << "D=1234 X=0040"       << "[0040]=1234"               << 5;
        QTest::newRow("STD extended")     << hex("FD 00 40")    << "D=1234"              << "[0040]=1234"               << 6;
        QTest::newRow("STX direct")       << hex("9F 40")       << "X=0000"              << "flags=Z [0040]=0000"       << 5;
        QTest::newRow("STX indexed")      << hex("AF A4")       << "X=5678 Y=0040"       << "[0040]=5678"               << 5;
        QTest::newRow("STX extended")     << hex("BF 00 40")    << "X=5678"              << "[0040]=5678"               << 6;
        QTest::newRow("STU direct")       << hex("DF 40")       << ""                    << "[0040]=0500"               << 5;
        QTest::newRow("STU indexed")      << hex("EF 84")       << "X=0040"              << "[0040]=0500"               << 5;
        QTest::newRow("STU extended")     << hex("FF 00 40")    << ""                    << "[0040]=0500"               << 6;
        QTest::newRow("STY direct")       << hex("10 9F 40")    << "Y=9ABC"              << "flags=N [0040]=9ABC"       << 6;
        QTest::newRow("STY indexed")      << hex("10 AF 84")    << "Y=9ABC X=0040"       << "flags=N [0040]=9ABC"       << 6;
        QTest::newRow("STY extended")     << hex("10 BF 00 40") << "Y=9ABC"              << "flags=N [0040]=9ABC"       << 7;
        QTest::newRow("STS direct")       << hex("10 DF 40")    << ""                    << "[0040]=0400"               << 6;
        QTest::newRow("STS indexed")      << hex("10 EF 84")    << "X=0040"              << "[0040]=0400"               << 6;
        QTest::newRow("STS extended")     << hex("10 FF 00 40") << ""                    << "[0040]=0400"               << 7;
        // Jumps and calls: the return address goes onto S high byte first.
        QTest::newRow("JMP direct")       << hex("0E 40")       << ""                    << "PC=0040"                   << 3;
        // The effective address itself becomes PC, and the cell at $0040 is not read. Only the
        // [,X] row goes through it, to the pointer $2000 stored there.
        QTest::newRow("JMP indexed")      << hex("6E 84")       << "X=0040"              << "PC=0040"                   << 3;
        QTest::newRow("JMP extended")     << hex("7E 20 00")    << ""                    << "PC=2000"                   << 4;
        QTest::newRow("JMP [,X]")         << hex("6E 94")       << "X=0040 [0040]=2000"  << "PC=2000"                   << 6;
        // S goes down by 2 to $03FE, where the address behind the two-byte JSR is left. The
        // three-byte extended form leaves $1003 instead.
        QTest::newRow("JSR direct")       << hex("9D 40")       << ""                    << "PC=0040 S=03FE [03FE]=1002" << 7;
        QTest::newRow("JSR indexed")      << hex("AD 84")       << "X=0040"              << "PC=0040 S=03FE [03FE]=1002" << 7;
        QTest::newRow("JSR extended")     << hex("BD 20 00")    << ""                    << "PC=2000 S=03FE [03FE]=1003" << 8;
        QTest::newRow("BSR")              << hex("8D 10")       << ""                    << "PC=1012 S=03FE [03FE]=1002" << 7;
        // FC is -4, so $1002 - 4 = $0FFE; the stacked return address is the same as for the
        // forward call.
        QTest::newRow("BSR back")         << hex("8D FC")       << ""                    << "PC=0FFE S=03FE [03FE]=1002" << 7;
        QTest::newRow("LBSR")             << hex("17 01 00")    << ""                    << "PC=1103 S=03FE [03FE]=1003" << 9;
        // $FFFD is -3, so $1003 - 3 = $1000 and the branch lands on itself.
        QTest::newRow("LBRA back")        << hex("16 FF FD")    << ""                    << "PC=1000"                   << 5;
        QTest::newRow("LBRN")             << hex("10 21 01 00") << ""                    << ""                          << 5;
        QTest::newRow("RTS")              << hex("39")          << "S=03FE [03FE]=2000"  << "PC=2000 S=0400"            << 5;
        // The E bit of the pulled CC tells RTI how much to pull. 01 has it clear, so only CC and
        // PC follow, three bytes; the 80 in the next row has it set and brings all twelve, from
        // $03F4 up to $0400.
        QTest::newRow("RTI short frame")  << hex("3B")          << "S=03FD [03FD]=01 2000" << "CC=01 PC=2000 S=0400"    << 6;
        QTest::newRow("RTI whole frame")  << hex("3B")
            << "S=03F4 [03F4]=80 11 22 33 4444 5555 6666 2000"
            << "CC=80 A=11 B=22 DP=33 X=4444 Y=5555 U=6666 PC=2000 S=0400" << 15;
        // PSHS/PULS: 5 cycles and one a byte; CC sits lowest, PC highest.
        QTest::newRow("PSHS all")         << hex("34 FF")
            << "CC=04 A=01 B=02 DP=03 X=0506 Y=0708 U=090A"
            << "S=03F4 [03F4]=04 01 02 03 0506 0708 090A 1002" << 17;
        // Pulling PC makes this a return as well. U is in the list because S is the stack in use,
        // and S itself only moves up by the twelve bytes pulled.
        QTest::newRow("PULS all")         << hex("35 FF")
            << "S=03F4 [03F4]=04 01 02 03 0506 0708 090A 2000"
            << "CC=04 A=01 B=02 DP=03 X=0506 Y=0708 U=090A PC=2000 S=0400" << 17;
        // Postbyte 14 has bits 2 and 4 set, for B and X. Three bytes take S to $03FD and the count
        // to 5 + 3 = 8.
        QTest::newRow("PSHS B,X")         << hex("34 14")       << "B=02 X=0506"         << "S=03FD [03FD]=02 0506"     << 8;
        // Bit 6 of the postbyte names the other stack pointer, U for PSHS and S for PSHU, so the
        // $0400 stored here is S.
        QTest::newRow("PSHU S,A")         << hex("36 42")       << "A=AA"                << "U=04FD [04FD]=AA 0400"     << 8;
        QTest::newRow("PULU A,B")         << hex("37 06")       << "U=04FE [04FE]=11 22" << "A=11 B=22 U=0500"          << 7;
        QTest::newRow("PULU S")           << hex("37 40")       << "U=04FE [04FE]=0300"  << "S=0300 U=0500"             << 7;
        // Software interrupts: everything stacked with E set.
        QTest::newRow("SWI")              << hex("3F")          << "CC=01 A=11 [FFFA]=2000"
            << "CC=D1 PC=2000 S=03F4 [03F4]=81 11 00 00 0000 0000 0500 1001" << 19;
        QTest::newRow("SWI2")             << hex("10 3F")       << "CC=01 [FFF4]=2100"
            << "CC=81 PC=2100 S=03F4 [03F4]=81 [03FE]=1002" << 20;
        QTest::newRow("SWI3")             << hex("11 3F")       << "CC=00 [FFF2]=2200"
            << "CC=80 PC=2200 S=03F4 [03F4]=80 [03FE]=1002" << 20;
        // clang-format on
    }

    void instructions() {
        QFETCH(QByteArray, code);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, cycles);
        checkOneStep(code, before, after, cycles);
    }

    // An undefined opcode, prefix combination, postbyte or register code
    // stops the CPU where the instruction starts.
    void undefinedStops_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("opcode 01") << hex("01 40");
        // A store has no immediate form, so the cell where `aluCode`'s pattern would put one is
        // undefined.
        QTest::newRow("opcode 87 (STA immediate)") << hex("87 00");
        QTest::newRow("page 2 cell 10 86") << hex("10 86 00");
        QTest::newRow("page 3 cell 11 8E") << hex("11 8E 00 00");
        QTest::newRow("postbyte 87") << hex("A6 87");
        // Indirect modes exist only with the steps of two, ,X++ and ,--X, since a pointer is two
        // bytes wide.
        QTest::newRow("postbyte [,X+]") << hex("A6 90");
        // The source code 1 is X and valid; 6 names no register, so one bad half of the postbyte
        // is enough to stop.
        QTest::newRow("TFR to register 6") << hex("1F 16");
    }

    void undefinedStops() {
        QFETCH(QByteArray, code);
        TestCpu t;
        t.load(TestCpu::defaultState());
        // With a NOP ahead, the undefined instruction starts at $1001, so the expected address
        // cannot be a leftover of the starting PC.
        t.placeCode(hex("12") + code);  // NOP first
        t.cpu.step();
        t.cpu.step();
        QCOMPARE(t.cpu.state(), CpuState::Undefined);
        QCOMPARE(t.cpu.undefinedAt(), 0x1001);
        // PC must stand on the first byte of the instruction, even where a prefix or postbyte had
        // to be read before the code proved undefined.
        QCOMPARE(t.cpu.registers().pc, 0x1001);
        // Once stopped, a step costs no cycles. A caller that adds up cycles to reach a limit has
        // to look at the state, or its loop would not end.
        QCOMPARE(t.cpu.step(), 0);
    }

    void resetReadsItsVector() {
        TestCpu t;
        t.word(0xFFFE, 0xF000);
        // DP and the masks start with the opposite of what reset must set, so the checks below
        // cannot pass on old values.
        t.cpu.registers().dp = 0xC8;
        t.cpu.registers().cc = 0x00;
        t.cpu.reset();
        QCOMPARE(t.cpu.registers().pc, 0xF000);
        QCOMPARE(t.cpu.registers().dp, 0x00);
        QCOMPARE(t.cpu.registers().cc & (cc::I | cc::F), cc::I | cc::F);
    }

    void irqStacksEverything() {
        TestCpu t;
        MachineState s = TestCpu::defaultState();
        applyState("A=11 B=22 DP=33 X=4444 Y=5555 U=6666 CC=41", s);  // F masked, I open
        t.load(s);
        t.word(vector::Irq, 0x3000);
        t.placeCode(hex("12"));
        t.cpu.setIrq(true);
        // Entering the handler is a step of its own: the NOP at $1000 does not run, and its
        // address is the one stacked.
        QCOMPARE(t.cpu.step(), kIrqEntryCycles);
        const Registers& r = t.cpu.registers();
        QCOMPARE(r.pc, 0x3000);
        QCOMPARE(r.s, 0x03F4);
        QCOMPARE(r.cc, 0xD1);  // E and I set, F kept
        const std::array<std::uint8_t, 12> frame{0xC1, 0x11, 0x22, 0x33, 0x44, 0x44,
                                                 0x55, 0x55, 0x66, 0x66, 0x10, 0x00};
        for (std::size_t i = 0; i < frame.size(); ++i)
            QCOMPARE(t.memory[0x03F4 + i], frame[i]);
        // Masked now: the handler's first instruction runs.
        t.placeCode(hex("3B"), 0x3000);  // RTI
        QCOMPARE(t.cpu.step(), 15);
        QCOMPARE(t.cpu.registers().pc, 0x1000);
        QCOMPARE(t.cpu.registers().cc, 0xC1);
        // I open again and the line still held: taken again.
        QCOMPARE(t.cpu.step(), kIrqEntryCycles);
        QCOMPARE(t.cpu.registers().pc, 0x3000);
    }

    void irqWaitsWhileMasked() {
        TestCpu t;
        MachineState s = TestCpu::defaultState();
        applyState("CC=10", s);
        t.load(s);
        t.placeCode(hex("12 1C EF 12"));  // NOP; ANDCC #$EF; NOP
        t.word(vector::Irq, 0x3000);
        t.cpu.setIrq(true);
        QCOMPARE(t.cpu.step(), 2);
        QCOMPARE(t.cpu.step(), 3);
        QCOMPARE(t.cpu.registers().pc, 0x1003);
        t.cpu.step();
        QCOMPARE(t.cpu.registers().pc, 0x3000);
    }

    void firqStacksPcAndCcOnly() {
        TestCpu t;
        MachineState s = TestCpu::defaultState();
        applyState("CC=8F A=11", s);  // E left over from before: FIRQ clears it
        t.load(s);
        t.word(vector::Firq, 0x3100);
        t.placeCode(hex("3B"), 0x3100);  // RTI
        t.cpu.setFirq(true);
        QCOMPARE(t.cpu.step(), kFirqEntryCycles);
        QCOMPARE(t.cpu.registers().pc, 0x3100);
        // Three bytes: CC at $03FD and PC at $03FE. If the old E stayed in the stacked CC, RTI
        // would pull twelve and run past the frame.
        QCOMPARE(t.cpu.registers().s, 0x03FD);
        QCOMPARE(t.cpu.registers().cc, 0x5F);  // F and I set, E clear
        QCOMPARE(t.memory[0x03FD], 0x0F);      // stacked CC, E clear
        QCOMPARE(t.word(0x03FE), 0x1000);
        t.cpu.setFirq(false);
        QCOMPARE(t.cpu.step(), 6);  // RTI of the short frame
        QCOMPARE(t.cpu.registers().pc, 0x1000);
        QCOMPARE(t.cpu.registers().s, 0x0400);
        // A was not stacked; it keeps its value because the handler does not touch it.
        QCOMPARE(t.cpu.registers().a, 0x11);
    }

    // NMI waits until S was loaded once, then comes through every mask, and
    // before FIRQ and IRQ.
    void nmiAfterSIsLoaded() {
        TestCpu t;
        t.load(TestCpu::defaultState());
        t.word(vector::Reset, 0x1000);
        t.word(vector::Nmi, 0x3200);
        t.word(vector::Firq, 0x3300);
        t.placeCode(hex("12 10 CE 04 00 12"));  // NOP; LDS #$0400; NOP
        t.placeCode(hex("12"), 0x3200);         // NOP
        // Reset holds NMI off until S is loaded, takes $1000 from its vector and sets F and I, so
        // the FIRQ raised below has to wait too.
        t.cpu.reset();
        // The request is remembered although it cannot be taken yet: after LDS it is served
        // without a second trigger.
        t.cpu.triggerNmi();
        t.cpu.setFirq(true);
        t.cpu.step();
        QCOMPARE(t.cpu.registers().pc, 0x1001);  // not armed yet
        t.cpu.step();
        QCOMPARE(t.cpu.registers().pc, 0x1005);
        // Opens FIRQ by hand, so that both requests are ready for the same step. With F still set,
        // the order between NMI and FIRQ would not be tested.
        t.cpu.registers().cc &= static_cast<std::uint8_t>(~cc::F);
        QCOMPARE(t.cpu.step(), kIrqEntryCycles);
        QCOMPARE(t.cpu.registers().pc, 0x3200);
        QCOMPARE(t.cpu.registers().s, 0x03F4);
        QCOMPARE(t.cpu.registers().cc & (cc::E | cc::F | cc::I), cc::E | cc::F | cc::I);
        t.cpu.step();  // the NMI was an edge: not taken again, FIRQ is masked now
        QCOMPARE(t.cpu.registers().pc, 0x3201);
    }

    void cwaiStacksThenWaits() {
        TestCpu t;
        MachineState s = TestCpu::defaultState();
        applyState("CC=50 A=11", s);
        t.load(s);
        t.word(vector::Irq, 0x3400);
        t.placeCode(hex("3C EF"));  // CWAI #$EF: clears I
        QCOMPARE(t.cpu.step(), 20);
        QCOMPARE(t.cpu.state(), CpuState::Waiting);
        QCOMPARE(t.cpu.registers().s, 0x03F4);
        // $50 AND $EF = $40, and E is added before stacking.
        QCOMPARE(t.memory[0x03F4], 0xC0);  // E set, I cleared by the mask
        QCOMPARE(t.word(0x03FE), 0x1002);
        // The wait passes one cycle a step, so a caller can advance its timers in between and
        // raise a line on the exact cycle.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(t.cpu.step(), 1);
        QCOMPARE(t.cpu.registers().pc, 0x1002);
        t.cpu.setIrq(true);
        t.cpu.step();
        QCOMPARE(t.cpu.state(), CpuState::Running);
        QCOMPARE(t.cpu.registers().pc, 0x3400);
        QCOMPARE(t.cpu.registers().s, 0x03F4);  // not stacked a second time
        QCOMPARE(t.cpu.registers().cc & cc::I, cc::I);
    }

    // FIRQ after CWAI finds the whole state stacked: RTI brings it all back.
    void cwaiThenFirqReturnsWholeState() {
        TestCpu t;
        MachineState s = TestCpu::defaultState();
        applyState("CC=50 A=11 X=2222", s);
        t.load(s);
        t.word(vector::Firq, 0x3500);
        // CC goes from $50 to $10 and is stacked with E as $90. That E makes the RTI below pull
        // twelve bytes, where a FIRQ without CWAI would have stacked three.
        t.placeCode(hex("3C BF"));                      // CWAI #$BF: clears F
        t.placeCode(hex("86 99 8E 00 00 3B"), 0x3500);  // LDA #$99; LDX #0; RTI
        t.cpu.step();
        t.cpu.setFirq(true);
        t.cpu.step();
        QCOMPARE(t.cpu.registers().pc, 0x3500);
        t.cpu.setFirq(false);
        // This step and the next overwrite A and X, so the values checked at the end can come only
        // from the stack.
        t.cpu.step();
        t.cpu.step();
        QCOMPARE(t.cpu.step(), 15);
        QCOMPARE(t.cpu.registers().a, 0x11);
        QCOMPARE(t.cpu.registers().x, 0x2222);
        QCOMPARE(t.cpu.registers().pc, 0x1002);
    }

    // SYNC waits for any line; a masked one lets the next instruction run,
    // an open one is taken with the usual stacking.
    void syncWaitsForALine() {
        TestCpu t;
        MachineState s = TestCpu::defaultState();
        applyState("CC=10", s);
        t.load(s);
        t.word(vector::Irq, 0x3600);
        t.placeCode(hex("13 12 1C EF 13 12"));  // SYNC; NOP; ANDCC #$EF; SYNC; NOP
        QCOMPARE(t.cpu.step(), 4);
        QCOMPARE(t.cpu.state(), CpuState::Syncing);
        QCOMPARE(t.cpu.step(), 1);
        QCOMPARE(t.cpu.registers().pc, 0x1001);
        t.cpu.setIrq(true);
        t.cpu.step();  // masked: ends the wait and runs the NOP
        QCOMPARE(t.cpu.registers().pc, 0x1002);
        QCOMPARE(t.cpu.registers().s, 0x0400);
        t.cpu.setIrq(false);
        t.cpu.step();  // ANDCC
        t.cpu.step();  // SYNC
        QCOMPARE(t.cpu.state(), CpuState::Syncing);
        t.cpu.setIrq(true);
        t.cpu.step();
        QCOMPARE(t.cpu.registers().pc, 0x3600);
        QCOMPARE(t.cpu.registers().s, 0x03F4);
        // The stacked PC is the address behind SYNC, so an RTI would go on with the last NOP
        // instead of waiting again.
        QCOMPARE(t.word(0x03FE), 0x1005);
    }
};

// Runs without an application object, as no test needs an event loop. The moc include has to stay
// because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(Cpu6809Test)
#include "cpu6809_test.moc"
