/*
 * Interprets 6809 machine code: while the CPU runs, each step() either takes an interrupt or
 * executes one instruction, and m_cycles grows by the cost. A table per opcode page gives the
 * addressing mode and base cycles, operandAddress() turns the mode into an address, and the page's
 * executor does the work with the helpers in CpuOps. Interrupt requests are looked at only between
 * instructions or while waiting. An undefined opcode stops the CPU until reset(), which must also
 * come before the first step because it loads the PC.
 */
#include "romfix/machine/cpu6809.h"

#include "romfix/disasm/opcode_map.h"
#include "romfix/machine/opcode_cycles.h"

#include <array>

namespace romfix::machine {

using disasm::IndexForm;
using disasm::Mode;

namespace {

// What step() needs of one opcode cell: the decoder's addressing mode and
// the manual's count, joined once so that dispatch reads one small row.
struct Cell {
    Mode mode = Mode::Inherent;
    std::uint8_t cycles = 0;  // 0: undefined
};
using CellMap = std::array<Cell, 256>;

CellMap joinCells(const disasm::OpcodeMap& opcodes, const CycleMap& cycles) {
    CellMap cells{};
    for (std::size_t op = 0; op < cells.size(); ++op) {
        // A cell without a mnemonic keeps its 0 cycles, which the executors take as undefined,
        // whatever the cycle map holds there.
        if (opcodes[op].mnemonic.empty())
            continue;
        cells[op] = {opcodes[op].mode, cycles[op]};
    }
    return cells;
}

const CellMap kPage1Cells = joinCells(disasm::kPage1Opcodes, kPage1Cycles);
const CellMap kPage2Cells = joinCells(disasm::kPage2Opcodes, kPage2Cycles);
const CellMap kPage3Cells = joinCells(disasm::kPage3Opcodes, kPage3Cycles);

// Extra cycles of the indexed forms, worked out once per postbyte. indexedAddress() rejects
// undefined postbytes before it looks here.
const std::array<std::uint8_t, 256> kPostbyteCycles = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t b = 0; b < t.size(); ++b)
        t[b] = static_cast<std::uint8_t>(indexedExtraCycles(disasm::kPostbytes[b]));
    return t;
}();

using namespace cc;

// Sets N and Z from the result and passes the other flags through, so callers change V, C and H
// only where the instruction does.
inline std::uint8_t withNZ8(std::uint8_t flags, std::uint8_t r) {
    flags &= static_cast<std::uint8_t>(~(N | Z));
    if (r & 0x80)
        flags |= N;
    if (r == 0)
        flags |= Z;
    return flags;
}
inline std::uint8_t withNZ16(std::uint8_t flags, std::uint16_t r) {
    flags &= static_cast<std::uint8_t>(~(N | Z));
    if (r & 0x8000)
        flags |= N;
    if (r == 0)
        flags |= Z;
    return flags;
}
inline void setFlag(std::uint8_t& flags, std::uint8_t bit, bool on) {
    flags = on ? static_cast<std::uint8_t>(flags | bit) : static_cast<std::uint8_t>(flags & ~bit);
}

}  // namespace

// The arithmetic and logic of the instructions, on the condition codes.
struct CpuOps {
    static std::uint8_t add8(std::uint8_t& f, std::uint8_t a, std::uint8_t b, bool carry) {
        const unsigned r = a + b + (carry ? 1u : 0u);
        const auto r8 = static_cast<std::uint8_t>(r);
        f = withNZ8(f, r8);
        // Bit 4 of a ^ b ^ r is the carry that came out of the low nibble. V is set when both
        // operands differ in sign from the result: $7F + $01 = $80 sets H, V and N and leaves C
        // clear.
        setFlag(f, H, ((a ^ b ^ r) & 0x10) != 0);
        setFlag(f, V, ((a ^ r) & (b ^ r) & 0x80) != 0);
        setFlag(f, C, (r & 0x100) != 0);
        return r8;
    }
    static std::uint8_t sub8(std::uint8_t& f, std::uint8_t a, std::uint8_t b, bool borrow) {
        // The unsigned subtraction wraps below zero, so bit 8 of r is the borrow: $00 - $01 gives
        // $FF with C set. H is left as it was. The compare instructions call this for the flags
        // alone.
        const unsigned r = a - b - (borrow ? 1u : 0u);
        const auto r8 = static_cast<std::uint8_t>(r);
        f = withNZ8(f, r8);
        setFlag(f, V, ((a ^ b) & (a ^ r) & 0x80) != 0);
        setFlag(f, C, (r & 0x100) != 0);
        return r8;
    }
    static std::uint16_t add16(std::uint8_t& f, std::uint16_t a, std::uint16_t b) {
        // Worked out in 32 bits so that bit 16 holds the carry. Unlike add8, it leaves H alone.
        const std::uint32_t r = std::uint32_t{a} + b;
        const auto r16 = static_cast<std::uint16_t>(r);
        f = withNZ16(f, r16);
        setFlag(f, V, ((a ^ r) & (b ^ r) & 0x8000) != 0);
        setFlag(f, C, (r & 0x10000) != 0);
        return r16;
    }
    static std::uint16_t sub16(std::uint8_t& f, std::uint16_t a, std::uint16_t b) {
        // As in sub8, wrapping turns bit 16 into the borrow: $1000 - $2000 gives $F000 with C and
        // N set.
        const std::uint32_t r = std::uint32_t{a} - b;
        const auto r16 = static_cast<std::uint16_t>(r);
        f = withNZ16(f, r16);
        setFlag(f, V, ((a ^ b) & (a ^ r) & 0x8000) != 0);
        setFlag(f, C, (r & 0x10000) != 0);
        return r16;
    }
    // Serves loads and stores as well as the logic operations: N and Z follow the value, V is
    // cleared, C survives.
    static std::uint8_t logic8(std::uint8_t& f, std::uint8_t r) {
        f = withNZ8(f, r);
        f &= static_cast<std::uint8_t>(~V);
        return r;
    }
    static std::uint16_t logic16(std::uint8_t& f, std::uint16_t r) {
        f = withNZ16(f, r);
        f &= static_cast<std::uint8_t>(~V);
        return r;
    }

