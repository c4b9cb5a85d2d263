#include "ui/CMainApp.h"

#include "ui/CMainDlg.h"
#include "ui/CSplashDlg.h"
#include "ui/Skin.h"

#include <QApplication>
#include <QIcon>

namespace Skin = qelvar::ui::Skin;

bool CMainApp::InitInstance(const QStringList& pictures) {
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/128")));

    // The skin is prepared before the main window exists, so the window
    // handed to the "MainFrame" look is still none; the dialogs' look covers it.
    Skin::Init(QStringLiteral("SDI"));
    Skin::LoadFromResource(QStringLiteral("TUSK"), QStringLiteral("SKINMAGIC"));
    Skin::SetWindowSkin(nullptr, QStringLiteral("MainFrame"));
    Skin::SetDialogSkin(QStringLiteral("Dialog"));

    // The splash is shown while the main window is being made, before its controls.
    CMainDlg::s_createHook = [] {
        CSplashDlg splash;
        splash.exec();
    };
    {
        CMainDlg dialog;
        CMainDlg::s_createHook = nullptr;  // one splash in the life of the program
        if (!pictures.isEmpty()) dialog.AddPictureFiles(pictures);
        dialog.exec();
    }
    return false;
}
