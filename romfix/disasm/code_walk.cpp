#include "romfix/disasm/code_walk.h"

#include "romfix/disasm/decoder.h"

#include <algorithm>

namespace romfix::disasm {

double CodeWalk::coverage() const {
    const std::int32_t bytes = size() - std::max<std::int32_t>(m_headerEnd, 0);
    return bytes > 0 ? static_cast<double>(m_codeBytes) / bytes : 0.0;
}

CodeWalk walkCode(std::span<const std::uint8_t> image, std::int32_t headerEnd,
                  std::span<const std::int32_t> extraEntries) {
    CodeWalk walk;
    walk.m_flags.assign(image.size(), 0);
    walk.m_headerEnd = headerEnd;
    const std::int32_t size = walk.size();
    const std::int32_t first = std::max<std::int32_t>(headerEnd, 0);
    const std::int32_t end = std::min<std::int32_t>(size, kSystemRomStart);

    std::vector<std::int32_t> pending;
    pending.reserve(256);
    const auto follow = [&](std::int32_t offset) {
        if (offset >= first && offset < end && !walk.reached(offset))
            pending.push_back(offset);
    };
    follow(headerEnd);
    for (const std::int32_t entry : extraEntries)
        follow(entry);

    while (!pending.empty()) {
        std::int32_t offset = pending.back();
        pending.pop_back();
        // One path straight on until it ends or meets traced code; its side
        // targets go onto the list.
        while (offset >= first && offset < end && !walk.reached(offset)) {
            const Instruction in = decode(image, offset);
            std::uint8_t& flags = walk.m_flags[static_cast<std::size_t>(offset)];
            if (in.status == Status::Undefined) {
                flags |= CodeWalk::kUndefined;
                break;
            }
            if (in.status != Status::Decoded)
                break;
            flags |= CodeWalk::kStart;
            for (std::int32_t i = offset; i < offset + in.length; ++i) {
                std::uint8_t& f = walk.m_flags[static_cast<std::size_t>(i)];
                walk.m_codeBytes += (f & CodeWalk::kCode) == 0;  // each byte counted once
                f |= CodeWalk::kCode;
            }
            if (in.target)
                follow(*in.target);
            if (in.endsPath())
                break;
            offset += in.length;
        }
    }
    return walk;
}

}  // namespace romfix::disasm