    // The read-modify-write group by the opcode's low nibble (NEG .. CLR;
    // TST and JMP are handled by the caller). Returns the result.
    static std::uint8_t modify(std::uint8_t& f, int operation, std::uint8_t m) {
        std::uint8_t r = 0;
        switch (operation) {
        case 0x0:  // NEG
            r = static_cast<std::uint8_t>(-m);
            f = withNZ8(f, r);
            // $80 has no positive counterpart and negates to itself, hence V. C is clear only for
            // an operand of 0, as in 0 - m.
            setFlag(f, V, m == 0x80);
            setFlag(f, C, m != 0);
            return r;
        case 0x3:  // COM
            r = static_cast<std::uint8_t>(~m);
            logic8(f, r);
            f |= C;
            return r;
        case 0x4:  // LSR
            r = static_cast<std::uint8_t>(m >> 1);
            f = withNZ8(f, r);
            setFlag(f, C, (m & 1) != 0);
            return r;
        case 0x6:  // ROR
            // The old carry enters at bit 7 and has to be used before C is overwritten with the
            // bit shifted out: $01 with C set gives $80 and C set again.
            r = static_cast<std::uint8_t>(m >> 1 | ((f & C) ? 0x80 : 0));
            f = withNZ8(f, r);
            setFlag(f, C, (m & 1) != 0);
            return r;
        case 0x7:  // ASR
            r = static_cast<std::uint8_t>(m >> 1 | (m & 0x80));
            f = withNZ8(f, r);
            setFlag(f, C, (m & 1) != 0);
            return r;
        case 0x8:  // ASL / LSL
            r = static_cast<std::uint8_t>(m << 1);
            f = withNZ8(f, r);
            // V tells that the sign changed: $40 becomes $80 and sets it, $C0 becomes $80 and does
            // not.
            setFlag(f, V, ((m ^ (m << 1)) & 0x80) != 0);
            setFlag(f, C, (m & 0x80) != 0);
            return r;
        case 0x9:  // ROL
            r = static_cast<std::uint8_t>(m << 1 | ((f & C) ? 1 : 0));
            f = withNZ8(f, r);
            setFlag(f, V, ((m ^ (m << 1)) & 0x80) != 0);
            setFlag(f, C, (m & 0x80) != 0);
            return r;
        case 0xA:  // DEC
            // DEC and INC leave C alone, so a loop counter can be stepped in the middle of a
            // multi-byte addition.
            r = static_cast<std::uint8_t>(m - 1);
            f = withNZ8(f, r);
            setFlag(f, V, m == 0x80);
            return r;
        case 0xC:  // INC
            r = static_cast<std::uint8_t>(m + 1);
            f = withNZ8(f, r);
            setFlag(f, V, m == 0x7F);
            return r;
        case 0xD:  // TST
            // The operand comes back unchanged, so the accumulator forms can store the result like
            // any other.
            logic8(f, m);
            return m;
        default:  // 0xF CLR
            f = static_cast<std::uint8_t>((f & ~(N | V | C)) | Z);
            return 0;
        }
    }

    static bool condition(std::uint8_t f, int code) {
        // The unsigned tests use C and Z, the signed ones N, V and Z. After comparing $80 with $01
        // the result is $7F with V set and C clear: BHI is taken (128 > 1) and so is BLT (-128 <
        // 1).
        const bool n = f & N, z = f & Z, v = f & V, c = f & C;
        switch (code & 0x0F) {
        case 0x0: return true;          // BRA
        case 0x1: return false;         // BRN
        case 0x2: return !(c || z);     // BHI
        case 0x3: return c || z;        // BLS
        case 0x4: return !c;            // BCC
        case 0x5: return c;             // BCS
        case 0x6: return !z;            // BNE
        case 0x7: return z;             // BEQ
        case 0x8: return !v;            // BVC
        case 0x9: return v;             // BVS
        case 0xA: return !n;            // BPL
        case 0xB: return n;             // BMI
        case 0xC: return n == v;        // BGE
        case 0xD: return n != v;        // BLT
        case 0xE: return !z && n == v;  // BGT
        default: return z || n != v;    // BLE
        }
    }

