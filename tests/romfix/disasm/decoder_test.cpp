/*
 * Checks the 6809 instruction decoder against hand-encoded byte sequences. Two table-driven tests
 * lay each sequence at a chosen offset of a small image that stops right after it, decode there,
 * and compare the result with the row: one looks at status, length, text and raw bytes, the other
 * at control flow, known target and whether a path ends. Two further tests cover offsets outside
 * the image and all two-byte images. The tests share no state, so they can run in any order;
 * QtTest pairs a slot with the data slot of the same name plus "_data".
 */
#include "romfix/disasm/decoder.h"
#include "tests/support/romfix_fixtures.h"

#include <QtTest>

using namespace romfix::disasm;
using romfix::testing::hex;

// Both enums travel through the data tables as QVariant values, and addColumn and QFETCH need
// their metatypes declared for that. The declarations have to sit at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(romfix::disasm::Status)
Q_DECLARE_METATYPE(romfix::disasm::Flow)

namespace {

// The bytes placed at offset `at` of an image that ends right behind them.
std::vector<std::uint8_t> imageWith(const QByteArray& bytes, int at) {
    // The filler is 0x12, the NOP opcode, so the bytes in front of the tested ones are valid code.
    // With at = 0 there is no filler. Nothing is appended after the tested bytes, so an
    // instruction that needs more of them runs into the end of the image.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(at), 0x12);
    image.insert(image.end(), bytes.begin(), bytes.end());
    return image;
}

}  // namespace

// QtTest runs the private slots as tests and calls a "_data" slot first to fill the table, then
// the matching test once per row.
class DecoderTest : public QObject {
    Q_OBJECT

private slots:
    // Each row must stream its values in the column order below and with the same types: bytes,
    // offset, status, length, text. The offset matters for relative and PCR rows, whose text
    // depends on where the instruction lies; most others use 0.
    void decodes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("at");
        QTest::addColumn<Status>("status");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("text");
        // The status settles what length a row expects. A decoded instruction has its full length
        // including prefix and operands, an undefined one counts as a single byte however many
        // follow, and a truncated one takes the bytes that are left. The last two are shown as FCB
        // data.
        const auto ok = Status::Decoded;
        const auto undef = Status::Undefined;
        const auto cut = Status::Truncated;

        // Page 1: inherent, immediate, direct, extended.
        // clang-format off
        QTest::newRow("NOP")                 << hex("12")          << 0 << ok << 1 << "NOP";
        QTest::newRow("ABX")                 << hex("3A")          << 0 << ok << 1 << "ABX";
        QTest::newRow("ASLA")                << hex("48")          << 0 << ok << 1 << "ASLA";
        QTest::newRow("CLRB")                << hex("5F")          << 0 << ok << 1 << "CLRB";
        QTest::newRow("SEX")                 << hex("1D")          << 0 << ok << 1 << "SEX";
        QTest::newRow("LDA #")               << hex("86 9F")       << 0 << ok << 2 << "LDA #$9F";
        QTest::newRow("ORCC #")              << hex("1A 50")       << 0 << ok << 2 << "ORCC #$50";
        QTest::newRow("ANDCC #")             << hex("1C EF")       << 0 << ok << 2 << "ANDCC #$EF";
        QTest::newRow("CWAI #")              << hex("3C FF")       << 0 << ok << 2 << "CWAI #$FF";
        QTest::newRow("LDD #16")             << hex("CC 01 00")    << 0 << ok << 3 << "LDD #$0100";
        QTest::newRow("CMPX #16")            << hex("8C 98 7F")    << 0 << ok << 3 << "CMPX #$987F";
        QTest::newRow("STD <")               << hex("DD 02")       << 0 << ok << 2 << "STD <$02";
        QTest::newRow("JMP <")               << hex("0E 80")       << 0 << ok << 2 << "JMP <$80";
        QTest::newRow("STA ext")             << hex("B7 D0 02")    << 0 << ok << 3 << "STA $D002";
        QTest::newRow("CLR ext")             << hex("7F C8 00")    << 0 << ok << 3 << "CLR $C800";
        QTest::newRow("JSR ext")             << hex("BD F1 8B")    << 0 << ok << 3 << "JSR $F18B";
        QTest::newRow("STU ext")             << hex("FF C8 80")    << 0 << ok << 3 << "STU $C880";

