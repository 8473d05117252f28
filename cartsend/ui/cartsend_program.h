#pragma once
// The cartsend window program, as its help and the desktop see it.

#include "cartsend/ui/loader_window.h"
#include "desktop/window_program.h"

namespace cartsend {

inline const desktop::WindowProgram kCartsendProgram{
    QStringLiteral("cartsend"),
    QStringLiteral("Sends a file over a serial line to a Korvane cartridge.\n"
                   "A file named here is put into the path field at start, as if chosen with File.\n"),
    QStringLiteral("The file to send."),
    QStringLiteral("io.github.vectrexcarttools.cartsend"),
    // The display name stays unset: Qt would append it to every other
    // window title, and the transfer's box is titled "Error" alone.
    QString::fromLatin1(kLoaderTitle),
};

}  // namespace cartsend
