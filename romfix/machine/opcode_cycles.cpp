#include "romfix/machine/opcode_cycles.h"

namespace romfix::machine {

// Indexed instructions are given with their count for ,R; the postbyte
// adds the rest.
// clang-format off
constexpr CycleMap kPage1Cycles{
//  x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     6,  0,  0,  6,  6,  0,  6,  6,  6,  6,  6,  0,  6,  6,  3,  6,  // 0x: NEG..CLR direct
     0,  0,  2,  4,  0,  0,  5,  9,  0,  2,  3,  0,  3,  2,  8,  6,  // 1x: NOP SYNC LBRA LBSR DAA ORCC ANDCC SEX EXG TFR
     3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  // 2x: short branches
     4,  4,  4,  4,  5,  5,  5,  5,  0,  5,  3,  6, 20, 11,  0, 19,  // 3x: LEA PSH PUL RTS ABX RTI CWAI MUL SWI
     2,  0,  0,  2,  2,  0,  2,  2,  2,  2,  2,  0,  2,  2,  0,  2,  // 4x: NEGA..CLRA
     2,  0,  0,  2,  2,  0,  2,  2,  2,  2,  2,  0,  2,  2,  0,  2,  // 5x: NEGB..CLRB
     6,  0,  0,  6,  6,  0,  6,  6,  6,  6,  6,  0,  6,  6,  3,  6,  // 6x: NEG..CLR indexed
     7,  0,  0,  7,  7,  0,  7,  7,  7,  7,  7,  0,  7,  7,  4,  7,  // 7x: NEG..CLR extended
     2,  2,  2,  4,  2,  2,  2,  0,  2,  2,  2,  2,  4,  7,  3,  0,  // 8x: A immediate, SUBD CMPX BSR LDX
     4,  4,  4,  6,  4,  4,  4,  4,  4,  4,  4,  4,  6,  7,  5,  5,  // 9x: A direct, JSR STX
     4,  4,  4,  6,  4,  4,  4,  4,  4,  4,  4,  4,  6,  7,  5,  5,  // Ax: A indexed
     5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  5,  7,  8,  6,  6,  // Bx: A extended
     2,  2,  2,  4,  2,  2,  2,  0,  2,  2,  2,  2,  3,  0,  3,  0,  // Cx: B immediate, ADDD LDD LDU
     4,  4,  4,  6,  4,  4,  4,  4,  4,  4,  4,  4,  5,  5,  5,  5,  // Dx: B direct, STD STU
     4,  4,  4,  6,  4,  4,  4,  4,  4,  4,  4,  4,  5,  5,  5,  5,  // Ex: B indexed
     5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  5,  6,  6,  6,  6,  // Fx: B extended
};
// clang-format on

constexpr CycleMap kPage2Cycles = [] {
    CycleMap t{};
    for (int op = 0x21; op <= 0x2F; ++op)
        t[op] = 5;  // LBRN .. LBLE, one more when taken
    t[0x3F] = 20;   // SWI2
    // clang-format off
    t[0x83] = 5;  t[0x8C] = 5;  t[0x8E] = 4;                // CMPD CMPY LDY immediate
    t[0x93] = 7;  t[0x9C] = 7;  t[0x9E] = 6;  t[0x9F] = 6;  // direct, STY
    t[0xA3] = 7;  t[0xAC] = 7;  t[0xAE] = 6;  t[0xAF] = 6;  // indexed
    t[0xB3] = 8;  t[0xBC] = 8;  t[0xBE] = 7;  t[0xBF] = 7;  // extended
    t[0xCE] = 4;                                            // LDS immediate
    t[0xDE] = 6;  t[0xDF] = 6;                              // LDS STS direct
    t[0xEE] = 6;  t[0xEF] = 6;                              // indexed
    t[0xFE] = 7;  t[0xFF] = 7;                              // extended
    // clang-format on
    return t;
}();

constexpr CycleMap kPage3Cycles = [] {
    CycleMap t{};
    t[0x3F] = 20;  // SWI3
    // clang-format off
    t[0x83] = 5;  t[0x8C] = 5;  // CMPU CMPS immediate
    t[0x93] = 7;  t[0x9C] = 7;  // direct
    t[0xA3] = 7;  t[0xAC] = 7;  // indexed
    t[0xB3] = 8;  t[0xBC] = 8;  // extended
    // clang-format on
    return t;
}();

int indexedExtraCycles(const disasm::Postbyte& postbyte) {
    using disasm::IndexForm;
    int extra = 0;
    switch (postbyte.form) {
    case IndexForm::NoOffset: extra = 0; break;    // ,R
    case IndexForm::Offset5: extra = 1; break;     // n,R
    case IndexForm::Offset8: extra = 1; break;     // n,R
    case IndexForm::Offset16: extra = 4; break;    // nn,R
    case IndexForm::AccumA: extra = 1; break;      // A,R
    case IndexForm::AccumB: extra = 1; break;      // B,R
    case IndexForm::AccumD: extra = 4; break;      // D,R
    case IndexForm::Increment1: extra = 2; break;  // ,R+
    case IndexForm::Increment2: extra = 3; break;  // ,R++
    case IndexForm::Decrement1: extra = 2; break;  // ,-R
    case IndexForm::Decrement2: extra = 3; break;  // ,--R
    case IndexForm::Pcr8: extra = 1; break;        // n,PCR
    case IndexForm::Pcr16: extra = 5; break;       // nn,PCR
    case IndexForm::Extended: extra = 2; break;    // [nn]: 5 with the indirection
    case IndexForm::Undefined: return 0;
    }
    return postbyte.indirect ? extra + 3 : extra;  // the indirection's address fetch
}

}  // namespace romfix::machine