        // Register lists and pairs.
        QTest::newRow("PSHS A,B,X")          << hex("34 16")       << 0 << ok << 2 << "PSHS A,B,X";
        QTest::newRow("PULS all")            << hex("35 FF")       << 0 << ok << 2 << "PULS CC,A,B,DP,X,Y,U,PC";
        // Bit 6 names the stack pointer that is not in use: U for PSHS and PULS, S for PSHU and
        // PULU.
        QTest::newRow("PSHU S")              << hex("36 40")       << 0 << ok << 2 << "PSHU S";
        QTest::newRow("PULU PC")             << hex("37 80")       << 0 << ok << 2 << "PULU PC";
        // An empty mask is still a valid instruction, and its text has no trailing blank.
        QTest::newRow("PSHS nothing")        << hex("34 00")       << 0 << ok << 2 << "PSHS";
        // The high nibble is the source and the low nibble the destination: 0x89 is 8 (A) to 9
        // (B).
        QTest::newRow("TFR A,B")             << hex("1F 89")       << 0 << ok << 2 << "TFR A,B";
        QTest::newRow("EXG X,Y")             << hex("1E 12")       << 0 << ok << 2 << "EXG X,Y";
        QTest::newRow("TFR D,PC")            << hex("1F 05")       << 0 << ok << 2 << "TFR D,PC";
        QTest::newRow("TFR CC,DP")           << hex("1F AB")       << 0 << ok << 2 << "TFR CC,DP";
        // A nibble without a register makes the whole instruction undefined. Just the opcode
        // becomes data, so the postbyte can be decoded anew as the next opcode.
        QTest::newRow("TFR no register 6")   << hex("1F 6A")       << 0 << undef << 1 << "FCB $1F";
        QTest::newRow("EXG no register F")   << hex("1E 8F")       << 0 << undef << 1 << "FCB $1E";

        // Relative: targets resolved from the address of the next instruction.
        QTest::newRow("BRA to itself")       << hex("20 FE")       << 0x100 << ok << 2 << "BRA $0100";
        QTest::newRow("BEQ forward")         << hex("27 10")       << 0x100 << ok << 2 << "BEQ $0112";
        QTest::newRow("BNE back -128")       << hex("26 80")       << 0x100 << ok << 2 << "BNE $0082";
        QTest::newRow("BSR +0")              << hex("8D 00")       << 0x100 << ok << 2 << "BSR $0102";
        QTest::newRow("BRN")                 << hex("21 05")       << 0x100 << ok << 2 << "BRN $0107";
        // Addresses wrap at 16 bits: 0x0002 - 0x80 is -126, which becomes 0xFF82.
        QTest::newRow("BRA wraps below 0")   << hex("20 80")       << 0     << ok << 2 << "BRA $FF82";
        QTest::newRow("LBRA forward")        << hex("16 12 34")    << 0x100 << ok << 3 << "LBRA $1337";
        QTest::newRow("LBSR back")           << hex("17 FF FD")    << 0x100 << ok << 3 << "LBSR $0100";

