/*
 * Turns an image and the findings of a code walk into text lines, front to back. listing() hands
 * the header to the Writer, then moves one offset through the rest: at each stop it picks an
 * instruction, an undefined opcode, a table word or a run of bytes, and steps by exactly the bytes
 * it put out, so that no byte is listed twice or lost. The Writer keeps the sorted marks and the
 * growing lines; its formatting methods all end up in line(), which adds address, comments and
 * marks. take() empties the Writer and so comes last.
 */
#include "romfix/disasm/listing.h"

#include "plumbing/hex.h"
#include "romfix/disasm/decoder.h"
#include "romfix/image/cartridge_image.h"

#include <algorithm>
#include <optional>

namespace romfix::disasm {

namespace {

using romfix::readTitleList;
using romfix::TitleEntry;
using romfix::TitleList;

// Shared by fcbRun() and the data loop in listing(), so that header bytes and later data break at
// the same width.
constexpr std::size_t kDataLineBytes = 8;
// "HH HH HH HH HH": the bytes column of the longest instruction.
constexpr std::size_t kBytesColumn = kMaxInstructionLength * 3 - 1;

// Header fields by offset.
constexpr std::int32_t kSignatureLength = 6;  // 0-5: "g GCE "
constexpr std::int32_t kHeaderTextEnd = 10;   // 6-9: the four bytes behind it; 10: one byte, 11-12: one word
constexpr std::int32_t kParameterBytes = 4;   // before each entry's text

using plumbing::appendHex;

// Gives the bare digits, as the first column shows them; callers that name an address inside a
// comment put the '$' in front themselves.
std::string address(std::int32_t offset) {
    std::string out;
    appendHex(out, static_cast<unsigned>(offset), 4);
    return out;
}

// Holds the image as a span, so its bytes must outlive the Writer. The marks are copied, because
// they have to be sorted.
class Writer {
public:
    Writer(std::span<const std::uint8_t> image, std::span<const SiteMark> sites) : m_image(image) {
        m_sites.assign(sites.begin(), sites.end());
        // Stable, so that marks on the same byte keep the caller's order: the sites passed to
        // listing() come before the rejected entries it appends.
        std::stable_sort(m_sites.begin(), m_sites.end(),
                         [](const SiteMark& a, const SiteMark& b) { return a.offset < b.offset; });
    }

    bool siteAt(std::int32_t offset) const {
        const auto it = firstSiteFrom(offset);
        return it != m_sites.end() && it->offset == offset;
    }

    // One line for bytes [offset, offset + length): body, then the comments
    // and the marks of the sites among those bytes.
    void line(std::int32_t offset, std::int32_t length, const std::string& body,
              std::vector<std::string> comments = {}) {
        // Collects marks on any byte of the line, not just its first. A 3-byte line at $0010 takes
        // marks at $0010 to $0012; one at $0013 waits for the next line.
        for (auto it = firstSiteFrom(offset); it != m_sites.end() && it->offset < offset + length; ++it)
            comments.push_back(it->text);
        std::string out = address(offset) + "  " + body;
        if (!comments.empty()) {
            out += "  ; ";
            for (std::size_t i = 0; i < comments.size(); ++i)
                out += (i > 0 ? "; " : "") + comments[i];
        }
        m_lines.push_back(std::move(out));
    }

    void instruction(const Instruction& in, std::vector<std::string> comments) {
        std::string bytes;
        for (std::size_t i = 0; i < in.length; ++i) {
            if (i > 0)
                bytes += ' ';
            appendHex(bytes, in.bytes[i], 2);
        }
        // Pads to 5 * 3 - 1 = 14 characters so that the mnemonics line up: "86 9F" has 5 and gets
        // 9 spaces.
        bytes.resize(kBytesColumn, ' ');
        line(in.offset, in.length, bytes + "  " + text(in), std::move(comments));
    }

    void fcb(std::int32_t offset, std::int32_t length, std::vector<std::string> comments = {}) {
        std::string body = "FCB ";
        for (std::int32_t i = 0; i < length; ++i) {
            if (i > 0)
                body += ',';
            body += '$';
            appendHex(body, byte(offset + i), 2);
        }
        line(offset, length, body, std::move(comments));
    }

    // FCB lines of at most 8 bytes over [offset, end).
    void fcbRun(std::int32_t offset, std::int32_t end) {
        // The last line takes what is left: 19 bytes give lines of 8, 8 and 3. An empty range
        // gives no line.
        for (; offset < end; offset += static_cast<std::int32_t>(kDataLineBytes))
            fcb(offset, std::min<std::int32_t>(end - offset, kDataLineBytes));
    }

    // FCC when every byte is printable and no quote, else FCB lines.
    void textField(std::int32_t offset, std::int32_t end) {
        if (offset >= end)
            return;
        std::string body = "FCC \"";
        for (std::int32_t i = offset; i < end; ++i) {
            const std::uint8_t b = byte(i);
            // One such byte turns the whole field into FCB lines. Nothing has been put out yet at
            // this point, since body is still local, so no byte appears twice.
            if (b < 0x20 || b > 0x7E || b == '"')
                return fcbRun(offset, end);
            body += static_cast<char>(b);
        }
        line(offset, end - offset, body + "\"");
    }

    void fdb(std::int32_t offset) {
        std::string body = "FDB $";
        // The 6809 stores words high byte first: $F0 followed by $1C reads as $F01C.
        appendHex(body, static_cast<unsigned>(byte(offset) << 8 | byte(offset + 1)), 4);
        line(offset, 2, body);
    }

