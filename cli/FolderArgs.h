// Folders on the command line: with -r, a folder stands for the pictures
// under it, each subfolder a batch of its own.
#pragma once

#include <string>
#include <vector>

namespace qelvar::cli {

struct ListedPictures {
    std::vector<std::string> paths;
    std::vector<std::string> folders;  // each picture's folder below the folder given
};

// The arguments in order: a file as it is, and with `recursive` a folder
// as every picture under it (FilesUnder), the files no decoder takes left
// out, as the window leaves them out. The files are looked at on `threads`
// threads.
ListedPictures ListPictures(const std::vector<std::string>& arguments, bool recursive, unsigned threads);

}  // namespace qelvar::cli
