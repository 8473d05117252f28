/*
 * Runs a cartridge image on a fresh console for a clamped stretch of console time and reports how
 * far it got. runGame cuts the time into slices, sets the controls before each one when pressing
 * is asked for, and lets the console run with an observer attached. That observer marks executed
 * addresses and passes each instruction to the optional log. The CPU's own cycle count drives the
 * loop, so controls depend only on emulated time.
 */
#include "romfix/machine/game_run.h"

#include "romfix/machine/run_log.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace romfix::machine {

namespace {

constexpr std::uint64_t kPressCycles = kPressFrames * kFrameCycles;

// Marks the instruction starts inside the image, and hands each
// instruction on to the log.
class ExecutedMarks final : public InstructionObserver {
public:
    ExecutedMarks(std::size_t imageSize, InstructionObserver* next) : m_marks(imageSize, 0), m_next(next) {}
    bool instruction(std::uint16_t address, const Cpu6809& cpu) override {
        if (address < m_marks.size())
            m_marks[address] = 1;
        // The log's answer is returned unchanged; without a log the answer is true.
        return m_next ? m_next->instruction(address, cpu) : true;
    }
    std::vector<std::int32_t> executed() const {
        std::vector<std::int32_t> addresses;
        for (std::size_t a = 0; a < m_marks.size(); ++a)
            if (m_marks[a])
                addresses.push_back(static_cast<std::int32_t>(a));
        return addresses;
    }

private:
    std::vector<std::uint8_t> m_marks;
    InstructionObserver* m_next;
};

// The stick's four directions on the first controller: right, up, left, down.
constexpr std::array<std::array<std::int8_t, 2>, 4> kStickTurns{{{127, 0}, {0, 127}, {-128, 0}, {0, -128}}};

}  // namespace

Controls pressedControls(std::uint64_t cycle) {
    Controls controls;
    const std::uint64_t second = cycle / kCyclesPerSecond;
    // A pressed button is a 0 bit: in second 5 the index is 5 % 4 = 1, giving 0xFD for the first
    // 180000 cycles.
    if (cycle % kCyclesPerSecond < kPressCycles)
        controls.buttons = static_cast<std::uint8_t>(~(1u << (second % 4)));
    if (second >= kStickFromSecond) {
        const auto& turn = kStickTurns[(second - kStickFromSecond) % 4];
        controls.stick[0] = turn[0];
        controls.stick[1] = turn[1];
    }
    return controls;
}

GameRun runGame(std::span<const std::uint8_t> image, const SystemRom& rom, const RunSettings& settings) {
    auto console = std::make_unique<Console>(image, rom);
    console->powerOn();
    std::optional<RunLogWriter> log;
    if (settings.log)
        log.emplace(*console, settings.log);
    // The marks keep a raw pointer into log, so log must be declared first to outlive them.
    ExecutedMarks marks(std::min(image.size(), kCartridgeSize), log ? &*log : nullptr);
    const double seconds = std::clamp(settings.seconds, 0.0, kLongestRunSeconds);
    const auto total = static_cast<std::uint64_t>(std::llround(seconds * kCyclesPerSecond));

    GameRun run;
    run.seconds = seconds;
    std::uint64_t done = 0;
    while (done < total) {
        // Slices end where --press changes the controls.
        std::uint64_t sliceEnd = total;
        if (settings.press) {
            const std::uint64_t secondStart = done - done % kCyclesPerSecond;
            const std::uint64_t pressEnd = secondStart + kPressCycles;
            // The strict comparison matters: at exactly pressEnd the slice must reach the next
            // second, or it would be empty and the loop would stall.
            sliceEnd = std::min(sliceEnd, done < pressEnd ? pressEnd : secondStart + kCyclesPerSecond);
            console->controls() = pressedControls(done);
        }
        const RunEnd end = console->run(sliceEnd - done, &marks);
        // Instructions count whole, so a slice can overrun its end; rereading the count keeps the
        // overrun from adding up.
        done = console->cpu().cycles();
        if (end == RunEnd::Undefined) {
            run.end = RunEnd::Undefined;
            run.undefinedAt = console->cpu().undefinedAt();
            break;
        }
    }
    if (log)
        log->finish();
    run.frames = console->frames();
    run.instructions = console->instructions();
    run.cycles = console->cpu().cycles();
    run.executed = marks.executed();
    if (run.end == RunEnd::Undefined)  // it was seen, but never ran
        std::erase(run.executed, static_cast<std::int32_t>(run.undefinedAt));
    return run;
}

}  // namespace romfix::machine
