// Prints the file the Help link of a program in this program's folder opens.
// Copied into a staged installation, it shows that the installed Help finds
// the installed help file.
#include "ui/LinkOpen.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qelvar::ui::LinkTarget target = qelvar::ui::ResolveTarget(QStringLiteral("help.chm"));
    std::puts(target.localPath.toLocal8Bit().constData());
    return 0;
}
