#pragma once
// The byte patterns the patch engine looks for. (Filled in with the engine.)

namespace romfix {

class PatternTable;

}  // namespace romfix
