#include "ui/PicturePaths.h"

#include "engine/plan/FolderTree.h"
#include "engine/source/ChapterArchive.h"
#include "ui/EnginePath.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <vector>

namespace qelvar::ui {

namespace {

// A file as it goes into the list: a chapter archive as its pages, in a
// batch named after it under `folder`; any other file as it is.
void addFile(const std::string& path, const std::string& folder, QStringList& out, QStringList* folders) {
    std::vector<std::string> paths;
    std::vector<std::string> batches;
    std::vector<std::string> notes;  // the window lists pages only; what was left out stays out
    if (IsArchiveName(path) && QFileInfo(fromEnginePath(path)).isFile())
        AddChapterRows(path, folder, paths, batches, notes);
    else
        paths = {path}, batches = {folder};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        out << fromEnginePath(paths[i]);
        if (folders) *folders << fromEnginePath(batches[i]);
    }
}

}  // namespace

QStringList PicturePathsFrom(const QStringList& paths, QStringList* folders) {
    QStringList out;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            addFile(toEnginePath(QDir::cleanPath(info.absoluteFilePath())), {}, out, folders);
            continue;
        }
        for (const TreeFile& file : FilesUnder(toEnginePath(QDir::cleanPath(info.absoluteFilePath()))))
            addFile(file.path, file.folder, out, folders);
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