    static std::uint8_t daa(std::uint8_t& f, std::uint8_t a) {
        // Corrects a binary sum of two packed decimal numbers. $19 + $28 gives $41 with H set, and
        // adding $06 makes it $47. For $9A both digits need it: adding $66 gives $00 with C set. A
        // carry that was already set stays set, as it forces the $60 correction.
        const int low = a & 0x0F, high = a >> 4;
        int correction = 0;
        if ((f & H) || low > 9)
            correction |= 0x06;
        if ((f & C) || high > 9 || (high > 8 && low > 9))
            correction |= 0x60;
        const auto r = static_cast<std::uint8_t>(a + correction);
        f = withNZ8(f, r);
        f &= static_cast<std::uint8_t>(~V);
        if (correction & 0x60)
            f |= C;
        return r;
    }

    // TFR/EXG register codes: 0 D, 1 X, 2 Y, 3 U, 4 S, 5 PC, 8 A, 9 B,
    // A CC, B DP. An 8-bit register read as 16 bits has $FF above it; a
    // 16-bit value written to an 8-bit register leaves its low byte.
    static bool validRegister(int code) { return code <= 5 || (code >= 8 && code <= 11); }
    // The caller checks the code with validRegister() first, so the default case here and in
    // writeRegister() stands for DP alone.
    static std::uint16_t readRegister(const Registers& r, int code) {
        switch (code) {
        case 0x0: return r.d();
        case 0x1: return r.x;
        case 0x2: return r.y;
        case 0x3: return r.u;
        case 0x4: return r.s;
        case 0x5: return r.pc;
        case 0x8: return static_cast<std::uint16_t>(0xFF00 | r.a);
        case 0x9: return static_cast<std::uint16_t>(0xFF00 | r.b);
        case 0xA: return static_cast<std::uint16_t>(0xFF00 | r.cc);
        default: return static_cast<std::uint16_t>(0xFF00 | r.dp);
        }
    }
    static void writeRegister(Registers& r, int code, std::uint16_t value) {
        const auto low = static_cast<std::uint8_t>(value);
        switch (code) {
        case 0x0: r.setD(value); break;
        case 0x1: r.x = value; break;
        case 0x2: r.y = value; break;
        case 0x3: r.u = value; break;
        case 0x4: r.s = value; break;
        case 0x5: r.pc = value; break;
        case 0x8: r.a = low; break;
        case 0x9: r.b = low; break;
        case 0xA: r.cc = low; break;
        default: r.dp = low; break;
        }
    }
};

std::uint16_t Cpu6809::read16(std::uint16_t address) {
    // The high byte lies at the lower address and is read in a statement of its own, because C++
    // does not fix the order of the operands of |, and a device may notice the order. The second
    // address wraps from $FFFF to $0000.
    const std::uint8_t high = read(address);
    return static_cast<std::uint16_t>(high << 8 | read(static_cast<std::uint16_t>(address + 1)));
}

void Cpu6809::write16(std::uint16_t address, std::uint16_t value) {
    write(address, static_cast<std::uint8_t>(value >> 8));
    write(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value));
}

std::uint16_t Cpu6809::fetch16() {
    // The PC moves only after both bytes are read, and callers that add an offset to it rely on it
    // standing behind the operand.
    const std::uint16_t value = read16(m_r.pc);
    m_r.pc = static_cast<std::uint16_t>(m_r.pc + 2);
    return value;
}

// Both maskable interrupts start masked, and NMI stays off until the program loads S. The start
// address comes through the bus, so the memory behind the vector must be mapped by now. A, B, X,
// Y, U, S and the cycle count keep their values.
void Cpu6809::reset() {
    m_r.dp = 0;
    m_r.cc |= I | F;
    m_r.pc = read16(vector::Reset);
    m_state = CpuState::Running;
    m_nmiArmed = false;
    m_nmiPending = false;
}

namespace {

// Pushes onto the stack that `sp` points at, in the order PC, U/S, Y, X,
// DP, B, A, CC that the postbyte's bits 7 to 0 name. Returns the bytes.
template <typename Push16, typename Push8>
int pushList(std::uint8_t list, const Registers& r, std::uint16_t other, Push16 push16, Push8 push8) {
    // `other` is the stack pointer that is not being pushed on: U for a push on S, S for a push on
    // U. The PC goes first and so ends at the highest address, CC last at the lowest. A full list
    // takes 12 bytes.
    int bytes = 0;
    if (list & 0x80)
        push16(r.pc), bytes += 2;
    if (list & 0x40)
        push16(other), bytes += 2;
    if (list & 0x20)
        push16(r.y), bytes += 2;
    if (list & 0x10)
        push16(r.x), bytes += 2;
    if (list & 0x08)
        push8(r.dp), bytes += 1;
    if (list & 0x04)
        push8(r.b), bytes += 1;
    if (list & 0x02)
        push8(r.a), bytes += 1;
    if (list & 0x01)
        push8(r.cc), bytes += 1;
    return bytes;
}

}  // namespace

