#include "romfix/machine/compare_run.h"

#include "romfix/machine/console.h"
#include "romfix/machine/game_run.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace romfix::machine {

namespace {

// The longest a patched frame may take before the comparison gives up on it.
constexpr std::uint64_t kLongestFrameCycles = 10 * kCyclesPerSecond;

// Records one frame's game instructions and asks the run to stop when the
// frame wait is entered.
class FrameRecorder final : public InstructionObserver {
public:
    FrameRecorder(std::size_t gameLength, bool skipAppendedWait)
        : m_gameLength(gameLength), m_skipAppendedWait(skipAppendedWait) {}

    bool instruction(std::uint16_t address, const Cpu6809& cpu) override {
        const std::uint16_t s = cpu.registers().s;
        if (s >= kRamStart && s < lowestStack)
            lowestStack = s;
        if (address == kFrameWaitAddress)
            return m_skipAppendedWait && m_lastInAppended;
        if (address < kCartridgeSize) {
            m_lastInAppended = address >= m_gameLength;
            if (!m_lastInAppended)
                sequence.push_back(address);
        }
        return true;
    }

    std::vector<std::uint16_t> sequence;
    std::uint16_t lowestStack = 0xFFFF;  // the deepest S in RAM so far

private:
    std::size_t m_gameLength;
    bool m_skipAppendedWait;
    bool m_lastInAppended = false;
};

struct Side {
    std::unique_ptr<Console> console;
    FrameRecorder recorder;
    RunEnd end = RunEnd::Time;
};

// Where a side stands at the point where the other differs.
std::uint16_t ranAt(const Side& side, std::size_t index) {
    if (index < side.recorder.sequence.size())
        return side.recorder.sequence[index];
    if (side.end == RunEnd::Undefined)
        return side.console->cpu().undefinedAt();
    if (side.end == RunEnd::Time)  // its frame never ended: where it stands
        return side.console->cpu().registers().pc;
    return kFrameWaitAddress;
}

std::optional<Difference> frameDifference(const Side& original, const Side& patched, std::uint64_t frame) {
    const auto& a = original.recorder.sequence;
    const auto& b = patched.recorder.sequence;
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia != a.end() || ib != b.end() || original.end != patched.end) {
        const auto index = static_cast<std::size_t>(ia - a.begin());
        Difference d;
        d.kind = Difference::Kind::Instruction;
        d.frame = frame;
        d.original = ranAt(original, index);
        d.patched = ranAt(patched, index);
        return d;
    }
    const auto ramA = original.console->ram();
    const auto ramB = patched.console->ram();
    // Below S, down to the deepest it went, lie only stale stack bytes.
    const std::uint16_t deadFrom = std::min(original.recorder.lowestStack, patched.recorder.lowestStack);
    const std::uint16_t deadTo =
        std::min(original.console->cpu().registers().s, patched.console->cpu().registers().s);
    for (std::size_t i = 0; i < kRamSize; ++i) {
        const auto address = static_cast<std::uint16_t>(kRamStart + i);
        if (address == kFrameCounterStart || address == kFrameCounterStart + 1)
            continue;
        if (address >= deadFrom && address < deadTo)
            continue;
        if (ramA[i] != ramB[i]) {
            Difference d;
            d.kind = Difference::Kind::Ram;
            d.frame = frame;
            d.address = address;
            d.originalValue = ramA[i];
            d.patchedValue = ramB[i];
            return d;
        }
    }
    return std::nullopt;
}

}  // namespace

Comparison compareRuns(std::span<const std::uint8_t> original, std::span<const std::uint8_t> patched,
                       const SystemRom& rom, double seconds, bool press) {
    Side a{std::make_unique<Console>(original, rom), FrameRecorder(original.size(), false)};
    Side b{std::make_unique<Console>(patched, rom), FrameRecorder(original.size(), true)};
    a.console->powerOn();
    b.console->powerOn();
    const auto total = static_cast<std::uint64_t>(
        std::llround(std::clamp(seconds, 0.0, kLongestRunSeconds) * kCyclesPerSecond));

    Comparison comparison;
    for (std::uint64_t frame = 1;; ++frame) {
        const std::uint64_t left = total - std::min(total, a.console->cpu().cycles());
        if (left == 0)
            break;
        // The controls follow the frames, so both sides see them alike.
        const Controls controls = press ? pressedControls((frame - 1) * kFrameCycles) : Controls{};
        a.console->controls() = controls;
        b.console->controls() = controls;
        a.recorder.sequence.clear();
        b.recorder.sequence.clear();
        a.end = a.console->run(left, &a.recorder);
        if (a.end == RunEnd::Time)
            break;  // the time ran out inside the frame: not compared
        b.end = b.console->run(kLongestFrameCycles, &b.recorder);
        comparison.difference = frameDifference(a, b, frame);
        if (comparison.difference)
            break;
        comparison.frames = frame;
        if (a.end == RunEnd::Undefined)
            break;  // both stopped at the same opcode
    }
    return comparison;
}

}  // namespace romfix::machine
