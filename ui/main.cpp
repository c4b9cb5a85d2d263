// qelvar: the window program.
#include "ui/CMainApp.h"
#include "ui/QtTranslations.h"
#include "ui/Translations.h"

#include "config.h"

#include <QApplication>
#include <QFileInfo>

namespace {
CMainApp theApp;  // the one application object, as old as the process
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qelvar::ui::InstallQtTranslations();
    qelvar::ui::InstallTranslations();
    // Message boxes carry the program file's own name as their caption: the
    // file itself, not whatever name the caller passed as argv[0].
    QApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    // Lets the desktop tie the window to its menu entry and icon (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(QELVAR_APP_ID));
    QStringList pictures = QApplication::arguments();
    pictures.removeFirst();
    theApp.InitInstance(pictures);
    return 0;
}
