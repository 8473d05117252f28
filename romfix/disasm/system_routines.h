#pragma once
// The system ROM routines whose effect on the registers the walk knows. A
// call into the system ROM leaves every register the walk tracks unknown
// but the direct page: the routines listed set it, every other one keeps
// it.

#include <array>
#include <cstdint>
#include <optional>

namespace romfix::disasm {

struct SystemRoutine {
    std::uint16_t entry;
    std::uint8_t directPage;  // DP behind the call
};

inline constexpr std::array kSystemRoutinesSettingDp{
    SystemRoutine{0xF1AF, 0xC8},  // points DP at RAM
    SystemRoutine{0xF1AA, 0xD0},  // points DP at the I/O registers
    SystemRoutine{0xF192, 0xD0},  // waits for the frame, then as $F1AA
};

// DP behind a call of the system ROM at entry, from DP before it.
inline std::optional<std::uint16_t> directPageBehindSystemCall(std::uint16_t entry,
                                                               std::optional<std::uint16_t> before) {
    for (const SystemRoutine& routine : kSystemRoutinesSettingDp)
        if (routine.entry == entry)
            return routine.directPage;
    return before;
}

}  // namespace romfix::disasm