// Callers set E in CC before the call, because the stacked copy of E tells RTI later to pull the
// whole state.
void Cpu6809::stackEverything() {
    auto push8 = [this](std::uint8_t v) {
        m_r.s = static_cast<std::uint16_t>(m_r.s - 1);
        write(m_r.s, v);
    };
    auto push16 = [&](std::uint16_t v) {
        // The stack grows downwards, so pushing the low byte first leaves the word high byte first
        // in memory, as read16() expects.
        push8(static_cast<std::uint8_t>(v));
        push8(static_cast<std::uint8_t>(v >> 8));
    };
    pushList(0xFF, m_r, m_r.u, push16, push8);
}

void Cpu6809::enterVector(std::uint16_t vectorAddress) {
    m_r.pc = read16(vectorAddress);
}

// Between instructions: NMI (once S was loaded), then FIRQ, then IRQ.
bool Cpu6809::takeInterrupt() {
    // The NMI request is used up here. The IRQ and FIRQ lines are left as they are, so the masks
    // set on entry are what keeps a line that is still up from interrupting its own handler.
    if (m_nmiPending && m_nmiArmed) {
        m_nmiPending = false;
        m_r.cc |= E;
        stackEverything();
        // The masks are set after CC was stacked, so that RTI brings back the ones the interrupted
        // program had.
        m_r.cc |= I | F;
        enterVector(vector::Nmi);
        m_cycles += kIrqEntryCycles;
        return true;
    }
    if (m_firq && !(m_r.cc & F)) {
        // The fast interrupt stacks just PC and CC, three bytes, and clears E first so that RTI
        // pulls no more than that.
        m_r.cc &= static_cast<std::uint8_t>(~E);
        m_r.s = static_cast<std::uint16_t>(m_r.s - 1);
        write(m_r.s, static_cast<std::uint8_t>(m_r.pc));
        m_r.s = static_cast<std::uint16_t>(m_r.s - 1);
        write(m_r.s, static_cast<std::uint8_t>(m_r.pc >> 8));
        m_r.s = static_cast<std::uint16_t>(m_r.s - 1);
        write(m_r.s, m_r.cc);
        m_r.cc |= I | F;
        enterVector(vector::Firq);
        m_cycles += kFirqEntryCycles;
        return true;
    }
    if (m_irq && !(m_r.cc & I)) {
        m_r.cc |= E;
        stackEverything();
        // F is left alone, so a FIRQ can still interrupt an IRQ handler.
        m_r.cc |= I;
        enterVector(vector::Irq);
        m_cycles += kIrqEntryCycles;
        return true;
    }
    return false;
}

void Cpu6809::idleUntil(std::uint64_t cycle) {
    // Has the same effect as stepping through the idle cycles one by one. After CWAI a masked line
    // does not end the wait, whereas after SYNC it does, hence the two tests. A cycle that has
    // already passed changes nothing.
    const bool lineUp = m_irq || m_firq || (m_nmiPending && m_nmiArmed);
    const bool waiting =
        (m_state == CpuState::Waiting && !interruptDue()) || (m_state == CpuState::Syncing && !lineUp);
    if (waiting && cycle > m_cycles)
        m_cycles = cycle;
}

int Cpu6809::stopUndefined() {
    // The PC goes back to the first byte of the instruction, its prefix included, so the registers
    // show where the program stopped.
    m_state = CpuState::Undefined;
    m_undefinedAt = m_instructionStart;
    m_r.pc = m_instructionStart;
    return 0;
}

// Returns the cycles that passed. That is 0 once the CPU has stopped at an undefined opcode, so a
// caller looping on cycles has to check the state as well.
int Cpu6809::step() {
    const std::uint64_t start = m_cycles;
    switch (m_state) {
    case CpuState::Running: break;
    case CpuState::Undefined: return 0;
    case CpuState::Waiting: {
        // CWAI stacked everything already: an interrupt goes straight to its vector.
        if (m_nmiPending && m_nmiArmed) {
            m_nmiPending = false;
            // Nothing is stacked here, and CWAI saved CC with E set. RTI therefore pulls the whole
            // state even after a FIRQ.
            m_r.cc |= I | F;
            enterVector(vector::Nmi);
        } else if (m_firq && !(m_r.cc & F)) {
            m_r.cc |= I | F;
            enterVector(vector::Firq);
        } else if (m_irq && !(m_r.cc & I)) {
            m_r.cc |= I;
            enterVector(vector::Irq);
        } else {
            m_cycles += 1;
            return 1;
        }
        m_state = CpuState::Running;
        return static_cast<int>(m_cycles - start);
    }
    case CpuState::Syncing:
        // Any interrupt line ends the wait; a masked one just lets the
        // next instruction run.
        if (!(m_irq || m_firq || (m_nmiPending && m_nmiArmed))) {
            m_cycles += 1;
            return 1;
        }
        m_state = CpuState::Running;
        break;
    }
    // Taking an interrupt is a step of its own; the handler's first instruction runs in the next
    // one. The test of the three requests spares the call in the usual case. An NMI that is
    // pending but not armed passes it and is turned down inside.
    if ((m_irq || m_firq || m_nmiPending) && takeInterrupt())
        return static_cast<int>(m_cycles - start);

    // Kept before anything is fetched, since stopUndefined() needs the address after the PC has
    // moved on.
    m_instructionStart = m_r.pc;
    const std::uint8_t opcode = fetch();
    if (opcode == disasm::kPage2Prefix)
        executePage2(fetch());
    else if (opcode == disasm::kPage3Prefix)
        executePage3(fetch());
    else
        executePage1(opcode);
    if (m_state == CpuState::Undefined) {
        // Takes back cycles the executor had already added, so an instruction that did not run
        // costs no time.
        m_cycles = start;
        return 0;
    }
    return static_cast<int>(m_cycles - start);
}

