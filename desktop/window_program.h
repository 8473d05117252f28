#pragma once
// What a window program says about itself: in its help and messages, and to
// the desktop that shows its windows.

#include <QString>

namespace desktop {

struct WindowProgram {
    QString name;             // as typed: "romfix"
    QString description;      // the help's opening lines, each ending in '\n'
    QString fileDescription;  // what the one positional argument is
    // The name of its desktop entry and of its icon, without ".desktop" or
    // ".svg": "io.github.vectrexcarttools.romfix". The icon is embedded as
    // the resource ":/icons/<desktopId>.svg".
    QString desktopId;
    // The application name: the class of its windows on X11, which the
    // desktop entry's StartupWMClass names, and the default title of its
    // message boxes.
    QString applicationName;
};

}  // namespace desktop
