#include "cli/ListChecks.h"

#include "engine/PictureSizes.h"
#include "engine/PieceLayout.h"
#include "engine/StartChecks.h"

namespace qelvar::cli {

std::optional<std::string> CheckPictures(const CutJob& job, const std::vector<std::string>& pictures) {
    // Pieces of a set size were checked with the settings; equal pieces
    // are as large as each picture makes them.
    if (job.overlap > 0 && job.pieceSize == 0) {
        for (const std::string& path : pictures) {
            const auto size = ReadPictureSize(path);
            if (!size || OverlapFits(job, size->width, size->height)) continue;
            const PictureSize shrunk = ShrunkSize(job, size->width, size->height);
            return std::string(kOverlapTooLarge) + "\n" + path + ": the smallest piece is " +
                   std::to_string(SmallestPiece(job, shrunk.width, shrunk.height)) + " pixels, the overlap " +
                   std::to_string(job.overlap);
        }
    }
    return std::nullopt;
}

}  // namespace qelvar::cli
