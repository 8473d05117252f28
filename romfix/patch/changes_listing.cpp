#include "romfix/patch/changes_listing.h"

#include "plumbing/hex.h"
#include "romfix/disasm/decoder.h"
#include "romfix/patch/appended_routines.h"

#include <algorithm>
#include <array>

namespace romfix {

namespace {

// Longer text is returned whole, never cut, so an oversized column shifts the rest of its line.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

std::string siteKindName(SiteKind kind) {
    switch (kind) {
    case SiteKind::Intpia: return "INTPIA";
    case SiteKind::Intall: return "INTALL";
    case SiteKind::Dcntrl: return "DCNTRL";
    case SiteKind::Cntrl: return "CNTRL";
    }
    return {};
}

std::string instructionText(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty())
        return {};
    // Decoded as if the missing bytes were there, then shown as "??": the
    // operands the engine records print their bytes in order, high first.
    std::array<std::uint8_t, disasm::kMaxInstructionLength> whole{};
    const std::size_t present = std::min(bytes.size(), whole.size());
    std::copy_n(bytes.begin(), present, whole.begin());
    const disasm::Instruction in = disasm::decode(whole, 0);
    if (in.status != disasm::Status::Decoded)
        return "FCB $" + plumbing::hexBytes(bytes);  // never recorded by the engine
    std::string text = disasm::text(in);
    const std::size_t missing = in.length > present ? in.length - present : 0;
    if (missing > 0)
        text.replace(text.size() - 2 * missing, 2 * missing, 2 * missing, '?');
    return text;
}

std::string traceSummary(const PatchReport& report) {
    return "the " + std::string(report.executedBy) + " confirms " + std::to_string(executedSites(report)) +
           " of " + std::to_string(report.sites.size()) + " sites";
}

std::string changesListing(const PatchReport& report) {
    std::string text;
    for (const PatchSite& site : report.sites) {
        // The widths fit the longest entries: six for a kind name, eight for three bytes such as
        // "BD F1 4C", ten for "LDD #$9F00".
        std::string line = plumbing::hex(static_cast<std::uint32_t>(site.offset), 4) + "  " +
                           padded(siteKindName(site.kind), 6) + "  " +
                           padded(plumbing::hexBytes(site.before), 8) + " -> " +
                           padded(plumbing::hexBytes(site.after), 8) + "  " +
                           padded(instructionText(site.before), 10) + " -> " + instructionText(site.after);
        if (!site.patched)
            line += "  refused: image too large";
        if (!site.reached)
            line += "  " + std::string(kNotReachedMark);
        // executed is empty without a trace; comparing with true treats that like a site that did
        // not run.
        if (site.executed == true)
            line += "  " + std::string(kExecutedMark);
        text += line + '\n';
    }
    // The engine fills executed for all sites or for none, so the first one tells whether a trace
    // was given.
    if (!report.sites.empty() && report.sites.front().executed)
        text += traceSummary(report) + '\n';
    if (report.appended) {
        // The lengths are 25 for the VIA init replacement alone and 33 for both.
        const bool both = report.appended->length ==
                          static_cast<std::int32_t>(kViaInitReplacement.size() + kFullInitReplacement.size());
        text += plumbing::hex(static_cast<std::uint32_t>(report.appended->offset), 4) + "  append  " +
                std::to_string(report.appended->length) +
                (both ? " bytes: VIA init and full init replacements\n" : " bytes: VIA init replacement\n");
    }
    return text;
}

}  // namespace romfix
