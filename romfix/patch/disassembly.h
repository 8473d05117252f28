#pragma once
// The listing of an image a patch run went through, with its sites marked:
// the bytes as loaded, or the run's result with the appended routines
// traced as code.

#include "romfix/image/cartridge_image.h"
#include "romfix/patch/patch_engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace romfix {

// The offsets where the appended routines start, known code of the patched
// image: none, the VIA init replacement, or both replacements.
std::vector<std::int32_t> appendedEntries(const PatchReport& report);

// The bytes as loaded, rebuilt from the image the run left and its report:
// the appended routines cut off and every changed byte put back.
Image imageAsLoaded(const Image& patched, const PatchReport& report);

// Either way a site no traced code path reaches says so in its mark.
enum class ListedImage {
    AsLoaded,  // the bytes as read, each site marked with what it becomes
    Patched,   // the run's result, each site marked with what it was
};

// The listing of an image the run patched (image is the run's result, or
// the bytes as read when nothing was patched), one line a string. The
// patched image is walked again with the appended routines as known code,
// so that the redirected calls lead into them. With trace (addresses a
// trace logged), the walk starts from them too, executed sites say so, and
// a last line "; the trace confirms N of M sites" follows.
std::vector<std::string> disassembly(const Image& image, std::int32_t headerEnd, const PatchReport& report,
                                     ListedImage which, const std::vector<std::int32_t>* trace = nullptr);

}  // namespace romfix
