// libFuzzer target for the romfix core: every input runs through the image
// checks, the header reader, the title walk, the scan and the finish, and the
// properties that hold for every image are checked on the way.

#include "fuzz/fuzz_check.h"
#include "romfix/disasm/code_walk.h"
#include "romfix/image/cartridge_image.h"
#include "romfix/patch/appended_routines.h"
#include "romfix/patch/patch_engine.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace romfix;

constexpr std::uint8_t kSignature[] = {0x67, 0x20, 0x47, 0x43, 0x45, 0x20};  // "g GCE "

void checkHeader(const Image& image) {
    const std::string text = headerText(image);
    FUZZ_CHECK(text.size() == std::min<std::size_t>(image.size(), 10));
    FUZZ_CHECK(std::equal(text.begin(), text.end(), image.begin(),
                          [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }));
}

void checkTitleList(const Image& image, const TitleList& list) {
    if (list.overrun) {
        FUZZ_CHECK(list.title.empty() && list.headerEnd == 0);
        return;
    }
    FUZZ_CHECK(list.headerEnd >= 14);
    FUZZ_CHECK(static_cast<std::size_t>(list.headerEnd) <= image.size());
    FUZZ_CHECK(image[static_cast<std::size_t>(list.headerEnd - 1)] == 0x00);
    // Title text never holds a terminator byte.
    for (const char c : list.title)
        FUZZ_CHECK(static_cast<std::uint8_t>(c) < 0x80);
}

