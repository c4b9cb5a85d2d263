#include "cli/ListChecks.h"

#include "engine/source/JoinedPages.h"
#include "engine/source/PictureSizes.h"
#include "engine/kit/FormatLimits.h"
#include "engine/plan/FormatFit.h"
#include "engine/write/LosslessJpeg.h"
#include "engine/plan/PieceLayout.h"
#include "engine/job/StartChecks.h"

#include <map>

namespace qelvar::cli {

namespace {

std::string overlapRefusal(const CutJob& job, const std::string& what, std::int64_t smallest) {
    return std::string(Translated(kOverlapTooLarge)) + "\n" + what + ": the smallest piece is " +
           std::to_string(smallest) + " pixels, the overlap " + std::to_string(job.overlap);
}

// Pictures whose pieces their format cannot hold, from their headers. A
// joined chapter's pieces are known once its pages are read: the run
// answers for them, before it encodes any.
std::optional<std::string> CheckFormatLimits(const CutJob& job, const std::vector<std::string>& pictures) {
    // A format with no limit to meet spares every picture its probe; a
    // lossless run's JPEG pieces meet JPEG's whatever they are stored as.
    const bool limited = job.format == OutputFormat::Same || CutsLosslessly(job) ||
                         kit::maxPictureSide(formatInfo(job.format).kitCode) != 0;
    if (job.join || !limited) return std::nullopt;
    for (const std::string& path : pictures) {
        const auto facts = ProbePicture(path, ProbeDepth::Layout);
        if (!facts) continue;
        if (auto why = PictureOverFormatLimit(job, facts->format, facts->size.width, facts->size.height))
            return std::string(Translated(kPieceTooLargeForFormat)) + "\n" + path + ": " + *why;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckPictures(const CutJob& job, const std::vector<std::string>& pictures,
                                         const std::vector<std::string>& folders, bool handLines) {
    if (auto refusal = CheckFormatLimits(job, pictures)) return refusal;
    // Pieces of a set size were checked with the settings; equal pieces
    // are as large as each picture (each chapter, joined) makes them.
    if (job.overlap <= 0 || job.pieceSize > 0 || handLines) return std::nullopt;
    if (job.join) {
        std::map<std::string, std::vector<std::string>> chapters;
        for (std::size_t i = 0; i < pictures.size(); ++i)
            chapters[i < folders.size() ? folders[i] : std::string()].push_back(pictures[i]);
        for (const auto& [folder, pages] : chapters) {
            JoinedPages chapter(job, pages);
            if (chapter.measure()) continue;  // the run says what is wrong with it
            const std::int64_t smallest = SmallestPiece(job, chapter.width(), chapter.height());
            if (job.overlap >= smallest) return overlapRefusal(job, "the chapter of " + pages.front(), smallest);
        }
        return std::nullopt;
    }
    for (const std::string& path : pictures) {
        const auto size = ReadPictureSize(path);
        if (!size || OverlapFits(job, size->width, size->height)) continue;
        const PictureSize shrunk = ShrunkSize(job, size->width, size->height);
        return overlapRefusal(job, path, SmallestPiece(job, shrunk.width, shrunk.height));
    }
    return std::nullopt;
}

}  // namespace qelvar::cli
