// Prints the file the Help link of a program in this program's folder opens
// (help.chm, or the target given as the argument). Copied into a staged
// installation, it shows that the installed Help finds the installed help.
#include "ui/LinkOpen.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("help.chm");
    const qelvar::ui::LinkTarget target = qelvar::ui::ResolveTarget(name);
    std::puts(target.localPath.toLocal8Bit().constData());
    return 0;
}