        // Page 2.
        QTest::newRow("LBEQ")                << hex("10 27 7E 0E")    << 0x100 << ok << 4 << "LBEQ $7F12";
        QTest::newRow("LBRN")                << hex("10 21 00 00")    << 0x100 << ok << 4 << "LBRN $0104";
        QTest::newRow("LBLE back")           << hex("10 2F FF FC")    << 0x100 << ok << 4 << "LBLE $0100";
        QTest::newRow("SWI2")                << hex("10 3F")          << 0 << ok << 2 << "SWI2";
        QTest::newRow("CMPD #16")            << hex("10 83 00 01")    << 0 << ok << 4 << "CMPD #$0001";
        QTest::newRow("LDY #16")             << hex("10 8E 12 34")    << 0 << ok << 4 << "LDY #$1234";
        QTest::newRow("LDS #16")             << hex("10 CE CB EA")    << 0 << ok << 4 << "LDS #$CBEA";
        QTest::newRow("STS <")               << hex("10 DF 10")       << 0 << ok << 3 << "STS <$10";
        QTest::newRow("STY ext")             << hex("10 BF C8 80")    << 0 << ok << 4 << "STY $C880";
        QTest::newRow("LDY [ext]")           << hex("10 AE 9F 12 34") << 0 << ok << 5 << "LDY [$1234]";
        // The longest form: prefix, opcode, postbyte and a 16-bit offset. The base is therefore
        // 0x0105, and adding 0x10 gives 0x0115.
        QTest::newRow("LDY [n16,PCR]")       << hex("10 AE 9D 00 10") << 0x100 << ok << 5 << "LDY [$0115,PCR]";
        QTest::newRow("page 2: 00")          << hex("10 00")          << 0 << undef << 1 << "FCB $10";
        // The long BRA has its own opcode 0x16 on page 1, so the regular pattern of page 2
        // branches starts at 0x21 with LBRN.
        QTest::newRow("page 2: no LBRA")     << hex("10 20 00 00")    << 0 << undef << 1 << "FCB $10";
        QTest::newRow("page 2: CE is LDS")   << hex("10 CE 00 00")    << 0 << ok    << 4 << "LDS #$0000";
        // A second prefix is not skipped. Giving up just the first 0x10 leaves the following 10 8E
        // 00 00 to be decoded as an instruction of its own.
        QTest::newRow("page 2: twice 10")    << hex("10 10 8E 00 00") << 0 << undef << 1 << "FCB $10";

        // Page 3.
        QTest::newRow("SWI3")                << hex("11 3F")          << 0 << ok << 2 << "SWI3";
        QTest::newRow("CMPU #16")            << hex("11 83 12 34")    << 0 << ok << 4 << "CMPU #$1234";
        QTest::newRow("CMPS #16")            << hex("11 8C 00 10")    << 0 << ok << 4 << "CMPS #$0010";
        QTest::newRow("CMPU ,U")             << hex("11 A3 C4")       << 0 << ok << 3 << "CMPU ,U";
        QTest::newRow("CMPS <")              << hex("11 9C 20")       << 0 << ok << 3 << "CMPS <$20";
        QTest::newRow("CMPS ext")            << hex("11 BC C8 00")    << 0 << ok << 4 << "CMPS $C800";
        // Page 3 must not fall back to another page: 0x8E loads X on page 1 and Y on page 2, but
        // has no meaning here.
        QTest::newRow("page 3: no LDU")      << hex("11 8E 00 00")    << 0 << undef << 1 << "FCB $11";
        QTest::newRow("page 3: no SWI")      << hex("11 3E")          << 0 << undef << 1 << "FCB $11";

