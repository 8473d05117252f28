#pragma once
// A stand-in for the console's system ROM, assembled by hand for the tests:
// at reset it sets up the interface chip, checks the cartridge's "g GCE ",
// walks the title list from offset 13 and jumps behind it. Its frame wait
// at $F192 waits for timer 2, restarts it for the next frame (30000
// cycles: 50 frames a second) and counts the frame in $C825-$C826; its
// button read at $F1BA reads the buttons through the sound chip's port into
// $C80F. The set-up routines a game calls ($F14C, $F18B, $F1AA, and those
// the patcher's replacements call) are there in short.

#include "tests/support/romfix_fixtures.h"

#include <QByteArray>

namespace romfix::testing {

inline constexpr int kStandInNoCartridgeLoop = 0xF044;  // where it waits without a cartridge
inline constexpr int kStandInButtons = 0xC80F;          // the button read at $F1BA lands here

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
    place(0xF14C, hex("BD F1 AA"     // F14C  JSR $F1AA     the VIA set-up
                      "86 FF"        // F14F  LDA #$FF
                      "97 03"        // F151  STA <$03      DDRA
                      "CC 01 00"     // F153  LDD #$0100
                      "DD 00"        // F156  STD <$00      ORB, ORA
                      "CC 98 7F"     // F158  LDD #$987F
                      "97 0B"        // F15B  STA <$0B      ACR
                      "D7 04"        // F15D  STB <$04      T1 low latch
                      "39"));        // F15F  RTS
    place(0xF164, hex("39"));        // F164  RTS
    place(0xF18B, hex("BD F1 4C"     // F18B  JSR $F14C     the whole set-up
                      "39"));        // F18E  RTS
    place(0xF192, hex("86 20"        // F192  LDA #$20      the frame wait
                      "B5 D0 0D"     // F194  BITA $D00D    timer 2's flag
                      "27 FB"        // F197  BEQ $F194
                      "7E F2 00"));  // F199  JMP $F200
    place(0xF1AA, hex("86 D0"        // F1AA  LDA #$D0
                      "1F 8B"        // F1AC  TFR A,DP
                      "39"));        // F1AE  RTS
    place(0xF1BA, hex("7E F2 40"));  // F1BA  JMP $F240     the button read
    place(0xF200, hex("86 30"        // F200  LDA #$30
                      "B7 D0 08"     // F202  STA $D008
                      "86 75"        // F205  LDA #$75
                      "B7 D0 09"     // F207  STA $D009     T2 = $7530
                      "FC C8 25"     // F20A  LDD $C825
                      "C3 00 01"     // F20D  ADDD #1
                      "FD C8 25"     // F210  STD $C825     the frame counter
                      "39"));        // F213  RTS
    place(0xF240, hex("86 0E"        // F240  LDA #$0E
                      "B7 D0 01"     // F242  STA $D001     sound register 14 on port A
                      "86 19"        // F245  LDA #$19
                      "B7 D0 00"     // F247  STA $D000     BDIR+BC1: latch the number
                      "86 01"        // F24A  LDA #$01
                      "B7 D0 00"     // F24C  STA $D000     idle
                      "7F D0 03"     // F24F  CLR $D003     port A in
                      "86 09"        // F252  LDA #$09
                      "B7 D0 00"     // F254  STA $D000     BC1: the chip drives port A
                      "B6 D0 01"     // F257  LDA $D001     the buttons
                      "B7 C8 0F"     // F25A  STA $C80F
                      "86 01"        // F25D  LDA #$01
                      "B7 D0 00"     // F25F  STA $D000     idle
                      "86 FF"        // F262  LDA #$FF
                      "B7 D0 03"     // F264  STA $D003     port A out
                      "39"));        // F267  RTS
    place(0xF272, hex("39"));        // F272  RTS
    place(0xF354, hex("39"));        // F354  RTS
    place(0xF2F0, hex("3B"));        // F2F0  RTI           every interrupt's handler
    place(0xFFF2, hex("F2 F0 F2 F0 F2 F0 F2 F0 F2 F0 F2 F0 F0 00"));  // SWI3 .. NMI, RESET $F000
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
