/*
 * Walks each row's folder path prefix by prefix ("a/b" gives "a", then "a/b") and joins each new
 * prefix to the destination.
 */
#include "engine/plan/RunFolders.h"

#include "engine/plan/PieceNames.h"

#include <set>

namespace qelvar {

std::vector<std::string> FoldersOfRun(const std::string& destFolder, LivePictureList& rows) {
    std::vector<std::string> folders{destFolder};
    // The empty prefix starts as seen, so the destination is never added twice.
    std::set<std::string> seen{""};
    for (int row = 0; row < rows.rowCount(); ++row) {
        const std::string folder = rows.rowFolder(row);
        for (std::size_t end = 0; end != std::string::npos;) {
            end = folder.find('/', end + 1);
            const std::string part = folder.substr(0, end);
            if (seen.insert(part).second) folders.push_back(OutputPath(destFolder, part));
        }
    }
    return folders;
}

}  // namespace qelvar