bool Cpu6809::indexedAddress(std::uint16_t& address) {
    const std::uint8_t postbyte = fetch();
    const disasm::Postbyte& p = disasm::decodePostbyte(postbyte);
    // Bits 5 and 6 of the postbyte pick the register: $E4 has both set and means S. A pointer is
    // used because the increment and decrement forms change the register itself.
    std::uint16_t* reg = nullptr;
    switch ((postbyte >> 5) & 0x03) {
    case 0: reg = &m_r.x; break;
    case 1: reg = &m_r.y; break;
    case 2: reg = &m_r.u; break;
    default: reg = &m_r.s; break;
    }
    std::uint16_t ea = 0;
    switch (p.form) {
    case IndexForm::Offset5: ea = static_cast<std::uint16_t>(*reg + p.offset5); break;
    case IndexForm::NoOffset: ea = *reg; break;
    case IndexForm::Increment1:
        // The increment forms use the address from before the change, the decrement forms below
        // the one after it. A stack that grows downwards thus pushes with a decrement and pulls
        // with an increment.
        ea = *reg;
        *reg = static_cast<std::uint16_t>(*reg + 1);
        break;
    case IndexForm::Increment2:
        ea = *reg;
        *reg = static_cast<std::uint16_t>(*reg + 2);
        break;
    case IndexForm::Decrement1:
        *reg = static_cast<std::uint16_t>(*reg - 1);
        ea = *reg;
        break;
    case IndexForm::Decrement2:
        *reg = static_cast<std::uint16_t>(*reg - 2);
        ea = *reg;
        break;
    // A and B count as signed offsets: $FF reaches one byte below the register. D needs no sign
    // extension, as adding $FFFF modulo 65536 also steps back by one.
    case IndexForm::AccumA: ea = static_cast<std::uint16_t>(*reg + static_cast<std::int8_t>(m_r.a)); break;
    case IndexForm::AccumB: ea = static_cast<std::uint16_t>(*reg + static_cast<std::int8_t>(m_r.b)); break;
    case IndexForm::AccumD: ea = static_cast<std::uint16_t>(*reg + m_r.d()); break;
    case IndexForm::Offset8: {
        const auto offset = static_cast<std::int8_t>(fetch());
        ea = static_cast<std::uint16_t>(*reg + offset);
        break;
    }
    case IndexForm::Offset16: ea = static_cast<std::uint16_t>(*reg + fetch16()); break;
    case IndexForm::Pcr8: {
        // The offset counts from the byte behind it, so it is fetched in its own statement before
        // the PC is used. Within one expression the order would not be fixed.
        const auto offset = static_cast<std::int8_t>(fetch());
        ea = static_cast<std::uint16_t>(m_r.pc + offset);
        break;
    }
    case IndexForm::Pcr16: {
        const std::uint16_t offset = fetch16();
        ea = static_cast<std::uint16_t>(m_r.pc + offset);
        break;
    }
    case IndexForm::Extended: ea = fetch16(); break;
    case IndexForm::Undefined: return false;
    }
    m_cycles += kPostbyteCycles[postbyte];
    // The indirect forms read the final address from the one found so far. By then a register
    // increment or decrement has already happened.
    if (p.indirect)
        ea = read16(ea);
    address = ea;
    return true;
}

bool Cpu6809::operandAddress(Mode mode, std::uint16_t& address) {
    Registers& r = m_r;
    switch (mode) {
    // An immediate operand is given as the address of the byte within the instruction, so the
    // executors can use read(ea) for all modes alike, with the PC already moved past it.
    case Mode::Immediate8: address = r.pc++; return true;
    case Mode::Immediate16:
        address = r.pc;
        r.pc = static_cast<std::uint16_t>(r.pc + 2);
        return true;
    // DP supplies the high byte: with DP = $C8 the operand $25 means $C825.
    case Mode::Direct: address = static_cast<std::uint16_t>(r.dp << 8 | fetch()); return true;
    case Mode::Extended: address = fetch16(); return true;
    case Mode::Indexed: return indexedAddress(address);
    // Modes without a memory operand fetch nothing and leave the address alone. Branch offsets,
    // register pairs and stack lists are fetched by the executors.
    default: return true;
    }
}