void checkPatchRun(const Image& loaded, std::int32_t headerEnd) {
    // An image with exactly its own length as capacity: a read or write past
    // its end is a heap overflow that AddressSanitizer reports.
    Image image(loaded.begin(), loaded.end());
    const auto length = static_cast<std::int32_t>(image.size());
    PatchCounters counters;
    std::vector<PatchSite> sites;
    const double coverage = scan(image, headerEnd, counters, sites);
    const PatchCounters& c = counters;
    FUZZ_CHECK(image.size() == loaded.size());
    FUZZ_CHECK(c.intpiaPatches >= 0 && c.intpiaPatches <= c.intpiaCandidates);
    FUZZ_CHECK(c.intallPatches >= 0 && c.intallPatches <= c.intallCandidates);
    FUZZ_CHECK(c.dcntrlPatches >= 0 && c.dcntrlPatches <= c.storeCandidates);
    FUZZ_CHECK(c.cntrlPatches >= 0 && c.cntrlPatches <= c.dcntrlPatches);
    if (length + 25 >= kMaxImageSize)
        FUZZ_CHECK(c.intpiaPatches == 0);
    if (length + 33 >= kMaxImageSize)
        FUZZ_CHECK(c.intallPatches == 0);

    // Only the values the engine writes can appear where bytes changed, and
    // never in front of index 10.
    const std::uint8_t written[] = {0xDF,
                                    0x01,
                                    static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length),
                                    static_cast<std::uint8_t>((length + 25) >> 8),
                                    static_cast<std::uint8_t>(length + 25)};
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (image[i] == loaded[i])
            continue;
        FUZZ_CHECK(i >= 10);
        FUZZ_CHECK(std::find(std::begin(written), std::end(written), image[i]) != std::end(written));
    }
    const Image scanned = image;

    // The recorded sites add up to exactly the bytes that differ, and there is
    // one site per patch and per refused redirect.
    const std::vector<ByteChange> changes = byteChanges(sites);
    std::size_t next = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (image[i] == loaded[i])
            continue;
        FUZZ_CHECK(next < changes.size() && changes[next].offset == static_cast<std::int32_t>(i));
        FUZZ_CHECK(changes[next].before == loaded[i] && changes[next].after == image[i]);
        ++next;
    }
    FUZZ_CHECK(next == changes.size());
    // Each site is marked against the code as loaded.
    const disasm::CodeWalk walk = disasm::walkCode(loaded, headerEnd);
    for (const PatchSite& site : sites)
        FUZZ_CHECK(site.reached == walk.reached(site.offset));
    FUZZ_CHECK(coverage == walk.coverage());
    FUZZ_CHECK(static_cast<int>(sites.size()) ==
               c.intpiaCandidates + c.intallCandidates + c.dcntrlPatches + c.cntrlPatches);

    const PatchReport report = finish(image, counters, sites);
    // One event per refused redirect, of its kind, then the not-patched one
    // last when nothing changed.
    const std::vector<PatchEvent> events = patchEvents(report);
    const auto count = [&events](PatchEvent event) {
        return std::count(events.begin(), events.end(), event);
    };
    FUZZ_CHECK(count(PatchEvent::IntpiaRefused) == c.intpiaCandidates - c.intpiaPatches);
    FUZZ_CHECK(count(PatchEvent::IntallRefused) == c.intallCandidates - c.intallPatches);
    const auto finishEvents = count(PatchEvent::NotPatched);
    FUZZ_CHECK(finishEvents == 0 || events.back() == PatchEvent::NotPatched);
    FUZZ_CHECK(report.changes == changes);
    FUZZ_CHECK(report.appended.has_value() == (report.finalLength > length));
    FUZZ_CHECK(report.totalPatches == c.intpiaPatches + c.intallPatches + c.dcntrlPatches + c.cntrlPatches);
    FUZZ_CHECK(report.finalLength == static_cast<std::int32_t>(image.size()));
    FUZZ_CHECK(std::equal(scanned.begin(), scanned.end(), image.begin()));

    const bool changed = c.intpiaPatches > 0 || c.intallPatches > 0 || c.dcntrlPatches > 0;
    FUZZ_CHECK((report.outcome == PatchOutcome::Patched) == changed);
    if (!changed) {
        FUZZ_CHECK(image == loaded);
        FUZZ_CHECK(finishEvents == 1);
        return;
    }
    FUZZ_CHECK(finishEvents == 0);

    std::size_t appended = 0;
    if (c.intpiaPatches > 0 || c.intallPatches > 0)
        appended = kViaInitReplacement.size();
    if (c.intallPatches > 0)
        appended += kFullInitReplacement.size();
    FUZZ_CHECK(image.size() == loaded.size() + appended);
    FUZZ_CHECK(report.finalLength < kMaxImageSize || appended == 0);
    if (appended > 0)
        FUZZ_CHECK(
            std::equal(kViaInitReplacement.begin(), kViaInitReplacement.end(), image.begin() + length));
    if (appended > kViaInitReplacement.size())
        FUZZ_CHECK(
            std::equal(kFullInitReplacement.begin(), kFullInitReplacement.end(),
                       image.begin() + length + static_cast<std::ptrdiff_t>(kViaInitReplacement.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Image image(data, data + size);

    const bool fits = size <= static_cast<std::size_t>(kMaxImageSize);
    const bool hasSignature =
        size >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), data);
    FUZZ_CHECK(isValidImage(image) == (fits && hasSignature));
    if (!fits)
        return 0;

    // Most random inputs lack the signature; give them one so that the walk
    // and the engine see them too.
    if (!hasSignature && size >= sizeof kSignature) {
        std::copy(std::begin(kSignature), std::end(kSignature), image.begin());
        FUZZ_CHECK(isValidImage(image));
    }

    const Image exact(image.begin(), image.end());
    checkHeader(exact);
    const TitleList list = readTitleList(exact);
    checkTitleList(exact, list);
    if (list.overrun || !isValidImage(exact))
        return 0;

    checkPatchRun(exact, list.headerEnd);

    // Small inputs are fast to mutate but never reach the size limit of the
    // redirects. Some of them also run grown to 32721-32768 bytes, with NOPs
    // put in right behind the header end, so that the code keeps its place
    // relative to the end of the image.
    if (size >= 2 && size < 4096 && (data[size - 1] & 0x0F) == 0x0F) {
        const std::size_t grownLength = 32721 + data[size - 2] % 48;
        Image grown(exact.begin(), exact.begin() + list.headerEnd);
        grown.resize(grownLength - (exact.size() - static_cast<std::size_t>(list.headerEnd)), 0x12);  // NOP
        grown.insert(grown.end(), exact.begin() + list.headerEnd, exact.end());
        FUZZ_CHECK(grown.size() == grownLength);
        checkPatchRun(grown, list.headerEnd);
    }
    return 0;
}
