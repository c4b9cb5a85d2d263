// The files under a folder, as a batch of folders takes them.
#pragma once

#include <string>
#include <vector>

namespace qelvar {

struct TreeFile {
    std::string path;         // the root's path, then the file's path below it
    std::string folder;       // the file's folder below the root; empty for the root itself
    bool unreadable = false;  // a folder whose entries could not be listed, standing for them
};

// Every file under `root`, each folder's files before its subfolders, both
// in natural name order (NaturalLess). Hidden entries (a leading dot) are
// left out: they hold thumbnails and the metadata other systems write
// beside pictures, never pages. Links to files are followed, links to
// folders are not, so no tree can loop. A folder that cannot be read is
// listed itself, as a file of its own batch, so that the run reports it as
// it reports a picture it cannot read: its pictures are never lost unsaid.
std::vector<TreeFile> FilesUnder(const std::string& root);

}  // namespace qelvar
