// The application: prepares the skin, runs the main window until the user
// leaves it, and then lets the program end.
#pragma once

#include <QStringList>

class CMainApp {
public:
    // Runs the whole program. Pictures named on the command line (or by the
    // desktop's "open with") are added to the list as if chosen with "+".
    // Always false: there is nothing to do once the main window has closed.
    bool InitInstance(const QStringList& pictures = {});
};
