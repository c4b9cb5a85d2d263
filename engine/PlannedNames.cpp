#include "engine/PlannedNames.h"

#include "engine/PieceLayout.h"
#include "engine/PieceNames.h"
#include "engine/ShrinkRule.h"
#include "engine/kit/Files.h"

#include <algorithm>
#include <set>

namespace qelvar {

std::vector<std::string> PlannedOutputPaths(const CutJob& job, const std::vector<PlannedPicture>& pictures) {
    std::vector<std::string> paths;
    if (job.pieceCount() <= 0) return paths;
    // The widths as the worker takes them: fixed for the run, the piece field
    // widened picture by picture for pieces of a set size.
    const NameWidths runWidths =
        NameWidthsFor(job.firstNumber + std::int64_t(pictures.size()), job.pieceSize > 0 ? 1 : FixedPieceCount(job));
    for (std::size_t row = 0; row < pictures.size(); ++row) {
        const PlannedPicture& picture = pictures[row];
        const PictureSize size = ShrunkSize(job, picture.width, picture.height);
        const auto pieces = std::int64_t(PieceRects(job, size.width, size.height).size());
        NameWidths widths = runWidths;
        widths.piece = std::max(widths.piece, NameWidthsFor(1, pieces).piece);
        for (std::int64_t piece = 0; piece < pieces; ++piece)
            paths.push_back(OutputPath(
                job.destFolder, PieceFileName(job, widths, job.firstNumber + std::int64_t(row), piece, picture.path)));
    }
    return paths;
}

std::vector<std::string> ExistingOutputPaths(const CutJob& job, const std::vector<PlannedPicture>& pictures) {
    std::vector<std::string> existing;
    std::set<std::string> seen;  // keep-name runs can name two pieces alike
    for (const std::string& path : PlannedOutputPaths(job, pictures))
        if (seen.insert(path).second && kit::fileIdentity(path)) existing.push_back(path);
    return existing;
}

}  // namespace qelvar
