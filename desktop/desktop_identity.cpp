#include "desktop/desktop_identity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>

namespace desktop {

QString iconResource(const WindowProgram& program) {
    return QStringLiteral(":/icons/") + program.desktopId + QStringLiteral(".svg");
}

void presentToDesktop(const WindowProgram& program) {
    // Set before the first window is created: the X11 platform reads it then.
    QCoreApplication::setApplicationName(program.applicationName);
    QGuiApplication::setDesktopFileName(program.desktopId);
    QGuiApplication::setWindowIcon(QIcon(iconResource(program)));
}

}  // namespace desktop