int Cpu6809::executePage1(std::uint8_t opcode) {
    const Cell cell = kPage1Cells[opcode];
    if (cell.cycles == 0)
        return stopUndefined();
    // The base cost is added before the operand is read or written, so a device that asks for the
    // cycle count during the access sees it included. step() takes the total from m_cycles, not
    // from the value returned here.
    m_cycles += cell.cycles;
    Registers& r = m_r;
    std::uint16_t ea = 0;
    if (!operandAddress(cell.mode, ea))
        return stopUndefined();

    const int high = opcode >> 4;
    const int low = opcode & 0x0F;
    auto push8S = [this](std::uint8_t v) {
        m_r.s = static_cast<std::uint16_t>(m_r.s - 1);
        write(m_r.s, v);
    };
    auto push16S = [&](std::uint16_t v) {
        push8S(static_cast<std::uint8_t>(v));
        push8S(static_cast<std::uint8_t>(v >> 8));
    };
    auto pull8S = [this]() {
        const std::uint8_t v = read(m_r.s);
        m_r.s = static_cast<std::uint16_t>(m_r.s + 1);
        return v;
    };
    auto pull16S = [&]() {
        const std::uint8_t hi = pull8S();
        return static_cast<std::uint16_t>(hi << 8 | pull8S());
    };

    // Read-modify-write: 0x direct, 4x A, 5x B, 6x indexed, 7x extended.
    if (high == 0x0 || (high >= 0x4 && high <= 0x7)) {
        // Handled before the read below, because a jump must not touch its target as data: reading
        // an interface register can have effects.
        if (low == 0xE) {  // JMP
            r.pc = ea;
            return 0;
        }
        if (high == 0x4) {
            r.a = CpuOps::modify(r.cc, low, r.a);
            return 0;
        }
        if (high == 0x5) {
            r.b = CpuOps::modify(r.cc, low, r.b);
            return 0;
        }
        const std::uint8_t m = read(ea);  // CLR reads too, as the 6809 does
        const std::uint8_t result = CpuOps::modify(r.cc, low, m);
        // TST only looks. A write of the same value would still reach a device.
        if (low != 0xD)
            write(ea, result);
        return 0;
    }

    if (high == 0x2) {
        // The offset is fetched whether or not the branch is taken, as the PC must get past it. It
        // counts from the next instruction, so $FE (-2) branches to itself.
        const auto offset = static_cast<std::int8_t>(fetch());
        if (CpuOps::condition(r.cc, low))
            r.pc = static_cast<std::uint16_t>(r.pc + offset);
        return 0;
    }

    if (high >= 0x8) {
        // Opcodes $80-$BF work on A and $C0-$FF on B, with the same operation in the same low
        // nibble. Cases 3, C, D and E differ between the halves.
        const bool isB = high >= 0xC;
        std::uint8_t& acc = isB ? r.b : r.a;
        switch (low) {
        case 0x0: acc = CpuOps::sub8(r.cc, acc, read(ea), false); return 0;     // SUB
        case 0x1: CpuOps::sub8(r.cc, acc, read(ea), false); return 0;           // CMP
        // The old carry is turned into the bool argument before sub8 starts to change the flags it
        // was taken from.
        case 0x2: acc = CpuOps::sub8(r.cc, acc, read(ea), r.cc & C); return 0;  // SBC
        case 0x3:                                                               // SUBD / ADDD
            r.setD(isB ? CpuOps::add16(r.cc, r.d(), read16(ea)) : CpuOps::sub16(r.cc, r.d(), read16(ea)));
            return 0;
        case 0x4: acc = CpuOps::logic8(r.cc, acc & read(ea)); return 0;         // AND
        case 0x5: CpuOps::logic8(r.cc, acc & read(ea)); return 0;               // BIT
        case 0x6: acc = CpuOps::logic8(r.cc, read(ea)); return 0;               // LD
        case 0x7: write(ea, CpuOps::logic8(r.cc, acc)); return 0;               // ST
        case 0x8: acc = CpuOps::logic8(r.cc, acc ^ read(ea)); return 0;         // EOR
        case 0x9: acc = CpuOps::add8(r.cc, acc, read(ea), r.cc & C); return 0;  // ADC
        case 0xA: acc = CpuOps::logic8(r.cc, acc | read(ea)); return 0;         // OR
        case 0xB: acc = CpuOps::add8(r.cc, acc, read(ea), false); return 0;     // ADD
        case 0xC:
            if (isB)
                r.setD(CpuOps::logic16(r.cc, read16(ea)));  // LDD
            else
                CpuOps::sub16(r.cc, r.x, read16(ea));  // CMPX
            return 0;
        case 0xD:
            if (isB) {  // STD
                write16(ea, CpuOps::logic16(r.cc, r.d()));
            } else if (high == 0x8) {  // BSR
                // The offset has to be fetched before the PC is pushed, or the return address
                // would point at the offset byte.
                const auto offset = static_cast<std::int8_t>(fetch());
                push16S(r.pc);
                r.pc = static_cast<std::uint16_t>(r.pc + offset);
            } else {  // JSR
                // `ea` was worked out before the push, so a target relative to S uses the value S
                // had before the return address went on.
                push16S(r.pc);
                r.pc = ea;
            }
            return 0;
        case 0xE:
            if (isB)
                r.u = CpuOps::logic16(r.cc, read16(ea));  // LDU
            else
                r.x = CpuOps::logic16(r.cc, read16(ea));  // LDX
            return 0;
        default:  // 0xF STX / STU
            write16(ea, CpuOps::logic16(r.cc, isB ? r.u : r.x));
            return 0;
        }
    }

    // What is left are the opcodes $10-$1F and $30-$3F, which share no regular layout.
    switch (opcode) {
    case 0x12: return 0;  // NOP
    case 0x13: m_state = CpuState::Syncing; return 0;
    case 0x16: {  // LBRA
        const std::uint16_t offset = fetch16();
        r.pc = static_cast<std::uint16_t>(r.pc + offset);
        return 0;
    }
    case 0x17: {  // LBSR
        const std::uint16_t offset = fetch16();
        push16S(r.pc);
        r.pc = static_cast<std::uint16_t>(r.pc + offset);
        return 0;
    }
    case 0x19: r.a = CpuOps::daa(r.cc, r.a); return 0;
    case 0x1A: r.cc |= read(ea); return 0;  // ORCC
    case 0x1C: r.cc &= read(ea); return 0;  // ANDCC
    case 0x1D:                              // SEX
        // Extends the sign of B into A: B = $80 makes D = $FF80.
        r.a = (r.b & 0x80) ? 0xFF : 0x00;
        r.cc = withNZ16(r.cc, r.d());
        return 0;
    case 0x1E:
    case 0x1F: {  // EXG, TFR
        const std::uint8_t pair = fetch();
        const int from = pair >> 4, to = pair & 0x0F;
        // Checked before any register is written, so a bad pair leaves them as they were.
        if (!CpuOps::validRegister(from) || !CpuOps::validRegister(to))
            return stopUndefined();
        const std::uint16_t fromValue = CpuOps::readRegister(r, from);
        if (opcode == 0x1E) {
            // Both values are read before either is written. With A = $12 and X = $3456,
            // exchanging them gives X = $FF12 and A = $56.
            const std::uint16_t toValue = CpuOps::readRegister(r, to);
            CpuOps::writeRegister(r, from, toValue);
        }
        CpuOps::writeRegister(r, to, fromValue);
        if (to == 0x4 || (opcode == 0x1E && from == 0x4))
            m_nmiArmed = true;
        return 0;
    }
    case 0x30:  // LEAX
        // The result is stored after any increment of the register, so LEAX ,X+ leaves X
        // unchanged. LEAX and LEAY set Z, which lets a loop count in them; LEAS and LEAU touch no
        // flags.
        r.x = ea;
        setFlag(r.cc, Z, ea == 0);
        return 0;
    case 0x31:  // LEAY
        r.y = ea;
        setFlag(r.cc, Z, ea == 0);
        return 0;
    case 0x32:  // LEAS
        r.s = ea;
        // As with every other instruction here that loads S as a whole, this arms the NMI: from
        // now on there is a stack to save the state on.
        m_nmiArmed = true;
        return 0;
    case 0x33: r.u = ea; return 0;  // LEAU
    case 0x34:
    case 0x36: {  // PSHS, PSHU
        const std::uint8_t list = fetch();
        const bool onS = opcode == 0x34;
        std::uint16_t& sp = onS ? r.s : r.u;
        auto push8 = [&](std::uint8_t v) {
            sp = static_cast<std::uint16_t>(sp - 1);
            write(sp, v);
        };
        auto push16 = [&](std::uint16_t v) {
            push8(static_cast<std::uint8_t>(v));
            push8(static_cast<std::uint8_t>(v >> 8));
        };
        // A pointer cannot push itself, so bit 6 of the list stands for the other one. Each
        // stacked byte costs extra on top of the base cycles.
        const int bytes = pushList(list, r, onS ? r.u : r.s, push16, push8);
        m_cycles += static_cast<unsigned>(bytes * kCyclesPerStackedByte);
        return 0;
    }
    case 0x35:
    case 0x37: {  // PULS, PULU
        const std::uint8_t list = fetch();
        const bool onS = opcode == 0x35;
        std::uint16_t& sp = onS ? r.s : r.u;
        auto pull8 = [&]() {
            const std::uint8_t v = read(sp);
            sp = static_cast<std::uint16_t>(sp + 1);
            return v;
        };
        auto pull16 = [&]() {
            const std::uint8_t hi = pull8();
            return static_cast<std::uint16_t>(hi << 8 | pull8());
        };
        // The exact reverse of pushList(): CC lies lowest and comes first, PC comes last. Pulling
        // the PC makes the instruction a return as well.
        int bytes = 0;
        if (list & 0x01)
            r.cc = pull8(), bytes += 1;
        if (list & 0x02)
            r.a = pull8(), bytes += 1;
        if (list & 0x04)
            r.b = pull8(), bytes += 1;
        if (list & 0x08)
            r.dp = pull8(), bytes += 1;
        if (list & 0x10)
            r.x = pull16(), bytes += 2;
        if (list & 0x20)
            r.y = pull16(), bytes += 2;
        if (list & 0x40) {
            const std::uint16_t other = pull16();
            bytes += 2;
            if (onS) {
                r.u = other;
            } else {
                r.s = other;
                m_nmiArmed = true;
            }
        }
        if (list & 0x80)
            r.pc = pull16(), bytes += 2;
        m_cycles += static_cast<unsigned>(bytes * kCyclesPerStackedByte);
        return 0;
    }
    case 0x39: r.pc = pull16S(); return 0;                             // RTS
    case 0x3A: r.x = static_cast<std::uint16_t>(r.x + r.b); return 0;  // ABX
    case 0x3B:                                                         // RTI
        // CC has to come first, because its E bit tells how much was stacked: PC alone follows
        // when it is clear, the whole state when it is set.
        r.cc = pull8S();
        if (r.cc & E) {
            r.a = pull8S();
            r.b = pull8S();
            r.dp = pull8S();
            r.x = pull16S();
            r.y = pull16S();
            r.u = pull16S();
            m_cycles += kRtiWholeStateCycles;
        }
        r.pc = pull16S();
        return 0;
    case 0x3C:  // CWAI
        r.cc &= read(ea);
        r.cc |= E;
        stackEverything();
        m_state = CpuState::Waiting;
        return 0;
    case 0x3D: {  // MUL
        const auto product = static_cast<std::uint16_t>(r.a * r.b);
        r.setD(product);
        setFlag(r.cc, Z, product == 0);
        // C takes bit 7 of the product, so adding it to A rounds to the high byte: $10 * $08 =
        // $0080 sets C and rounds A from 0 to 1.
        setFlag(r.cc, C, (product & 0x80) != 0);
        return 0;
    }
    case 0x3F:  // SWI
        r.cc |= E;
        stackEverything();
        // SWI masks both interrupts once CC is stacked. SWI2 and SWI3 on the other pages leave the
        // masks alone.
        r.cc |= I | F;
        enterVector(vector::Swi);
        return 0;
    default: return stopUndefined();
    }
}

