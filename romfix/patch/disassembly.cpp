/*
 * Produces the annotated listing of an image after a patch run. disassembly first turns the
 * report's sites into marks, then picks the bytes: for the loaded view it undoes the run with
 * imageAsLoaded, for the patched view it adds the appended routines as entries and marks. Either
 * way the chosen bytes are walked afresh, and walk and marks go to disasm::listing.
 */
#include "romfix/patch/disassembly.h"

#include "romfix/disasm/code_walk.h"
#include "romfix/disasm/listing.h"
#include "romfix/patch/appended_routines.h"
#include "romfix/patch/changes_listing.h"

namespace romfix {

std::vector<std::int32_t> appendedEntries(const PatchReport& report) {
    std::vector<std::int32_t> entries;
    if (!report.appended)
        return entries;
    const std::int32_t via = report.appended->offset;
    entries.push_back(via);
    // A length of 25 means the VIA init replacement stands alone. At 33 the full init one follows
    // it, so an append at 0x64 gives the entries 0x64 and 0x7D.
    if (report.appended->length > static_cast<std::int32_t>(kViaInitReplacement.size()))
        entries.push_back(via + static_cast<std::int32_t>(kViaInitReplacement.size()));
    return entries;
}

Image imageAsLoaded(const Image& patched, const PatchReport& report) {
    Image image = patched;
    // The append offset equals the loaded length, so cutting there restores the original size.
    // Without an append the size is left alone.
    if (report.appended && static_cast<std::size_t>(report.appended->offset) <= image.size())
        image.resize(static_cast<std::size_t>(report.appended->offset));
    // before holds the byte as loaded even where several sites wrote it, because byteChanges
    // merges such writes into one change.
    for (const ByteChange& change : report.changes)
        if (change.offset >= 0 && static_cast<std::size_t>(change.offset) < image.size())
            image[static_cast<std::size_t>(change.offset)] = change.before;
    return image;
}

namespace {

// The run's result, walked with the appended routines as known code.
std::vector<std::string> patchedListing(const Image& image, std::int32_t headerEnd, const PatchReport& report,
                                        std::span<const std::int32_t> executed,
                                        std::vector<disasm::SiteMark> marks) {
    const std::vector<std::int32_t> entries = appendedEntries(report);
    static constexpr const char* kRoutines[] = {"appended: VIA init replacement",
                                                "appended: full init replacement"};
    // appendedEntries returns at most two offsets, VIA init first, so n matches the order of
    // kRoutines and stays inside it. A third routine would need a name there.
    for (std::size_t n = 0; n < entries.size(); ++n)
        marks.push_back({entries[n], kRoutines[n]});
    return disasm::listing(image, headerEnd, disasm::walkCode(image, headerEnd, entries, executed), marks);
}

}  // namespace

std::vector<std::string> disassembly(const Image& image, std::int32_t headerEnd, const PatchReport& report,
                                     ListedImage which, const std::vector<std::int32_t>* trace) {
    const bool patched = which == ListedImage::Patched;
    std::vector<disasm::SiteMark> marks;
    for (const PatchSite& site : report.sites) {
        std::string text = siteKindName(site.kind) + ": ";
        // A refused site kept its bytes, so its mark reads the same in both views.
        if (!site.patched)
            text += "refused, image too large";
        else if (patched)
            text += "was " + instructionText(site.before);
        else
            text += "becomes " + instructionText(site.after);
        if (!site.reached)
            text += ", not on a traced code path";
        if (site.executed == true)
            text += ", " + std::string(kExecutedMark);
        marks.push_back({site.offset, std::move(text)});
    }
    // A null trace becomes an empty span, which adds no starting points to the walk.
    const std::span<const std::int32_t> executed =
        trace ? std::span<const std::int32_t>(*trace) : std::span<const std::int32_t>();
    std::vector<std::string> lines;
    if (!patched) {
        const Image loaded = imageAsLoaded(image, report);
        lines = disasm::listing(loaded, headerEnd, disasm::walkCode(loaded, headerEnd, {}, executed), marks);
    } else {
        lines = patchedListing(image, headerEnd, report, executed, std::move(marks));
    }
    // The counts come from the report, not from trace, so the report should stem from a run given
    // the same trace.
    if (trace)
        lines.push_back("; " + traceSummary(report));
    return lines;
}

}  // namespace romfix