        // Indexed: 5-bit offsets in the postbyte, each register.
        QTest::newRow("5-bit 5,X")           << hex("A6 05")       << 0 << ok << 2 << "LDA 5,X";
        QTest::newRow("5-bit -1,X")          << hex("A6 1F")       << 0 << ok << 2 << "LDA -1,X";
        QTest::newRow("5-bit -16,Y")         << hex("A6 30")       << 0 << ok << 2 << "LDA -16,Y";
        QTest::newRow("5-bit 15,U")          << hex("A6 4F")       << 0 << ok << 2 << "LDA 15,U";
        // A zero offset stays visible as "0,S". The separate no-offset mode prints as ",X", so the
        // text tells the two encodings apart.
        QTest::newRow("5-bit 0,S")           << hex("A6 60")       << 0 << ok << 2 << "LDA 0,S";
        // Auto increment and decrement.
        QTest::newRow(",X+")                 << hex("A6 80")       << 0 << ok << 2 << "LDA ,X+";
        QTest::newRow(",Y++")                << hex("AE A1")       << 0 << ok << 2 << "LDX ,Y++";
        QTest::newRow(",-U")                 << hex("A6 C2")       << 0 << ok << 2 << "LDA ,-U";
        QTest::newRow(",--S")                << hex("A6 E3")       << 0 << ok << 2 << "LDA ,--S";
        // No offset, accumulator offsets.
        QTest::newRow(",X")                  << hex("6F 84")       << 0 << ok << 2 << "CLR ,X";
        QTest::newRow("B,Y")                 << hex("A6 A5")       << 0 << ok << 2 << "LDA B,Y";
        QTest::newRow("A,U")                 << hex("A6 C6")       << 0 << ok << 2 << "LDA A,U";
        QTest::newRow("D,S")                 << hex("A6 EB")       << 0 << ok << 2 << "LDA D,S";
        // 8- and 16-bit offsets, signed.
        QTest::newRow("n8 $7F,X")            << hex("A6 88 7F")    << 0 << ok << 3 << "LDA $7F,X";
        QTest::newRow("n8 -$80,Y")           << hex("A6 A8 80")    << 0 << ok << 3 << "LDA -$80,Y";
        QTest::newRow("n16 $1234,U")         << hex("A6 C9 12 34") << 0 << ok << 4 << "LDA $1234,U";
        QTest::newRow("n16 -$0002,S")        << hex("A6 E9 FF FE") << 0 << ok << 4 << "LDA -$0002,S";
        QTest::newRow("n16 STX")             << hex("AF 89 00 05") << 0 << ok << 4 << "STX $0005,X";
        // PC-relative: shown as the address they reach.
        QTest::newRow("n8,PCR forward")      << hex("30 8C 05")    << 0x100 << ok << 3 << "LEAX $0108,PCR";
        QTest::newRow("n8,PCR back")         << hex("30 8C F0")    << 0x100 << ok << 3 << "LEAX $00F3,PCR";
        // The register bits play no part in PCR modes: 0xEC carries the bits of S but decodes like
        // 0x8C.
        QTest::newRow("n8,PCR register bits") << hex("30 EC 00")   << 0x100 << ok << 3 << "LEAX $0103,PCR";
        QTest::newRow("n16,PCR")             << hex("31 8D 12 34") << 0x100 << ok << 4 << "LEAY $1338,PCR";
        // The 16-bit sum wraps: 0x0104 - 0x0200 gives 0xFF04.
        QTest::newRow("n16,PCR wraps")       << hex("33 8D FE 00") << 0x100 << ok << 4 << "LEAU $FF04,PCR";
        // Indirect forms.
        QTest::newRow("[,X++]")              << hex("A6 91")       << 0 << ok << 2 << "LDA [,X++]";
        QTest::newRow("[,--Y]")              << hex("A6 B3")       << 0 << ok << 2 << "LDA [,--Y]";
        QTest::newRow("[,X]")                << hex("6E 94")       << 0 << ok << 2 << "JMP [,X]";
        QTest::newRow("[B,Y]")               << hex("A6 B5")       << 0 << ok << 2 << "LDA [B,Y]";
        QTest::newRow("[A,U]")               << hex("A6 D6")       << 0 << ok << 2 << "LDA [A,U]";
        QTest::newRow("[D,S]")               << hex("A6 FB")       << 0 << ok << 2 << "LDA [D,S]";
        QTest::newRow("[n8,X]")              << hex("A6 98 10")    << 0 << ok << 3 << "LDA [$10,X]";
        QTest::newRow("[n16,Y]")             << hex("A6 B9 01 00") << 0 << ok << 4 << "LDA [$0100,Y]";
        QTest::newRow("[n8,PCR]")            << hex("A6 9C 02")    << 0x100 << ok << 3 << "LDA [$0105,PCR]";
        QTest::newRow("[n16,PCR]")           << hex("A6 9D 00 10") << 0x100 << ok << 4 << "LDA [$0114,PCR]";
        // Extended indirect uses postbyte 0x9F, and a full address follows in place of an offset.
        QTest::newRow("[ext]")               << hex("AD 9F C8 80") << 0 << ok << 4 << "JSR [$C880]";
        // Postbytes the 6809 leaves undefined.
        QTest::newRow("postbyte x7")         << hex("A6 87")       << 0 << undef << 1 << "FCB $A6";
        QTest::newRow("postbyte xA")         << hex("A6 AA")       << 0 << undef << 1 << "FCB $A6";
        QTest::newRow("postbyte xE")         << hex("A6 CE")       << 0 << undef << 1 << "FCB $A6";
        // Without the indirect bit, low nibble F has no meaning, even though two bytes that could
        // be an address follow.
        QTest::newRow("postbyte 8F")         << hex("A6 8F 12 34") << 0 << undef << 1 << "FCB $A6";
        // Stepping by one has no indirect form; the double steps ,R++ and ,--R do.
        QTest::newRow("[,R+]")               << hex("A6 90")       << 0 << undef << 1 << "FCB $A6";
        QTest::newRow("[,-R]")               << hex("A6 F2")       << 0 << undef << 1 << "FCB $A6";
        QTest::newRow("[x7]")                << hex("A6 97")       << 0 << undef << 1 << "FCB $A6";
        // Unlike the PCR modes, extended indirect does not ignore the register bits: 0x9F is
        // accepted, 0xBF is not.
        QTest::newRow("[ext] with Y bits")   << hex("A6 BF 12 34") << 0 << undef << 1 << "FCB $A6";
        // A bad postbyte behind a prefix gives up the whole instruction, so the data byte is the
        // prefix and not the opcode.
        QTest::newRow("page 2 bad postbyte") << hex("10 AE 87")    << 0 << undef << 1 << "FCB $10";
        // Undefined opcodes of page 1.
        QTest::newRow("opcode 01")           << hex("01 00")       << 0 << undef << 1 << "FCB $01";
        QTest::newRow("opcode 14")           << hex("14")          << 0 << undef << 1 << "FCB $14";
        QTest::newRow("opcode 38")           << hex("38")          << 0 << undef << 1 << "FCB $38";
        QTest::newRow("opcode 3E")           << hex("3E")          << 0 << undef << 1 << "FCB $3E";
        QTest::newRow("opcode 4E")           << hex("4E")          << 0 << undef << 1 << "FCB $4E";
        // The slot where an immediate store would fall in the opcode pattern is undefined.
        QTest::newRow("opcode 87 (STA #)")   << hex("87 00")       << 0 << undef << 1 << "FCB $87";
        QTest::newRow("opcode CD")           << hex("CD 00 00")    << 0 << undef << 1 << "FCB $CD";
        // Instructions cut off by the image end.
        QTest::newRow("extended cut")        << hex("B7 D0")       << 0 << cut << 2 << "FCB $B7,$D0";
        // A lone prefix is cut off rather than undefined, since the byte that would decide is not
        // there.
        QTest::newRow("prefix alone")        << hex("10")          << 0 << cut << 1 << "FCB $10";
        QTest::newRow("postbyte missing")    << hex("A6")          << 0 << cut << 1 << "FCB $A6";
        // Postbyte 0x89 asks for two offset bytes and one is present. The three bytes that exist
        // are all claimed and listed in the text.
        QTest::newRow("offset16 cut")        << hex("A6 89 12")    << 0 << cut << 3 << "FCB $A6,$89,$12";
        QTest::newRow("page 2 cut")          << hex("10 8E 12")    << 0 << cut << 3 << "FCB $10,$8E,$12";
        // clang-format on
    }

    // A failing QCOMPARE returns from the slot, so the order counts: once the length has been
    // confirmed, the byte loop can rely on it.
    void decodes() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, at);
        QFETCH(Status, status);
        QFETCH(int, length);
        QFETCH(QString, text);
        const auto image = imageWith(bytes, at);
        const Instruction in = decode(image, at);
        QCOMPARE(in.status, status);
        // QCOMPARE wants the same type on both sides, hence the conversion of the length to int.
        QCOMPARE(int(in.length), length);
        QCOMPARE(in.offset, at);
        // The qualified name is needed because the fetched column "text" hides the function of
        // that name.
        QCOMPARE(QString::fromStdString(romfix::disasm::text(in)), text);
        // The kept bytes are compared over the decoded length, not the row's input, which is
        // longer for undefined rows. The cast makes both sides unsigned, as QByteArray holds plain
        // char and 0x9F may be negative there.
        for (int i = 0; i < length; ++i)
            QCOMPARE(in.bytes[std::size_t(i)], std::uint8_t(bytes[i]));
    }

    // A target is expected when the destination follows from the instruction and its address
    // alone. If it depends on a register or on memory contents, the column holds -1, which cannot
    // clash with a 16-bit address.
    void flow_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Flow>("flow");
        QTest::addColumn<int>("target");  // -1: none known
        QTest::addColumn<bool>("endsPath");
        // All placed at 0x0100.
        // clang-format off
        QTest::newRow("LDA #")           << hex("86 9F")          << Flow::Next   << -1     << false;
        QTest::newRow("RTS")             << hex("39")             << Flow::Return << -1     << true;
        QTest::newRow("RTI")             << hex("3B")             << Flow::Return << -1     << true;
        QTest::newRow("SWI")             << hex("3F")             << Flow::End    << -1     << true;
        QTest::newRow("SWI2")            << hex("10 3F")          << Flow::End    << -1     << true;
        QTest::newRow("SWI3")            << hex("11 3F")          << Flow::End    << -1     << true;
        // Pulling PC from the stack works as a return, and bit 7 of the mask decides it: 0x80 has
        // it, 0x7F pulls everything else and runs on. Pushing PC changes nothing in the flow.
        QTest::newRow("PULS PC")         << hex("35 80")          << Flow::Return << -1     << true;
        QTest::newRow("PULS no PC")      << hex("35 7F")          << Flow::Next   << -1     << false;
        QTest::newRow("PULU PC")         << hex("37 86")          << Flow::Return << -1     << true;
        QTest::newRow("PSHS PC")         << hex("34 80")          << Flow::Next   << -1     << false;
        // Writing PC from a register ends the path with no known target. For TFR that takes PC as
        // the destination, low nibble 5; reading it, as in TFR PC,D, goes on to the next
        // instruction.
        QTest::newRow("TFR X,PC")        << hex("1F 15")          << Flow::End    << -1     << true;
        QTest::newRow("TFR PC,D")        << hex("1F 50")          << Flow::Next   << -1     << false;
        QTest::newRow("EXG X,PC")        << hex("1E 15")          << Flow::End    << -1     << true;
        // EXG writes both registers, so PC on either side ends the path.
        QTest::newRow("EXG PC,X")        << hex("1E 51")          << Flow::End    << -1     << true;
        QTest::newRow("TFR X,Y")         << hex("1F 12")          << Flow::Next   << -1     << false;
        QTest::newRow("BRA")             << hex("20 10")          << Flow::Jump   << 0x0112 << true;
        QTest::newRow("LBRA")            << hex("16 00 10")       << Flow::Jump   << 0x0113 << true;
        // BRN never branches, so it counts as plain Next without a target, although its text shows
        // the address.
        QTest::newRow("BRN")             << hex("21 10")          << Flow::Next   << -1     << false;
        QTest::newRow("LBRN")            << hex("10 21 00 10")    << Flow::Next   << -1     << false;
        QTest::newRow("BEQ")             << hex("27 FE")          << Flow::Branch << 0x0100 << false;
        // A conditional branch has a target and still falls through, so it does not end the path:
        // 0x0104 - 0x0100 = 0x0004.
        QTest::newRow("LBNE")            << hex("10 26 FF 00")    << Flow::Branch << 0x0004 << false;
        // Calls do not end a path, as execution is taken to resume behind them.
        QTest::newRow("BSR")             << hex("8D 10")          << Flow::Call   << 0x0112 << false;
        QTest::newRow("LBSR")            << hex("17 10 00")       << Flow::Call   << 0x1103 << false;
        QTest::newRow("JSR ext")         << hex("BD F1 8B")       << Flow::Call   << 0xF18B << false;
        // A direct address is completed by the DP register at run time, so the operand byte alone
        // gives no target.
        QTest::newRow("JSR <")           << hex("9D 10")          << Flow::Call   << -1     << false;
        QTest::newRow("JSR ,X")          << hex("AD 84")          << Flow::Call   << -1     << false;
        QTest::newRow("JSR [ext]")       << hex("AD 9F 12 34")    << Flow::Call   << -1     << false;
        QTest::newRow("JSR n16,PCR")     << hex("AD 8D 00 10")    << Flow::Call   << 0x0114 << false;
        // The address of the pointer is known, but not the address stored in it, so no target is
        // reported. The form without brackets above does get one.
        QTest::newRow("JSR [n8,PCR]")    << hex("AD 9C 10")       << Flow::Call   << -1     << false;
        QTest::newRow("JMP ext")         << hex("7E 12 34")       << Flow::Jump   << 0x1234 << true;
        // A jump ends the path even when its target is unknown.
        QTest::newRow("JMP <")           << hex("0E 10")          << Flow::Jump   << -1     << true;
        QTest::newRow("JMP ,X")          << hex("6E 84")          << Flow::Jump   << -1     << true;
        QTest::newRow("JMP 5,X")         << hex("6E 05")          << Flow::Jump   << -1     << true;
        QTest::newRow("JMP n8,PCR back") << hex("6E 8C F0")       << Flow::Jump   << 0x00F3 << true;
        QTest::newRow("JMP [n8,PCR]")    << hex("6E 9C 10")       << Flow::Jump   << -1     << true;
        // LEAX computes an address without going there, so the address in its text must not turn
        // up as a flow target.
        QTest::newRow("LEAX n8,PCR")     << hex("30 8C 10")       << Flow::Next   << -1     << false;
        // clang-format on
    }

    void flow() {
        QFETCH(QByteArray, bytes);
        QFETCH(Flow, flow);
        QFETCH(int, target);
        QFETCH(bool, endsPath);
        // The fixed offset 0x0100 matches the addresses written in the rows and leaves room for
        // backward targets such as 0x0004.
        const Instruction in = decode(imageWith(bytes, 0x100), 0x100);
        QCOMPARE(in.status, Status::Decoded);
        QCOMPARE(in.flow, flow);
        QCOMPARE(in.target.has_value() ? int(*in.target) : -1, target);
        QCOMPARE(in.endsPath(), endsPath);
    }

    // Undefined and cut-off instructions end a path; past the end nothing decodes.
    void undecodableEndsPath() {
        // One image serves all cases: 01 at offset 0 is undefined, B7 at offset 1 lacks the second
        // byte of its address, and offset 3 equals the image size.
        const auto image = imageWith(hex("01 B7 D0"), 0);
        QVERIFY(decode(image, 0).endsPath());
        QVERIFY(decode(image, 1).endsPath());
        const Instruction past = decode(image, 3);
        QCOMPARE(past.status, Status::Truncated);
        // A length of zero means that a caller stepping by length would not move on here; it has
        // to stop at the status or at endsPath.
        QCOMPARE(int(past.length), 0);
        QCOMPARE(romfix::disasm::text(past), std::string("FCB"));
        // A negative offset is answered with the same status as one behind the end.
        QCOMPARE(decode(image, -1).status, Status::Truncated);
    }

    // Any two bytes as a whole image: the decoder reads no byte past the end
    // (the sanitizer build catches a stray read), never claims more bytes
    // than there are, and always has a text.
    void neverReadsPastTheEnd() {
        for (int first = 0; first < 256; ++first) {
            for (int second = 0; second < 256; ++second) {
                // The braces matter: they make a vector of two elements, whereas parentheses would
                // be read as a count and a fill value.
                const std::vector<std::uint8_t> image{std::uint8_t(first), std::uint8_t(second)};
                const Instruction in = decode(image, 0);
                // An instruction needing three or more bytes has to come back with the two that
                // exist. Zero is ruled out too, so stepping by length makes progress from any
                // offset inside the image.
                QVERIFY(in.length >= 1 && in.length <= 2);
                if (in.status == Status::Undefined)
                    QCOMPARE(int(in.length), 1);
                QVERIFY(!romfix::disasm::text(in).empty());
                // From the last byte, a complete one-byte instruction, an undefined opcode and a
                // truncated one all have length 1.
                const Instruction last = decode(image, 1);
                QCOMPARE(int(last.length), 1);
            }
        }
    }
};

// Supplies main() without creating an application object, which these tests do not need. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_APPLESS_MAIN(DecoderTest)
#include "decoder_test.moc"
