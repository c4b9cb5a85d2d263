#include "engine/run/PyramidRun.h"

#include "engine/cut/Pyramid.h"
#include "engine/run/TaskPool.h"
#include "engine/kit/Files.h"
#include "engine/write/PyramidLayout.h"
#include "engine/write/PyramidWriter.h"

#include <deque>
#include <future>
#include <optional>

namespace qelvar {

namespace {

using TileDone = std::optional<std::string>;  // why a tile could not be written

// Tiles being encoded on the pool, a window of them at a time; none goes on
// in the background once the picture is left, whatever the way out.
struct TilesInFlight {
    std::deque<std::future<TileDone>> tiles;
    TileDone failure;
    void settle(std::size_t keep) {
        while (tiles.size() > keep) {
            TileDone done = tiles.front().get();
            tiles.pop_front();
            if (done && !failure) failure = std::move(done);
        }
    }
    ~TilesInFlight() {
        for (auto& tile : tiles) tile.wait();
    }
};

struct PyramidOutcome {
    enum class End { Saved, PictureFailed, Failed, Stopped };
    End end = End::Failed;
    std::string reason;
};

PyramidOutcome outcome(PyramidOutcome::End end, std::string reason = {}) { return {end, std::move(reason)}; }

struct PyramidTarget {
    std::string destFolder;
    std::string name;
    TaskPool* pool = nullptr;
    unsigned threads = 1;
};

PyramidOutcome makePyramid(const CutJob& job, const std::string& path, const LoadedPicture& loaded,
                           const PyramidTarget& target, const std::atomic<bool>& stop) {
    const OutputFormat format = PieceFormat(job.format, loaded.format);
    const OutputFormatInfo& info = formatInfo(format);
    PyramidWriter writer;
    std::optional<std::string> beginFailure;
    // Declared after the writer, so the tiles are done before it goes.
    TilesInFlight inFlight;
    // Enough tiles to keep every thread busy, few enough that the rows of
    // tiles they hold stay a small part of the memory.
    const std::size_t window = target.pool ? std::size_t(target.threads) * 2 : 0;
    const auto shapeFor = [&](std::uint32_t width, std::uint32_t height) {
        const PyramidShape shape =
            PyramidShapeFor(job.pyramid, std::uint32_t(job.tileSize), std::uint32_t(job.overlap), width, height);
        inFlight.settle(0);  // of a first pass that was given up for the picture held whole
        PyramidLayout layout{job.pyramid, target.name, info.extension + 1, job.iiifId, width, height, shape};
        beginFailure = writer.begin(target.destFolder, std::move(layout));
        return shape;
    };
    const auto hand = [&](const PyramidTile& tile) {
        if (beginFailure) return false;
        const float quality = info.qualityApplied ? float(job.quality) : tile.band->quality();
        if (window == 0) {
            inFlight.failure = writer.writeTile(tile, quality, info.kitCode);
        } else {
            inFlight.settle(window - 1);
            inFlight.tiles.push_back(target.pool->submit(
                [&writer, tile, quality, kitCode = info.kitCode] { return writer.writeTile(tile, quality, kitCode); }));
        }
        return !inFlight.failure;
    };
    PyramidCut cut(shapeFor, hand, stop);
    if (loaded.picture) {
        cut.cutWhole(*loaded.picture);
    } else {
        const LoadedPicture again = loadPicture(path, job, &cut);
        if (!again.streamed && !again.picture) return outcome(PyramidOutcome::End::PictureFailed, again.error.reason);
        if (!again.streamed) cut.cutWhole(*again.picture);
    }
    inFlight.settle(0);
    if (beginFailure) return outcome(PyramidOutcome::End::Failed, *beginFailure);
    if (inFlight.failure) return outcome(PyramidOutcome::End::Failed, *inFlight.failure);
    if (cut.stopped() || (stop && !cut.complete())) return outcome(PyramidOutcome::End::Stopped);
    if (!cut.failure().empty()) return outcome(PyramidOutcome::End::Failed, cut.failure());
    if (!cut.complete()) return outcome(PyramidOutcome::End::PictureFailed, "Not enough image data");
    if (auto why = writer.finish()) return outcome(PyramidOutcome::End::Failed, *why);
    return outcome(PyramidOutcome::End::Saved);
}

}  // namespace

void CutPyramid(const CutJob& job, const PyramidPicture& picture, const LoadedPicture& loaded, PyramidThreads threads,
                RunTally& tally, const std::atomic<bool>& stop) {
    const std::string name = PyramidName(job, picture.widths, picture.number, picture.path);
    PyramidLayout layout;
    layout.kind = job.pyramid;
    layout.name = name;
    const std::string output = OutputPath(picture.folder, layout.entries().back());
    if (job.naming == NamingMode::KeepName) tally.sink().confirmKeepName(name);
    for (const std::string& entry : layout.entries())
        if (picture.sources && picture.sources->contains(OutputPath(picture.folder, entry)))
            return tally.pieceFailed(picture.row, picture.path,
                                     "piece 1 (" + output + "): it would replace a picture of this run");
    if (job.skipExisting && kit::fileIdentity(output)) return tally.pieceSkipped(output);
    const PyramidOutcome made =
        makePyramid(job, picture.path, loaded, {picture.folder, name, threads.pool, threads.threads}, stop);
    switch (made.end) {
    case PyramidOutcome::End::Saved: return tally.pieceSaved(picture.row, 0);
    case PyramidOutcome::End::PictureFailed: return tally.pictureFailed(picture.row, picture.path, made.reason);
    case PyramidOutcome::End::Failed:
        return tally.pieceFailed(picture.row, picture.path, "piece 1 (" + output + "): " + made.reason);
    case PyramidOutcome::End::Stopped: tally.report().stopped = true; return;
    }
}

}  // namespace qelvar
