#pragma once
// romfix-cli --compare: one image and its patched version run side by
// side, and the verdict on whether the patched image runs the same game.

#include "cli_options.h"

#include <string>

namespace romfix::cli {

// Returns 0 when the patched image ran like the original, 6 when it
// differed, or the patch run's status when the image needed no patch or
// was refused.
int compareOneImage(const std::string& input, const CliOptions& options, const CliOutput& output);

}  // namespace romfix::cli
