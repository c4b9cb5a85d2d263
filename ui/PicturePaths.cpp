#include "ui/PicturePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace qelvar::ui {

QStringList PicturePathsFrom(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            out << QDir::cleanPath(info.absoluteFilePath());
            continue;
        }
        // Not into subfolders: a dropped folder of scans means its pages, not
        // whatever else is filed below it.
        const QDir folder(info.absoluteFilePath());
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
            out << QDir::cleanPath(folder.absoluteFilePath(name));
    }
    return out;
}

QStringList DroppedPaths(const QMimeData* data) {
    QStringList paths;
    if (!data) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
    return paths;
}

}  // namespace qelvar::ui
