#include "ui/PicturePaths.h"

#include "engine/plan/FolderTree.h"
#include "ui/EnginePath.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace qelvar::ui {

QStringList PicturePathsFrom(const QStringList& paths, QStringList* folders) {
    QStringList out;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            out << QDir::cleanPath(info.absoluteFilePath());
            if (folders) *folders << QString();
            continue;
        }
        for (const TreeFile& file : FilesUnder(toEnginePath(QDir::cleanPath(info.absoluteFilePath())))) {
            out << fromEnginePath(file.path);
            if (folders) *folders << fromEnginePath(file.folder);
        }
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
