// machine_bench: how fast the console runs. Run by hand, not by CTest:
//   build/bench/machine_bench [--system-rom FILE]
// Without a system ROM (or ROMFIX_SYSTEM_ROM) it runs on the tests'
// hand-assembled stand-in, whose frame wait is a poll of timer 2's flag.
// It times
//   1. a busy game (about 24000 of each frame's 30000 cycles in a loop over
//      RAM) and an idle one (waiting for the frame all the time), 60 s of
//      console time each on one core, as a multiple of the console's speed
//      and in instructions per second;
//   2. 1000 images run for 10 s each in one romfix-cli batch (--run 10),
//      on every core.

#include "batch.h"
#include "plumbing/regular_file.h"
#include "romfix/machine/game_run.h"
#include "romfix/machine/system_rom.h"
#include "tests/support/stand_in_system_rom.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using romfix::testing::cartridge;
using romfix::testing::hex;

QByteArray busyGame() {
    return cartridge(
        hex("BD F1 92"     // 000E  JSR $F192
            "BD F1 BA"     // 0011  JSR $F1BA
            "C6 05"        // 0014  LDB #5
            "8E C9 00"     // 0016  LDX #$C900
            "A6 84"        // 0019  LDA ,X
            "8B 03"        // 001B  ADDA #3
            "A7 80"        // 001D  STA ,X+
            "8C CA 00"     // 001F  CMPX #$CA00
            "26 F5"        // 0022  BNE $0019
            "5A"           // 0024  DECB
            "26 EF"        // 0025  BNE $0016
            "20 E5"        // 0027  BRA $000E
            "BD F1 4C"));  // 0029  a patch site, as data
}

QByteArray idleGame() {
    return cartridge(
        hex("BD F1 92"  // 000E  JSR $F192
            "20 FB"));  // 0011  BRA $000E
}

std::vector<std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {bytes.begin(), bytes.end()};
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void timeOneCore(const char* name, const QByteArray& image, const romfix::machine::SystemRom& rom) {
    constexpr double kConsoleSeconds = 60;
    romfix::machine::RunSettings settings;
    settings.seconds = kConsoleSeconds;
    const auto bytes = bytesOf(image);
    const Clock::time_point start = Clock::now();
    const romfix::machine::GameRun run = romfix::machine::runGame(bytes, rom, settings);
    const double wall = secondsSince(start);
    std::printf(
        "%-5s game, %.0f s of console time on one core: %.3f s, %.0fx the console, %.1f M instructions/s "
        "(%llu frames, %.0f cycles/instruction x10)\n",
        name, kConsoleSeconds, wall, kConsoleSeconds / wall, run.instructions / wall / 1e6,
        static_cast<unsigned long long>(run.frames), 10.0 * run.cycles / run.instructions);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string romPath;
    if (argc == 3 && std::strcmp(argv[1], "--system-rom") == 0)
        romPath = argv[2];
    else if (const char* variable = std::getenv("ROMFIX_SYSTEM_ROM"))
        romPath = variable;
    std::vector<std::uint8_t> romFile;
    if (!romPath.empty()) {
        const plumbing::FileRead file = plumbing::readRegularFile(romPath, 1 << 20);
        if (file.outcome != plumbing::ReadOutcome::Read) {
            std::fprintf(stderr, "machine_bench: cannot read %s\n", romPath.c_str());
            return 1;
        }
        romFile = file.bytes;
    } else {
        romFile = bytesOf(romfix::testing::standInSystemRom8k());
    }
    auto loaded = romfix::machine::systemRomFromBytes(romFile);
    if (!std::holds_alternative<romfix::machine::SystemRom>(loaded)) {
        std::fprintf(stderr, "machine_bench: not a system ROM\n");
        return 1;
    }
    const auto rom =
        std::make_shared<const romfix::machine::SystemRom>(std::get<romfix::machine::SystemRom>(loaded));
    std::printf("system ROM: %s\n", romPath.empty() ? "the tests' stand-in" : romPath.c_str());

    timeOneCore("busy", busyGame(), *rom);
    timeOneCore("idle", idleGame(), *rom);

    // The batch: 1000 images in a folder, run through romfix-cli's batch.
    constexpr int kImages = 1000;
    const fs::path folder = fs::temp_directory_path() / ("machine_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (int i = 0; i < kImages; ++i) {
        QByteArray image = (i % 2 ? busyGame() : idleGame()) + QByteArray(i % 97, '\x12');
        std::ofstream(folder / ("image" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(image.constData(), image.size());
    }
    romfix::cli::CliOptions options;
    options.json = true;
    options.runSeconds = 10;
    options.systemRom = rom;
    std::size_t lines = 0;
    romfix::cli::CliOutput output{[&lines](const QString&) { ++lines; }, [](const QString&) {}};
    const Clock::time_point start = Clock::now();
    romfix::cli::Batch batch(options, output);
    batch.add(folder);
    batch.finish();
    const double wall = secondsSince(start);
    fs::remove_all(folder);
    std::printf("%d images x 10 s in one batch on %u cores: %.2f s (%zu reports)\n", kImages,
                std::thread::hardware_concurrency(), wall, lines);
    return 0;
}
