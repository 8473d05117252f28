// libFuzzer target for the 6809 decoder, the code walk, the listing and the
// trace log reader: the input is an image (and, read as text, a trace log);
// its last bytes choose the header end, extra entries and traced addresses.
// Every offset is decoded, the image is walked and listed, and the properties
// that hold for any bytes are checked on the way.

#include "fuzz/fuzz_check.h"
#include "romfix/disasm/code_walk.h"
#include "romfix/disasm/decoder.h"
#include "romfix/disasm/listing.h"
#include "romfix/disasm/trace_log.h"
#include "romfix/image/cartridge_image.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace romfix::disasm;

using Bytes = std::vector<std::uint8_t>;

// What one offset decodes to, whatever the bytes.
void checkDecode(const Bytes& image, std::int32_t offset) {
    const auto size = static_cast<std::int32_t>(image.size());
    const Instruction in = decode(image, offset);
    FUZZ_CHECK(in.offset == offset);
    FUZZ_CHECK(in.length <= kMaxInstructionLength);
    const std::string shown = text(in);
    FUZZ_CHECK(!shown.empty());
    FUZZ_CHECK(shown.back() != ' ');
    if (offset >= size) {
        FUZZ_CHECK(in.status == Status::Truncated && in.length == 0 && shown == "FCB");
        return;
    }
    FUZZ_CHECK(in.length >= 1 && offset + in.length <= size);
    FUZZ_CHECK(std::equal(in.bytes.begin(), in.bytes.begin() + in.length, image.begin() + offset));
    switch (in.status) {
    case Status::Undefined:
        FUZZ_CHECK(in.length == 1 && in.opcode.mnemonic.empty() && !in.target);
        FUZZ_CHECK(shown.starts_with("FCB $") && shown.size() == 7);
        FUZZ_CHECK(operandText(in).empty());
        break;
    case Status::Truncated:
        FUZZ_CHECK(offset + in.length == size && !in.target);
        FUZZ_CHECK(shown.starts_with("FCB $"));
        break;
    case Status::Decoded: {
        FUZZ_CHECK(!in.opcode.mnemonic.empty());
        FUZZ_CHECK(shown.starts_with(in.opcode.mnemonic));
        // Only an inherent instruction, or a push or pull of no register,
        // has no operand.
        if (in.opcode.mode == Mode::Inherent)
            FUZZ_CHECK(operandText(in).empty());
        if (operandText(in).empty())
            FUZZ_CHECK(in.opcode.mode == Mode::Inherent ||
                       ((in.opcode.mode == Mode::RegistersS || in.opcode.mode == Mode::RegistersU) &&
                        in.bytes[1] == 0));
        if (in.target)
            FUZZ_CHECK(in.flow == Flow::Branch || in.flow == Flow::Jump || in.flow == Flow::Call);
        // Relative targets are always known; BRN and LBRN have none to take.
        if (in.opcode.mode == Mode::Relative8 || in.opcode.mode == Mode::Relative16) {
            FUZZ_CHECK(in.target.has_value() == (in.flow != Flow::Next));
            FUZZ_CHECK(in.relativeAddress.has_value() && (!in.target || in.target == in.relativeAddress));
        }
        // The instruction is all its bytes: cut the image behind it and it
        // decodes the same.
        const std::span<const std::uint8_t> cut =
            std::span(image).first(static_cast<std::size_t>(offset) + in.length);
        const Instruction again = decode(cut, offset);
        FUZZ_CHECK(again.status == Status::Decoded && again.length == in.length);
        FUZZ_CHECK(text(again) == shown && again.target == in.target && again.flow == in.flow);
        break;
    }
    }
}

// A place a path went to: traced, or a stop the walk records or leaves alone.
bool visited(const Bytes& image, const CodeWalk& walk, std::int32_t offset) {
    return walk.reached(offset) || walk.undefinedOpcode(offset) ||
           decode(image, offset).status == Status::Truncated;
}

