#pragma once
// The window's sentence about patches that may have changed data rather
// than code.

#include <QString>

#include <cstdint>

namespace romfix {

// "1 of the 4 patches is not on a traced code path: it may be data. Show
// changes... lists it."; empty when every patch is on one.
QString dataNoteText(std::int32_t unreached, std::int32_t total);

}  // namespace romfix
