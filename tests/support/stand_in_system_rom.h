#pragma once
// A stand-in for the console's system ROM, assembled by hand for the tests:
// at reset it sets up the interface chip, checks the cartridge's "g GCE ",
// walks the title list and jumps behind it; its frame wait at $F192 waits
// for timer 2, restarts it for the next frame (30000 cycles: 50 frames a
// second) and reads the buttons through the sound chip's port into $C80F.

#include "tests/support/romfix_fixtures.h"

#include <QByteArray>

namespace romfix::testing {

inline constexpr int kStandInNoCartridgeLoop = 0xF044;  // where it waits without a cartridge
inline constexpr int kStandInButtons = 0xC80F;          // the frame wait's button read lands here

// The 4 KiB for $F000-$FFFF.
inline QByteArray standInSystemRom4k() {
    QByteArray rom(0x1000, static_cast<char>(0xFF));
    auto place = [&rom](int address, const QByteArray& bytes) {
        rom.replace(address - 0xF000, bytes.size(), bytes);
    };
    place(0xF000, hex("10 CE CB EA"     // F000  LDS #$CBEA
                      "86 9F"           // F004  LDA #$9F
                      "B7 D0 02"        // F006  STA $D002     DDRB: bits 0-4 and 7 out
                      "86 FF"           // F009  LDA #$FF
                      "B7 D0 03"        // F00B  STA $D003     DDRA: all out
                      "86 01"           // F00E  LDA #$01
                      "B7 D0 00"        // F010  STA $D000     sound bus idle
                      "86 30"           // F013  LDA #$30
                      "B7 D0 08"        // F015  STA $D008
                      "86 75"           // F018  LDA #$75
                      "B7 D0 09"        // F01A  STA $D009     T2 for the first frame
                      "8E 00 00"        // F01D  LDX #$0000
                      "CE F0 80"        // F020  LDU #$F080    "g GCE "
                      "C6 06"           // F023  LDB #6
                      "A6 80"           // F025  LDA ,X+
                      "A1 C0"           // F027  CMPA ,U+
                      "26 19"           // F029  BNE $F044
                      "5A"              // F02B  DECB
                      "26 F7"           // F02C  BNE $F025
                      "8E 00 0D"        // F02E  LDX #$000D    the title list, behind the music pointer
                      "12 12 12 12 12"  // F031  NOP x5
                      "A6 80"           // F036  LDA ,X+       a title's height, or 0: the list ends
                      "27 0E"           // F038  BEQ $F048
                      "30 03"           // F03A  LEAX 3,X      width, y, x
                      "A6 80"           // F03C  LDA ,X+       the text, up to $80
                      "81 80"           // F03E  CMPA #$80
                      "26 FA"           // F040  BNE $F03C
                      "20 F2"           // F042  BRA $F036
                      "20 FE"           // F044  BRA $F044     no cartridge
                      "12 12"           // F046  NOP ; NOP
                      "6E 84"));        // F048  JMP ,X        the game, behind the list
    place(0xF080, QByteArray("g GCE "));
    place(0xF192, hex("86 20"     // F192  LDA #$20
                      "B5 D0 0D"  // F194  BITA $D00D    timer 2's flag
                      "27 FB"     // F197  BEQ $F194
                      "86 30"     // F199  LDA #$30
                      "B7 D0 08"  // F19B  STA $D008
                      "86 75"     // F19E  LDA #$75
                      "B7 D0 09"  // F1A0  STA $D009     T2 = $7530
                      "86 0E"     // F1A3  LDA #$0E
                      "B7 D0 01"  // F1A5  STA $D001     sound register 14 on port A
                      "86 19"     // F1A8  LDA #$19
                      "B7 D0 00"  // F1AA  STA $D000     BDIR+BC1: latch the number
                      "86 01"     // F1AD  LDA #$01
                      "B7 D0 00"  // F1AF  STA $D000     idle
                      "7F D0 03"  // F1B2  CLR $D003     port A in
                      "86 09"     // F1B5  LDA #$09
                      "B7 D0 00"  // F1B7  STA $D000     BC1: the chip drives port A
                      "B6 D0 01"  // F1BA  LDA $D001     the buttons
                      "B7 C8 0F"  // F1BD  STA $C80F
                      "86 01"     // F1C0  LDA #$01
                      "B7 D0 00"  // F1C2  STA $D000     idle
                      "86 FF"     // F1C5  LDA #$FF
                      "B7 D0 03"  // F1C7  STA $D003     port A out
                      "39"        // F1CA  RTS
                      "3B"));     // F1CB  RTI           every interrupt's handler
    place(0xFFF2, hex("F1 CB F1 CB F1 CB F1 CB F1 CB F1 CB F0 00"));  // SWI3 .. NMI, RESET $F000
    return rom;
}

// The 8 KiB for $E000-$FFFF: $E000-$EFFF unused.
inline QByteArray standInSystemRom8k() {
    return QByteArray(0x1000, static_cast<char>(0xFF)) + standInSystemRom4k();
}

// A game that counts its frames in $C880: JSR $F192 ; INC $C880 ; BRA.
inline QByteArray frameCountingGame() {
    return cartridge(
        hex("BD F1 92"  // 000E  JSR $F192
            "7C C8 80"  // 0011  INC $C880
            "20 F8"));  // 0014  BRA $000E
}

}  // namespace romfix::testing
