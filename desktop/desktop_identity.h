#pragma once
// How a running window program is matched to its menu entry: the task bar
// and the window switcher show the entry's name and the program's icon.

#include "desktop/window_program.h"

#include <QString>

namespace desktop {

// The embedded icon of the program: ":/icons/<desktopId>.svg".
QString iconResource(const WindowProgram& program);

// Names the running application after its desktop entry (the Wayland app id
// and the X11 window class) and gives every window the program's icon. Needs
// the application object.
void presentToDesktop(const WindowProgram& program);

}  // namespace desktop
