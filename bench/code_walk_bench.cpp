// code_walk_bench: time of one code walk over two generated 32 KiB images
// of 6809 code, and of one listing of the second. Both hold blocks of loads,
// stores, indexed and PC-relative operands, calls between blocks and
// branches over small data blocks; every fourth block returns instead of
// jumping on, so the block behind it is entered only by calls. The plain
// image calls only directly; the other also calls through a register, a RAM
// vector and a jump table. Prints microseconds per walk and the coverage
// reached.

#include "romfix/disasm/code_walk.h"
#include "romfix/disasm/listing.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

using namespace romfix::disasm;

namespace {

constexpr std::size_t kImageSize = 32 * 1024;
constexpr std::int32_t kHeaderEnd = 14;
constexpr std::size_t kBlockSize = 48;
using Clock = std::chrono::steady_clock;

// With pointerJumps false, the cases that call through a register, a RAM
// vector or a table are direct calls into the system ROM instead.
std::vector<std::uint8_t> generatedImage(bool pointerJumps) {
    std::vector<std::uint8_t> image{'g', ' ', 'G', 'C', 'E', ' ', '1', '9', '8', '3', 0x80, 0xFD, 0x0D, 0x00};
    std::mt19937 random(6809);
    const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    const std::size_t blocks = (kImageSize - image.size()) / kBlockSize;
    const auto blockStart = [&](std::size_t block) { return kHeaderEnd + block * kBlockSize; };
    const auto put = [&](std::initializer_list<std::uint8_t> bytes) { image.insert(image.end(), bytes); };

    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t end = blockStart(block + 1);
        // Room kept at the end for the jump to the next block.
        while (image.size() + 16 < end) {
            const auto target = static_cast<std::uint16_t>(blockStart(random() % blocks));
            const auto high = static_cast<std::uint8_t>(target >> 8);
            const auto low = static_cast<std::uint8_t>(target);
            unsigned kind = random() % 13;
            if (!pointerJumps && kind >= 9)
                kind = 12;
            switch (kind) {
            case 0: put({0x86, byte()}); break;                 // LDA #$xx
            case 1: put({0xB7, 0xD0, 0x02}); break;             // STA $D002
            case 2: put({0xCC, byte(), byte()}); break;         // LDD #$xxxx
            case 3: put({0xA6, 0x80}); break;                   // LDA ,X+
            case 4: put({0x10, 0x8E, byte(), byte()}); break;   // LDY #$xxxx
            case 5: put({0x34, 0x16}); break;                   // PSHS A,B,X
            case 6: put({0x30, 0x8C, byte()}); break;           // LEAX n,PCR
            case 7: put({0x26, 0x02, byte(), byte()}); break;   // BNE over two data bytes
            case 8: put({0xBD, high, low}); break;              // JSR another block
            case 9: put({0x8E, high, low, 0xAD, 0x84}); break;  // LDX #block, JSR ,X
            case 10: {                                          // a RAM vector filled and called
                const auto cell = static_cast<std::uint8_t>(random() & 0xFE);
                put({0xCC, high, low, 0xFD, 0xC9, cell, 0xAD, 0x9F, 0xC9, cell});
                break;
            }
            case 11: {  // JSR [A,X] through a table of two blocks, jumped over
                const auto other = static_cast<std::uint16_t>(blockStart(random() % blocks));
                const auto table = static_cast<std::uint16_t>(image.size() + 7);
                put({0x8E, static_cast<std::uint8_t>(table >> 8), static_cast<std::uint8_t>(table), 0xAD,
                     0x96, 0x20, 0x04, high, low, static_cast<std::uint8_t>(other >> 8),
                     static_cast<std::uint8_t>(other)});
                break;
            }
            default: put({0xBD, 0xF1, 0x92}); break;  // JSR $F192
            }
        }
        const auto next = static_cast<std::uint16_t>(end);
        if (block % 4 == 3)
            put({0x39});  // RTS
        else
            put({0x7E, static_cast<std::uint8_t>(next >> 8),
                 static_cast<std::uint8_t>(next)});  // JMP next block
        image.resize(end, 0x12);                     // NOP padding, unreached
    }
    image.resize(kImageSize, 0x39);  // RTS
    return image;
}

template <typename F>
double microsecondsPerRun(int runs, F&& run) {
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
        run();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
}

void report(const char* name, const std::vector<std::uint8_t>& image, int walks) {
    double coverage = 0;
    const double walkTime =
        microsecondsPerRun(walks, [&] { coverage += walkCode(image, kHeaderEnd).coverage(); });
    const CodeWalk walk = walkCode(image, kHeaderEnd);
    int instructions = 0;
    for (std::int32_t offset = 0; offset < walk.size(); ++offset)
        instructions += walk.reached(offset);
    std::printf("%s image: %zu bytes, %d instructions traced, coverage %.4f\n", name, image.size(),
                instructions, coverage / walks);
    std::printf("%s code walk: %.1f us per walk (%d walks; goal well under 1000 us)\n", name, walkTime,
                walks);
}

}  // namespace

int main() {
    const int walks = 2000;
    report("plain", generatedImage(false), walks);
    const std::vector<std::uint8_t> image = generatedImage(true);
    report("pointer jumps", image, walks);
    const CodeWalk walk = walkCode(image, kHeaderEnd);
    std::size_t lines = 0;
    const int listings = 50;
    const double listingTime =
        microsecondsPerRun(listings, [&] { lines += listing(image, kHeaderEnd, walk).size(); });
    std::printf("listing:   %.1f us per listing of %zu lines (%d listings)\n", listingTime, lines / listings,
                listings);
    return 0;
}