int Cpu6809::executePage2(std::uint8_t opcode) {
    const Cell cell = kPage2Cells[opcode];
    if (cell.cycles == 0)
        return stopUndefined();
    m_cycles += cell.cycles;
    Registers& r = m_r;
    std::uint16_t ea = 0;
    if (!operandAddress(cell.mode, ea))
        return stopUndefined();
    if ((opcode >> 4) == 0x2) {  // long conditional branches
        // Fetched even when the branch is not taken, as in the short form. Here a taken branch
        // costs extra cycles.
        const std::uint16_t offset = fetch16();
        if (CpuOps::condition(r.cc, opcode & 0x0F)) {
            r.pc = static_cast<std::uint16_t>(r.pc + offset);
            m_cycles += kLongBranchTakenCycles;
        }
        return 0;
    }
    if (opcode == 0x3F) {  // SWI2
        r.cc |= E;
        stackEverything();
        enterVector(vector::Swi2);
        return 0;
    }
    // The mask drops the bits that tell the addressing modes apart and keeps bit 6, which
    // separates Y from S: $8E, $9E, $AE and $BE all give $0E (LDY), while $CE to $FE give $4E
    // (LDS).
    switch (opcode & 0x4F) {
    case 0x03: CpuOps::sub16(r.cc, r.d(), read16(ea)); return 0;   // CMPD
    case 0x0C: CpuOps::sub16(r.cc, r.y, read16(ea)); return 0;     // CMPY
    case 0x0E: r.y = CpuOps::logic16(r.cc, read16(ea)); return 0;  // LDY
    case 0x0F: write16(ea, CpuOps::logic16(r.cc, r.y)); return 0;  // STY
    case 0x4E:                                                     // LDS
        r.s = CpuOps::logic16(r.cc, read16(ea));
        m_nmiArmed = true;
        return 0;
    case 0x4F: write16(ea, CpuOps::logic16(r.cc, r.s)); return 0;  // STS
    default: return stopUndefined();
    }
}

int Cpu6809::executePage3(std::uint8_t opcode) {
    const Cell cell = kPage3Cells[opcode];
    if (cell.cycles == 0)
        return stopUndefined();
    m_cycles += cell.cycles;
    Registers& r = m_r;
    std::uint16_t ea = 0;
    if (!operandAddress(cell.mode, ea))
        return stopUndefined();
    if (opcode == 0x3F) {  // SWI3
        r.cc |= E;
        stackEverything();
        enterVector(vector::Swi3);
        return 0;
    }
    // Besides SWI3 this page holds two compares in their four addressing modes. The cell table has
    // turned undefined opcodes away above, so the low nibble is enough to tell them apart.
    if ((opcode & 0x0F) == 0x03)
        CpuOps::sub16(r.cc, r.u, read16(ea));  // CMPU
    else
        CpuOps::sub16(r.cc, r.s, read16(ea));  // CMPS
    return 0;
}

}  // namespace romfix::machine