void checkWalk(const Bytes& image, std::int32_t headerEnd, const std::vector<std::int32_t>& entries,
               const std::vector<std::int32_t>& executed) {
    const CodeWalk walk = walkCode(image, headerEnd, entries, executed);
    const auto size = static_cast<std::int32_t>(image.size());
    FUZZ_CHECK(walk.size() == size && walk.headerEnd() == headerEnd);
    const std::int32_t first = std::max<std::int32_t>(headerEnd, 0);
    const std::int32_t end = std::min<std::int32_t>(size, kSystemRomStart);
    const auto inGameCode = [&](std::int32_t offset) { return offset >= first && offset < end; };

    if (inGameCode(headerEnd))
        FUZZ_CHECK(visited(image, walk, headerEnd));
    for (const std::int32_t entry : entries)
        if (inGameCode(entry))
            FUZZ_CHECK(visited(image, walk, entry));
    for (const std::int32_t entry : executed) {
        FUZZ_CHECK(walk.executed(entry) == (entry >= 0 && entry < size));
        if (inGameCode(entry))
            FUZZ_CHECK(visited(image, walk, entry));
    }
    // An entry not taken lies inside traced code; a table word inside the image.
    for (const RejectedEntry& rejected : walk.rejectedEntries())
        FUZZ_CHECK(inGameCode(rejected.entry) && walk.isCode(rejected.entry) && walk.reached(rejected.from));
    for (std::int32_t offset = 0; offset < size; ++offset)
        if (walk.tableEntry(offset))
            FUZZ_CHECK(offset + 1 < size);

    std::vector<bool> covered(image.size(), false);
    std::int32_t codeBytes = 0;
    for (std::int32_t offset = 0; offset < size; ++offset) {
        if (walk.undefinedOpcode(offset)) {
            FUZZ_CHECK(inGameCode(offset) && decode(image, offset).status == Status::Undefined);
            FUZZ_CHECK(!walk.reached(offset));
        }
        if (!walk.reached(offset))
            continue;
        FUZZ_CHECK(inGameCode(offset));
        const Instruction in = decode(image, offset);
        FUZZ_CHECK(in.status == Status::Decoded);
        for (std::int32_t i = offset; i < offset + in.length; ++i) {
            FUZZ_CHECK(walk.isCode(i));
            codeBytes += !covered[static_cast<std::size_t>(i)];
            covered[static_cast<std::size_t>(i)] = true;
        }
        // Every way on from a traced instruction was taken.
        if (in.target && inGameCode(*in.target))
            FUZZ_CHECK(visited(image, walk, *in.target));
        if (!in.endsPath() && inGameCode(offset + in.length))
            FUZZ_CHECK(visited(image, walk, offset + in.length));
    }
    // Code bytes are exactly the bytes of traced instructions.
    for (std::int32_t offset = 0; offset < size; ++offset)
        FUZZ_CHECK(walk.isCode(offset) == covered[static_cast<std::size_t>(offset)]);
    const std::int32_t behindHeader = size - first;
    const double coverage = walk.coverage();
    FUZZ_CHECK(coverage >= 0.0 && coverage <= 1.0);
    if (behindHeader <= 0)
        FUZZ_CHECK(coverage == 0.0);
    else
        FUZZ_CHECK(coverage == static_cast<double>(codeBytes) / behindHeader);

    // The listing: every byte on one line, in order, and each site marked on
    // the line that holds it.
    std::vector<SiteMark> sites;
    for (std::int32_t offset = 0; offset < size && sites.size() < 64; ++offset)
        if (image[static_cast<std::size_t>(offset)] == 0xBD)
            sites.push_back({offset, "site" + std::to_string(offset)});
    const std::vector<std::string> lines = listing(image, headerEnd, walk, sites);
    std::int32_t next = 0;
    std::size_t site = 0;
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.size() > 6 && line.substr(4, 2) == "  ");
        const std::int32_t address = static_cast<std::int32_t>(std::stoul(line.substr(0, 4), nullptr, 16));
        FUZZ_CHECK(address == next);
        // Title text may hold "  ;": an FCC field ends at its closing quote.
        const std::string body = line.substr(6, line.find("  ;", 6) - 6);
        std::int32_t count = 0;
        if (line.compare(6, 5, "FCC \"") == 0) {
            const std::size_t quote = line.find('"', 11);
            FUZZ_CHECK(quote != std::string::npos);
            count = static_cast<std::int32_t>(quote) - 11;
        } else if (body.starts_with("FCB $")) {
            count = static_cast<std::int32_t>(std::count(body.begin(), body.end(), '$'));
            FUZZ_CHECK(count <= 8);
        } else if (body.starts_with("FDB $")) {
            count = 2;
        } else {
            FUZZ_CHECK(walk.reached(address));
            count = decode(image, address).length;
        }
        FUZZ_CHECK(count > 0);
        next += count;
        for (; site < sites.size() && sites[site].offset < next; ++site)
            FUZZ_CHECK(line.find("; " + sites[site].text) != std::string::npos);
    }
    FUZZ_CHECK(next == size && site == sites.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes image(data, data + size);
    for (std::int32_t offset = 0; offset <= static_cast<std::int32_t>(size) + 1; ++offset)
        checkDecode(image, offset);
    if (size == 0)
        return 0;

    // The last byte chooses the header end: the title list's when bit 7 is
    // set and the list closes, else a small one, negative ones included.
    const std::uint8_t selector = data[size - 1];
    std::int32_t headerEnd = selector % 32 - 4;
    if ((selector & 0x80) != 0) {
        const romfix::TitleList list = romfix::readTitleList(image);
        if (!list.overrun)
            headerEnd = list.headerEnd;
    }
    // Bit 6: one extra entry from the two bytes before it, some of them
    // outside the image, as the appended routines' offsets would be.
    std::vector<std::int32_t> entries;
    if ((selector & 0x40) != 0 && size >= 3)
        entries.push_back(static_cast<std::int32_t>((data[size - 3] << 8 | data[size - 2]) % (size + 8)) - 4);
    // Bit 5: the NOPs (0x12) as traced addresses, and one past the image.
    std::vector<std::int32_t> executed;
    if ((selector & 0x20) != 0) {
        for (std::size_t offset = 0; offset < size && executed.size() < 16; ++offset)
            if (data[offset] == 0x12)
                executed.push_back(static_cast<std::int32_t>(offset));
        executed.push_back(static_cast<std::int32_t>(size) + 1);
    }
    checkWalk(image, headerEnd, entries, executed);

    // The bytes as a trace log: every address kept is inside, once, in order.
    const TraceLog log = readTraceLog(std::string_view(reinterpret_cast<const char*>(data), size), size);
    FUZZ_CHECK(log.badLine == 0 || log.addresses.empty());
    for (std::size_t i = 0; i < log.addresses.size(); ++i) {
        FUZZ_CHECK(log.addresses[i] >= 0 && static_cast<std::size_t>(log.addresses[i]) < size);
        FUZZ_CHECK(i == 0 || log.addresses[i - 1] < log.addresses[i]);
    }
    return 0;
}