    std::uint8_t byte(std::int32_t offset) const { return m_image[static_cast<std::size_t>(offset)]; }

    std::vector<std::string> take() { return std::move(m_lines); }

private:
    // The binary search relies on the order set up in the constructor; a mark added later without
    // sorting would be missed.
    std::vector<SiteMark>::const_iterator firstSiteFrom(std::int32_t offset) const {
        return std::lower_bound(m_sites.begin(), m_sites.end(), offset,
                                [](const SiteMark& s, std::int32_t o) { return s.offset < o; });
    }

    std::span<const std::uint8_t> m_image;
    std::vector<SiteMark> m_sites;
    std::vector<std::string> m_lines;
};

void header(Writer& out, std::span<const std::uint8_t> image, std::int32_t headerEnd) {
    // The fields only when the reader's title list closes exactly there.
    const TitleList list = readTitleList(image);
    // A headerEnd that listing() had to clamp also ends here unless the title list happens to
    // close at it; with headerEnd 0 the run is empty.
    if (list.overrun || list.headerEnd != headerEnd)
        return out.fcbRun(0, headerEnd);
    out.textField(0, kSignatureLength);
    out.textField(kSignatureLength, kHeaderTextEnd);
    out.fcb(kHeaderTextEnd, 1);
    out.fdb(kHeaderTextEnd + 1);
    for (const TitleEntry& e : list.entries) {
        out.fcb(e.offset, kParameterBytes);
        out.textField(e.offset + kParameterBytes, e.textEnd);
        out.fcb(e.textEnd, 1);
    }
    out.fcb(headerEnd - 1, 1);
}

// The start of the traced instruction whose bytes reach offset without
// starting there; -1 when offset is not such a byte.
std::int32_t coveringStart(std::span<const std::uint8_t> image, const CodeWalk& walk, std::int32_t offset) {
    if (!walk.isCode(offset))
        return -1;
    // Goes back from the nearest byte, so where instructions overlap the latest start wins. For a
    // 3-byte instruction at $0100 and offset $0102, $0101 is no start, but $0100 + 3 is beyond
    // $0102, so $0100 is returned.
    for (std::int32_t s = offset - 1;
         s >= 0 && s >= offset - static_cast<std::int32_t>(kMaxInstructionLength); --s) {
        if (walk.reached(s) && s + decode(image, s).length > offset)
            return s;
    }
    return -1;
}

}  // namespace

std::vector<std::string> listing(std::span<const std::uint8_t> image, std::int32_t headerEnd,
                                 const CodeWalk& walk, std::span<const SiteMark> sites) {
    // Entries the walk did not take are named where they lie.
    std::vector<SiteMark> marks(sites.begin(), sites.end());
    // Added as ordinary marks: line() looks marks up by range, so an entry in the middle of an
    // instruction still shows on that instruction's line.
    for (const RejectedEntry& r : walk.rejectedEntries())
        marks.push_back({r.entry, "entry $" + address(r.entry) + " found from $" + address(r.from) +
                                      " not taken: inside an instruction at another alignment"});
    Writer out(image, marks);
    const std::int32_t size = static_cast<std::int32_t>(image.size());
    // Keeps a headerEnd outside the image from causing reads beyond it; at size or above, the loop
    // below has nothing to do.
    const std::int32_t codeStart = std::clamp<std::int32_t>(headerEnd, 0, size);
    header(out, image, codeStart);

    std::int32_t offset = codeStart;
    while (offset < size) {
        // Tested first, so a traced start wins over table or data. If 3-byte instructions start at
        // $0100 and $0102, the first line names $0102, and $0103 to $0104 follow as its rest
        // unless they are starts themselves.
        if (walk.reached(offset)) {
            const Instruction in = decode(image, offset);
            std::vector<std::string> comments;
            for (std::int32_t i = offset + 1; i < offset + in.length; ++i)
                if (walk.reached(i))
                    comments.push_back("also entered at $" + address(i));
            out.instruction(in, std::move(comments));
            offset += in.length;
            continue;
        }
        if (walk.undefinedOpcode(offset)) {
            out.fcb(offset, 1, {"undefined opcode"});
            ++offset;
            continue;
        }
        // A word needs both bytes inside the image and neither in traced code; otherwise the byte
        // falls through to the FCB case.
        if (walk.tableEntry(offset) && offset + 1 < size && !walk.isCode(offset) &&
            !walk.isCode(offset + 1)) {
            out.fdb(offset);
            offset += 2;
            continue;
        }
        // Data, or the rest of an instruction entered inside the line above.
        const std::int32_t owner = coveringStart(image, walk, offset);
        // Starts one byte ahead, so the loop always advances. The run stops before anything that
        // needs its own line, and where the owner changes, because the comment below must hold for
        // the whole line.
        std::int32_t end = offset + 1;
        while (end < size && end - offset < static_cast<std::int32_t>(kDataLineBytes) && !walk.reached(end) &&
               !walk.undefinedOpcode(end) && !walk.tableEntry(end) && !out.siteAt(end) &&
               coveringStart(image, walk, end) == owner)
            ++end;
        std::vector<std::string> comments;
        if (owner >= 0)
            comments.push_back("rest of the instruction at $" + address(owner));
        out.fcb(offset, end - offset, std::move(comments));
        offset = end;
    }
    return out.take();
}

}  // namespace romfix::disasm
