// Folders on the command line: with -r, a folder stands for the pictures
// under it, each subfolder a batch of its own.
#pragma once

#include <string>
#include <vector>

namespace qelvar::cli {

struct ListedPictures {
    std::vector<std::string> paths;
    std::vector<std::string> folders;  // each picture's folder below the folder given
    std::vector<std::string> notes;    // what was left out and why, for the terminal
};

// The arguments in order: a file as it is, and with `recursive` a folder
// as every picture under it (FilesUnder), the files no decoder takes left
// out, as the window leaves them out. The files are looked at on `threads`
// threads. A chapter archive, given or under a folder, stands for its pages,
// a batch named after it (ChapterArchive.h). With `archiveOut`, the pictures
// at the top of a folder given are a batch named after that folder, so that
// its archive is too.
ListedPictures ListPictures(const std::vector<std::string>& arguments, bool recursive, unsigned threads,
                            bool archiveOut = false);

}  // namespace qelvar::cli
