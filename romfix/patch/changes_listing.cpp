#include "romfix/patch/changes_listing.h"

#include "plumbing/hex.h"
#include "romfix/patch/appended_routines.h"

namespace romfix {

namespace {

// The operand bytes behind the opcode, missing ones as "??".
std::string operand(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    std::string text;
    for (std::size_t k = 1; k <= length; ++k)
        text += k < bytes.size() ? plumbing::hex(bytes[k], 2) : "??";
    return text;
}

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
    switch (bytes[0]) {
    case 0xBD: return "JSR $" + operand(bytes, 2);
    case 0x86: return "LDA #$" + operand(bytes, 1);
    case 0xC6: return "LDB #$" + operand(bytes, 1);
    case 0xCC: return "LDD #$" + operand(bytes, 2);
    default: return "FCB $" + plumbing::hexBytes(bytes);  // never recorded by the engine
    }
}

std::string changesListing(const PatchReport& report) {
    std::string text;
    for (const PatchSite& site : report.sites) {
        std::string line = plumbing::hex(static_cast<std::uint32_t>(site.offset), 4) + "  " +
                           padded(siteKindName(site.kind), 6) + "  " +
                           padded(plumbing::hexBytes(site.before), 8) + " -> " +
                           padded(plumbing::hexBytes(site.after), 8) + "  " +
                           padded(instructionText(site.before), 10) + " -> " + instructionText(site.after);
        if (!site.patched)
            line += "  refused: image too large";
        if (!site.reached)
            line += "  " + std::string(kNotReachedMark);
        text += line + '\n';
    }
    if (report.appended) {
        const bool both = report.appended->length ==
                          static_cast<std::int32_t>(kViaInitReplacement.size() + kFullInitReplacement.size());
        text += plumbing::hex(static_cast<std::uint32_t>(report.appended->offset), 4) + "  append  " +
                std::to_string(report.appended->length) +
                (both ? " bytes: VIA init and full init replacements\n" : " bytes: VIA init replacement\n");
    }
    return text;
}

}  // namespace romfix
