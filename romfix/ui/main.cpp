#include "romfix/ui/patcher_window.h"
#include "romfix/ui/qt_prompts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    romfix::QtPrompts prompts;
    romfix::PatcherWindow window(prompts);
    prompts.setParent(&window);
    window.show();
    return QApplication::exec();
}
