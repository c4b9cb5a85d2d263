#include "engine/run/PyramidRun.h"

#include "engine/cut/Pyramid.h"
#include "engine/run/TaskPool.h"
#include "engine/kit/Files.h"
#include "engine/write/PyramidLayout.h"
#include "engine/write/PyramidWriter.h"

#include <algorithm>
#include <deque>
#include <future>
#include <optional>
#include <utility>

namespace qelvar {

namespace {

using TileDone = std::optional<std::string>;  // why a tile could not be written

// Tiles being encoded on the pool, a window of them at a time; none goes on
// in the background once the picture is left, whatever the way out.
struct TilesInFlight {
    std::deque<std::pair<std::future<TileDone>, std::size_t>> tiles;  // and their pixel bytes
    std::size_t bytes = 0;
    TileDone failure;
    // Waits for the oldest tiles until no more than `keep` bytes of them are left.
    void settle(std::size_t keep) {
        while (!tiles.empty() && bytes > keep) {
            TileDone done = tiles.front().first.get();
            bytes -= tiles.front().second;
            tiles.pop_front();
            if (done && !failure) failure = std::move(done);
        }
    }
    ~TilesInFlight() {
        for (auto& tile : tiles) tile.first.wait();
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
    // Tiles come a row at a time: up to a row of them in flight, so that the
    // next row is decoded while this one is encoded rather than each waiting
    // for the other; never more than 16 MiB, which is a row of tiles of a
    // picture 20,000 pixels wide.
    std::size_t window = 0;
    const auto shapeFor = [&](std::uint32_t width, std::uint32_t height) {
        const PyramidShape shape =
            PyramidShapeFor(job.pyramid, std::uint32_t(job.tileSize), std::uint32_t(job.overlap), width, height);
        if (target.pool)
            window = std::min(std::size_t(width) * (shape.tileSize + 2 * shape.overlap) * 3, std::size_t(16) << 20);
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
            const std::size_t bytes = tile.band->stride() * tile.band->height() * (tile.band->hasAlpha() ? 2 : 1);
            inFlight.settle(window - std::min(window, bytes));
            inFlight.tiles.emplace_back(target.pool->submit([&writer, tile, quality, kitCode = info.kitCode] {
                return writer.writeTile(tile, quality, kitCode);
            }),
                                        bytes);
            inFlight.bytes += bytes;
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
