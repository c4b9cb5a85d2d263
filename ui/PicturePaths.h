// The paths that reach the picture list from outside the file dialog: files
// and folders dropped on it, and the program's arguments.
#pragma once

#include <QStringList>

class QMimeData;

namespace qelvar::ui {

// Each path made absolute (an argument may be relative to the folder the
// program was started in); a folder stands for every file under it, as
// FilesUnder walks it (natural name order, each folder a batch), and
// `folders` gets each file's folder below the one given (empty for files
// given as they are). Whether a file is a picture is left to the decoders.
// A chapter archive stands for its pages, a batch named after it.
QStringList PicturePathsFrom(const QStringList& paths, QStringList* folders = nullptr);

// The local files and folders among dropped URLs; empty when there are none.
QStringList DroppedPaths(const QMimeData* data);

}  // namespace qelvar::ui
