#pragma once
// The romfix window program, as its help and the desktop see it.

#include "desktop/window_program.h"

namespace romfix {

inline const desktop::WindowProgram kRomfixProgram{
    QStringLiteral("romfix"),
    QStringLiteral("Patches Vectrex cartridge images so that they run from the Zyncart menu.\n"
                   "A file named here is loaded at start, as if chosen with Load.\n"),
    QStringLiteral("The cartridge image to load."),
    QStringLiteral("io.github.vectrexcarttools.romfix"),
    QStringLiteral("romfix"),
};

}  // namespace romfix
