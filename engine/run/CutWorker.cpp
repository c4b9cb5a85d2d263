#include "engine/run/CutWorker.h"
#include "engine/plan/PieceLayout.h"

#include "engine/run/Failure.h"
#include "engine/source/JoinedPages.h"
#include "engine/source/LoadAhead.h"
#include "engine/source/LoadPicture.h"
#include "engine/write/LosslessJpeg.h"
#include "engine/write/PieceArchive.h"
#include "engine/plan/PieceNames.h"
#include "engine/plan/RunPlan.h"
#include "engine/write/SavePiece.h"
#include "engine/cut/StreamCut.h"
#include "engine/run/TaskPool.h"
#include "engine/kit/Files.h"
#include "engine/kit/codecs/Exif.h"
#include "engine/kit/PixelMemory.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qelvar {

int PiecesInFlight(unsigned threads, std::size_t bytesPerPiece, std::size_t budget) {
    const std::size_t byBudget = budget / std::max<std::size_t>(bytesPerPiece, 1);
    return int(std::clamp<std::size_t>(byBudget, 1, std::size_t(std::max(threads, 1u)) * 2));
}

unsigned RunThreads(unsigned requested) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return requested == 0 ? cores : std::min(requested, cores);
}

namespace {

// The files of the run's source pictures, by identity rather than by spelling,
// so that no spelling of a path lets a piece replace a picture of the run.
class SourceFiles {
public:
    void add(const std::string& path) {
        if (const auto identity = kit::fileIdentity(path)) m_files.insert(*identity);
    }
    bool contains(const std::string& path) const {
        const auto identity = kit::fileIdentity(path);
        return identity && m_files.count(*identity) != 0;
    }

private:
    std::set<kit::FileIdentity> m_files;
};

// The memory one piece takes while it is encoded: its encoded bytes (about
// the largest piece's size at 24 bits) and, for a palette picture, the
// widened piece; for a lossless piece, its coefficients.
std::size_t bytesPerPiece(const kit::Picture* picture, const std::vector<CropRect>& rects) {
    std::uint64_t area = 1;
    for (const CropRect& r : rects)
        area = std::max<std::uint64_t>(area, std::uint64_t(std::max<std::int64_t>(r.right - r.left, 1)) *
                                                 std::uint64_t(std::max<std::int64_t>(r.bottom - r.top, 1)));
    const std::uint64_t strip = area * (picture && picture->hasAlpha() ? 4 : 3);
    return std::size_t(!picture || picture->bpp() == 24 ? strip : 2 * strip);
}

std::string pieceReason(int piece, const std::string& outputPath, const std::string& error) {
    return "piece " + std::to_string(piece + 1) + (outputPath.empty() ? "" : " (" + outputPath + ")") + ": " + error;
}

// A piece settled on the run's thread, in the form the pool's pieces take.
std::future<PieceResult> ready(PieceResult result) {
    std::promise<PieceResult> done;
    done.set_value(std::move(result));
    return done.get_future();
}

std::future<PieceResult> refused(int piece, const std::string& outputPath, const std::string& why) {
    PieceResult result;
    result.error = {pieceReason(piece, outputPath, why)};
    return ready(std::move(result));
}

// Under a limit on address space (ulimit -v), every thread that allocates
// gets a malloc arena of its own, each reserving 64 MiB of address space for
// good: with two helper threads a picture that fits a one-thread run no
// longer fits even when tried again alone. A process so limited keeps to one
// arena; without a limit, reserved space costs nothing and threads keep
// their own arenas, which spares them waiting on each other.
void oneArenaUnderAddressLimit() {
#ifdef __GLIBC__
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
#endif
}

// A piece's buffers (its rows filtered, its encoded bytes) are a few
// megabytes each, freed as the piece is written and asked for again by the
// next one. glibc hands such blocks back to the system as soon as the top of
// the heap is free, so every piece faulted in and zeroed fresh pages: a
// quarter of the CPU time of a long strip cut into PNG bands. Freed memory is
// now kept for reuse up to a bound; blocks as large as a whole picture still
// come from and go back to the system (the kit keeps the pixel buffers worth
// keeping itself). The peak barely moves: the memory is held, not added.
void keepFreedPieceMemory() {
#ifdef __GLIBC__
    static const bool once = [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
        return true;
    }();
    (void)once;
#endif
}

// A pool of up to `threads` threads; fewer when the system refuses more
// (a process short of address space). Null for one thread, or when the
// system gives none: the run then does everything on its own thread.
std::unique_ptr<TaskPool> makePool(unsigned threads) {
    keepFreedPieceMemory();
    if (threads < 2) return nullptr;
    oneArenaUnderAddressLimit();
    try {
        return std::make_unique<TaskPool>(threads);
    } catch (...) {
        return nullptr;
    }
}

// One picture as it is being cut: where its pieces lie and what they share.
struct PictureCut {
    int row;
    std::int64_t number;     // as named
    std::string destFolder;  // where its pieces go
    const std::string& path;
    std::shared_ptr<const kit::Picture> picture;                // null for a lossless cut without smart cuts
    std::shared_ptr<const kit::JpegCoefficients> coefficients;  // set for a lossless cut
    std::uint32_t width, height;
    OutputFormat format;  // what its pieces are written as
    std::vector<CropRect> rects;
    NameWidths widths;
    float quality;
};

// One run's state, from its first picture to "任务结束".
class Run {
public:
    Run(const CutJob& job, RowSource& rows, RunSink& sink, unsigned threads, const std::atomic<bool>& stop,
        std::uint64_t holdWholeBytes)
        : m_job(job), m_rows(rows), m_sink(sink), m_stop(stop), m_threads(RunThreads(threads)),
          m_keepName(job.naming == NamingMode::KeepName), m_pool(makePool(m_threads)),
          m_ahead(job, rows, m_pool.get(), m_threads, stop, holdWholeBytes) {}

    ~Run() {
        m_ahead.drop();
        m_pool.reset();  // every picture of the run is gone once its threads are
        kit::releaseKeptPixelBytes();
    }

    RunReport cutAll();

private:
    void cutPicture(int row, const std::string& path, const LoadedPicture& loaded, int& piecesReported);
    std::future<PieceResult> submitPiece(const PictureCut& cut, int piece, bool onPool);
    // A batch's pieces go to a folder of their own, made when its first
    // picture comes up; where it cannot be made, each piece says why. An
    // archived batch's pieces wait in a hidden folder until it is done.
    void enterBatch(int batch) {
        if (batch == m_batch) return;
        leaveBatch();
        m_batch = batch;
        m_skipBatch = false;
        m_failuresBefore = m_report.picturesFailed + m_report.piecesFailed;
        const Batch& entered = m_plan->batches()[std::size_t(batch)];
        std::error_code ignored;
        if (m_job.archive == ArchiveKind::None) {
            m_batchFolder = m_plan->folderOf(entered.rows.front());
            if (!entered.folder.empty()) std::filesystem::create_directories(m_batchFolder, ignored);
            return;
        }
        m_archivePath = ArchivePath(m_job, entered.folder, m_rows.rowPath(entered.rows.front()));
        // An archive already there, when taken names are to be left alone,
        // leaves the whole batch alone: none of its pictures is cut.
        m_skipBatch = taken(m_archivePath);
        if (m_skipBatch) return pieceSkipped(m_archivePath);
        const std::string parent = std::filesystem::path(m_archivePath).parent_path().string();
        std::filesystem::create_directories(parent, ignored);
        m_batchFolder = m_archive.begin(parent);
    }
    // Whole or not at all: a batch stopped or with a failure leaves no archive.
    void leaveBatch() {
        if (m_batch < 0 || m_job.archive == ArchiveKind::None || m_skipBatch) return;
        const int failures = m_report.picturesFailed + m_report.piecesFailed - m_failuresBefore;
        const Batch& left = m_plan->batches()[std::size_t(m_batch)];
        std::optional<std::string> why;
        if (failures > 0 && !m_stop)
            why = std::to_string(failures) + (failures == 1 ? " picture or piece" : " pictures or pieces") +
                  " of it failed";
        else if (!m_stop)
            why = m_archive.finish(m_archivePath);
        m_archive.discard();
        if (why) pieceFailed(left.rows.back(), m_archivePath, "the archive is not written: " + *why);
    }
    // How a streamed cut gets its rows, pass after pass: from one picture's
    // decode, or from a chapter's pages. The rows may turn out to need the
    // picture held whole after all, or may fail (at the row and path given).
    struct Fed {
        std::optional<LoadedPicture> whole;
        std::optional<std::pair<int, std::string>> failedAt;
        std::string reason;
    };
    using Feed = std::function<Fed(StreamCut&)>;
    void cutStreamed(int row, const std::string& path, kit::Format source, int& piecesReported, const Feed& feed);
    void cutStreamed(int row, const std::string& path, kit::Format source, int& piecesReported);
    void cutChapters();
    void cutChapter(const std::vector<int>& rows, std::size_t& stepped, int& piecesReported);
    void pictureFailed(int row, const std::string& path, const std::string& reason) {
        ++m_report.picturesFailed;
        m_sink.failureLine(LoadFailedLine(row), path, reason);
    }
    PieceOptions pieceOptions() const {
        return {m_job.keepMetadata, m_job.keepGps, m_job.gifSingleFrame,
                m_job.skipExisting ? kit::Replace::Never : kit::Replace::Always};
    }
    void pieceFailed(int row, const std::string& path, const std::string& reason) {
        ++m_report.piecesFailed;
        m_sink.failureLine(SaveFailedLine(row), path, reason);
    }
    // Metadata kept that JPEG pieces cannot carry is said to be left out.
    void noteMetadataLeftOut(const std::string& path, const std::string& note) {
        if (m_job.keepMetadata && !note.empty()) m_sink.noticeLine(path, note);
    }
    void pieceSaved(int row, int piece) {
        ++m_report.piecesSaved;
        m_sink.infoLine(PieceSavedLine(row, piece + 1));
    }
    // A name to leave alone: the job skips taken names and a file has it.
    bool taken(const std::string& outputPath) const {
        return m_job.skipExisting && kit::fileIdentity(outputPath).has_value();
    }
    void pieceSkipped(const std::string& outputPath) {
        ++m_report.piecesSkipped;
        m_sink.pieceSkipped(outputPath);
    }

    const CutJob& m_job;
    RowSource& m_rows;
    RunSink& m_sink;
    const std::atomic<bool>& m_stop;
    const unsigned m_threads;
    const bool m_keepName;
    std::unique_ptr<TaskPool> m_pool;  // null: everything on the run's thread
    // While one picture's pieces are encoded, the next pictures are decoded.
    LoadAhead m_ahead;
    SourceFiles m_sources;
    std::unique_ptr<RunPlan> m_plan;
    int m_batch = -1;           // the batch being cut
    std::string m_batchFolder;  // where its pieces go
    int m_failuresBefore = 0;   // failures of the run before the batch
    PieceArchive m_archive;
    std::string m_archivePath;
    bool m_skipBatch = false;  // its archive is there already and is left alone
    RunReport m_report;
};

}  // namespace

CutWorker::CutWorker(CutJob job, RowSource& rows, RunSink& sink, unsigned threads)
    : m_job(std::move(job)), m_rows(rows), m_sink(sink), m_threads(threads) {}

RunReport CutWorker::run() {
    RunReport report;
    try {
        Run run(m_job, m_rows, m_sink, m_threads, m_stopRequested, m_holdWholeBytes);
        report = run.cutAll();
    } catch (...) {
        // Only the list's first reading can get here; the run then has no pictures.
    }
    if (report.stopped) m_sink.infoLine(Translated(kRunStoppedLine));
    m_sink.infoLine(Translated(kRunFinishedLine));
    m_sink.runFinished(report);
    return report;
}

RunReport Run::cutAll() {
    m_plan = std::make_unique<RunPlan>(m_job, m_rows);
    const int rowsAtStart = m_plan->rowsAtStart();
    for (int r = 0; r < rowsAtStart; ++r) m_sources.add(m_rows.rowPath(r));
    if (rowsAtStart <= 0 || m_job.pieceCount() <= 0 || m_plan->order().empty()) return m_report;

    m_sink.setProgressRange(int(m_plan->order().size()));
    if (m_job.join) {
        cutChapters();
        leaveBatch();
        return m_report;
    }
    // The next picture to decode ahead, and none past the last to cut.
    auto fillAhead = [this](std::size_t next) {
        const int row = m_plan->rowToCut(next);
        if (row >= 0) m_ahead.fill(row, m_job.shardCount > 1 ? m_plan->order().back() + 1 : m_rows.rowCount());
    };
    fillAhead(0);  // the first picture and, whatever its size, the next
    std::size_t i = 0;
    for (; !m_stop; ++i) {
        const int r = m_plan->rowToCut(i);
        if (r < 0 || r >= m_rows.rowCount()) break;
        m_sink.stepProgress();
        ++m_report.picturesDone;
        std::string path;
        int piecesReported = 0;
        try {
            enterBatch(m_plan->batchIndexOf(r));
            path = m_rows.rowPath(r);
            m_sources.add(path);
            if (!m_skipBatch) {
                const LoadedPicture loaded = m_ahead.take(r, path);
                if (!loaded.note.empty()) m_sink.noticeLine(path, loaded.note);
                if (loaded.streamed)
                    cutStreamed(r, path, loaded.format, piecesReported);
                else if (loaded.loaded())
                    cutPicture(r, path, loaded, piecesReported);
                else
                    pictureFailed(r, path, loaded.error.reason);
            }
        } catch (...) {
            // Whatever is left to go wrong ends this picture, never the run.
            const std::string reason = exceptionText(std::current_exception());
            if (piecesReported == 0)
                pictureFailed(r, path, reason);
            else
                pieceFailed(r, path, reason);
        }
        // Only now that this picture is freed do the next decodes start, so
        // that a run holds no more pictures than it has threads.
        fillAhead(i + 1);
    }
    const int next = m_plan->rowToCut(i);
    if (m_stop && next >= 0 && next < m_rows.rowCount()) m_report.stopped = true;
    leaveBatch();
    return m_report;
}

// Pieces are encoded ahead of their report, a window of them at a time on the
// pool; the reports keep the order of a one-thread run.
void Run::cutPicture(int r, const std::string& path, const LoadedPicture& loaded, int& piecesReported) {
    const kit::Picture* picture = loaded.picture.get();
    const kit::PictureView pixels = picture ? picture->view() : kit::PictureView{};
    PictureCut cut{r,
                   m_plan->pictureNumber(r),
                   m_batchFolder,
                   path,
                   loaded.picture,
                   loaded.coefficients,
                   loaded.width(),
                   loaded.height(),
                   PieceFormat(m_job.format, loaded.format),
                   {},
                   m_plan->batchOf(r).widths,
                   0};
    if (picture && !cut.coefficients && formatInfo(cut.format).kitCode == kit::Format::Jpg)
        noteMetadataLeftOut(path, kit::jpegMetadataLeftOut(picture->exif(), picture->xmp(), m_job.keepGps));
    // A lossless cut keeps to the source's block grid.
    const CutGrid grid = cut.coefficients ? GridOf(cut.coefficients->grid()) : CutGrid{};
    cut.rects = PieceRects(m_job, cut.width, cut.height, picture ? &pixels : nullptr, grid);
    const int pieceCount = int(cut.rects.size());
    // Pieces of a set size vary in number from picture to picture; a
    // picture's piece field widens only for its own count.
    cut.widths.piece = std::max(cut.widths.piece, NameWidthsFor(1, pieceCount).piece);
    cut.quality = formatInfo(cut.format).qualityApplied ? float(std::max(0, m_job.quality))
                  : picture                             ? picture->quality()
                                                        : 90.0f;

    // 0: every piece is saved on this thread, as in a run without a pool or a
    // keep-name run (whose box waits for the user before each save).
    int window = m_pool && !m_keepName ? PiecesInFlight(m_threads, bytesPerPiece(picture, cut.rects)) : 0;
    const bool sideBySide = window > 1;
    struct InFlight {
        std::deque<std::future<PieceResult>> pieces;
        // Nothing of this picture goes on in the background once it is left,
        // whatever the way out.
        ~InFlight() {
            for (auto& piece : pieces) piece.wait();
        }
    } inFlight;
    int submitted = 0;
    for (int k = 0; k < pieceCount; ++k) {
        if (m_stop && submitted == k) {
            m_report.stopped = true;
            break;
        }
        while (submitted < pieceCount && submitted < k + std::max(window, 1) && !m_stop)
            inFlight.pieces.push_back(submitPiece(cut, submitted++, window > 0));
        PieceResult result = inFlight.pieces.front().get();
        inFlight.pieces.pop_front();
        if (!result.saved && sideBySide && result.error.outOfMemory) {
            // Encoded beside other pieces, it may fit alone: once the pieces
            // in flight are done, it is tried again here, and the rest of the
            // picture goes one piece at a time.
            window = 1;
            for (auto& piece : inFlight.pieces) piece.wait();
            result = submitPiece(cut, k, false).get();
        }
        ++piecesReported;
        if (result.skipped)
            pieceSkipped(result.outputPath);
        else if (result.saved)
            pieceSaved(r, k);
        else
            pieceFailed(r, path, result.error.reason);
    }
}

namespace {

// A piece of a streamed picture, encoded and written aside.
struct AsidePiece {
    PieceResult result;
    kit::AsideFile file;
};

std::future<AsidePiece> readyAside(AsidePiece piece) {
    std::promise<AsidePiece> done;
    done.set_value(std::move(piece));
    return done.get_future();
}

}  // namespace

// A picture cut as its rows are decoded. Its pieces are encoded as their
// bands complete, a window of them at a time, and written aside; only once
// the whole picture has decoded are they named, put in place and reported in
// order, so that a picture that fails halfway leaves nothing behind. A stop
// keeps the pieces already complete.
void Run::cutStreamed(int r, const std::string& path, kit::Format source, int& piecesReported) {
    cutStreamed(r, path, source, piecesReported, [&](StreamCut& cut) {
        LoadedPicture loaded = loadPicture(path, m_job, &cut);
        Fed fed;
        // Not streamed: the file changed since it was first looked at, and
        // is now one to hold whole, or one that fails.
        if (!loaded.streamed && loaded.loaded())
            fed.whole = std::move(loaded);
        else if (!loaded.streamed)
            fed.failedAt.emplace(r, path), fed.reason = loaded.error.reason;
        return fed;
    });
}

void Run::cutStreamed(int r, const std::string& path, kit::Format source, int& piecesReported, const Feed& feed) {
    std::vector<std::future<AsidePiece>> pieces;
    std::deque<int> inFlight;  // handed, perhaps not yet encoded
    // The batch's folder, or the archive's hidden one.
    const std::string destFolder = m_batchFolder;
    const std::string beside = OutputPath(destFolder, "piece");
    const OutputFormat format = PieceFormat(m_job.format, source);
    const kit::Format kitFormat = formatInfo(format).kitCode;
    const bool qualityApplied = formatInfo(format).qualityApplied;
    auto hand = [&](int piece, std::shared_ptr<const kit::Picture> band, kit::Box box) {
        if (pieces.size() <= std::size_t(piece)) pieces.resize(std::size_t(piece) + 1);
        const std::size_t bandBytes =
            band->stride() * band->height() + (band->hasAlpha() ? std::size_t(band->width()) * band->height() : 0);
        // The band being filled counts against the budget too.
        const int window =
            m_pool && !m_keepName
                ? PiecesInFlight(m_threads, bandBytes, kStreamBytesInFlight - std::min(bandBytes, kStreamBytesInFlight))
                : 0;
        while (!inFlight.empty() && int(inFlight.size()) >= std::max(window, 1)) {
            pieces[std::size_t(inFlight.front())].wait();
            inFlight.pop_front();
        }
        const float quality = qualityApplied ? float(std::max(0, m_job.quality)) : band->quality();
        auto task = [band, box, quality, format = kitFormat, beside, options = pieceOptions()]() mutable {
            AsidePiece done;
            done.result = savePieceAside(*band, box, quality, format, beside, done.file, options);
            band.reset();
            return done;
        };
        pieces[std::size_t(piece)] = window > 0 ? m_pool->submit(std::move(task)) : readyAside(task());
        inFlight.push_back(piece);
    };
    // Whatever way this picture is left, nothing of it goes on in the
    // background, and no piece that was not put in place stays aside.
    struct Aside {
        std::vector<std::future<AsidePiece>>& pieces;
        std::deque<int>& inFlight;
        std::map<int, AsidePiece> partlyWritten;  // pieces written as they are encoded
        void drop() {
            for (auto& [piece, part] : partlyWritten) kit::removeTemporaryFile(part.file);
            partlyWritten.clear();
            inFlight.clear();
            for (auto& piece : pieces)
                if (piece.valid()) {
                    AsidePiece done = piece.get();
                    kit::removeTemporaryFile(done.file);
                }
            pieces.clear();
        }
        ~Aside() { drop(); }
    } aside{pieces, inFlight, {}};

    // A band too large to hold beside the pieces in flight is encoded as its
    // rows come, where the format allows.
    auto handEncoded = [&](int piece, std::vector<std::uint8_t> bytes, const kit::Error& error, bool complete) {
        // A piece fails with its first reason; the parts after it are dropped.
        AsidePiece& part = aside.partlyWritten[piece];
        const auto failed = [&] { return !part.result.error.reason.empty(); };
        if (error.failed() && !failed()) part.result.error = Failure::of(error);
        kit::Error writeError;
        if (!failed() && !kit::appendTemporaryFile(beside, bytes, part.file, writeError))
            part.result.error = Failure::of(writeError);
        if (!complete) return;
        AsidePiece done = std::move(part);
        aside.partlyWritten.erase(piece);
        done.result.saved = done.result.error.reason.empty();
        if (!done.result.saved) kit::removeTemporaryFile(done.file);
        if (pieces.size() <= std::size_t(piece)) pieces.resize(std::size_t(piece) + 1);
        pieces[std::size_t(piece)] = readyAside(std::move(done));
    };
    StreamCut::Output output;
    output.format = kitFormat;
    if (qualityApplied) output.quality = float(std::max(0, m_job.quality));
    output.encodeAsTheyComeBytes = kStreamBytesInFlight / 4;
    output.keepMetadata = m_job.keepMetadata;
    output.keepGps = m_job.keepGps;
    StreamCut cut(m_job, 0, output, hand, handEncoded, m_stop);
    for (;;) {
        const Fed fed = feed(cut);
        if (fed.whole) {
            aside.drop();
            return cutPicture(r, path, *fed.whole, piecesReported);
        }
        if (fed.failedAt) return pictureFailed(fed.failedAt->first, fed.failedAt->second, fed.reason);
        if (!cut.failure().empty()) return pictureFailed(r, path, cut.failure());
        if (cut.stopped()) break;
        if (!cut.needsAnotherPass()) break;
        aside.drop();
    }
    if (!cut.stopped() && !cut.complete()) return pictureFailed(r, path, "Not enough image data");
    if (kitFormat == kit::Format::Jpg)
        noteMetadataLeftOut(path, kit::jpegMetadataLeftOut(cut.pieceExifBytes(), cut.pieceXmpBytes()));

    const std::vector<CropRect>& rects = cut.rects();
    const int pieceCount = int(rects.size());
    NameWidths widths = m_plan->batchOf(r).widths;
    widths.piece = std::max(widths.piece, NameWidthsFor(1, pieceCount).piece);
    for (int k = 0; k < pieceCount; ++k) {
        const CropRect& rect = rects[std::size_t(k)];
        const bool handed = std::size_t(k) < pieces.size() && pieces[std::size_t(k)].valid();
        if (cut.stopped() && !handed) continue;
        ++piecesReported;
        if (kit::clampBox(rect.left, rect.top, rect.right, rect.bottom, cut.width(), cut.height()).empty()) {
            pieceFailed(r, path, pieceReason(k, "", "the picture is too small for this many pieces"));
            continue;
        }
        const std::string name = PieceFileName(m_job, widths, m_plan->pictureNumber(r), k, path, format);
        if (m_keepName) m_sink.confirmKeepName(name);
        const std::string outputPath = OutputPath(destFolder, name);
        AsidePiece done = pieces[std::size_t(k)].get();
        if (!done.result.saved) {
            pieceFailed(r, path, pieceReason(k, outputPath, done.result.error.reason));
            continue;
        }
        kit::Error error;
        if (m_sources.contains(outputPath)) {
            kit::removeTemporaryFile(done.file);
            pieceFailed(r, path, pieceReason(k, outputPath, "it would replace a picture of this run"));
        } else if (taken(outputPath)) {
            kit::removeTemporaryFile(done.file);
            pieceSkipped(outputPath);
        } else if (!kit::commitTemporaryFile(done.file, outputPath, error, pieceOptions().replace)) {
            if (error.code == kit::ErrorCode::NameTaken)
                pieceSkipped(outputPath);
            else
                pieceFailed(r, path, pieceReason(k, outputPath, Failure::of(error).reason));
        } else {
            pieceSaved(r, k);
        }
    }
}

// A joined run: each batch of the share is one picture, its chapter, cut as
// its pages' rows come (top to bottom) or put together first (left to right).
void Run::cutChapters() {
    const std::vector<int>& order = m_plan->order();
    for (std::size_t i = 0; i < order.size() && !m_stop;) {
        const int batch = m_plan->batchIndexOf(order[i]);
        std::vector<int> rows;
        for (; i < order.size() && m_plan->batchIndexOf(order[i]) == batch; ++i) rows.push_back(order[i]);
        std::size_t stepped = 0;
        int piecesReported = 0;
        try {
            enterBatch(batch);
            cutChapter(rows, stepped, piecesReported);
        } catch (...) {
            const std::string reason = exceptionText(std::current_exception());
            if (piecesReported == 0)
                pictureFailed(rows.front(), m_rows.rowPath(rows.front()), reason);
            else
                pieceFailed(rows.front(), m_rows.rowPath(rows.front()), reason);
        }
        // A chapter that ended early still counts every page.
        for (; stepped < rows.size(); ++stepped) m_sink.stepProgress();
    }
}

void Run::cutChapter(const std::vector<int>& rows, std::size_t& stepped, int& piecesReported) {
    std::vector<std::string> paths;
    for (const int r : rows) paths.push_back(m_rows.rowPath(r));
    const int first = rows.front();
    JoinedPages pages(m_job, paths);
    const auto failed = [&](const PageFailure& failure) {
        const std::size_t page = failure.page.value_or(0);
        pictureFailed(rows[page], paths[page], failure.reason);
    };
    if (const auto failure = pages.measure()) return failed(*failure);
    // Pages joined are no longer one JPEG's blocks.
    if (m_job.lossless) m_sink.noticeLine(paths.front(), "pages joined are encoded anew, not cut losslessly");
    // Equal pieces are as large as the chapter makes them.
    if (m_job.overlap > 0 && m_job.overlap >= SmallestPiece(m_job, pages.width(), pages.height()))
        return failed({std::nullopt, "the overlap of " + std::to_string(m_job.overlap) +
                                         " pixels is not smaller than the smallest piece, " +
                                         std::to_string(SmallestPiece(m_job, pages.width(), pages.height())) +
                                         " pixels"});
    // The progress moves on as each page is first read.
    const auto onPage = [&](std::size_t page) {
        for (; stepped <= page; ++stepped) m_sink.stepProgress();
    };
    if (m_job.direction == CutDirection::Vertical) {
        std::shared_ptr<kit::Picture> chapter(new kit::Picture, [](kit::Picture* p) {
            p->destroy();
            delete p;
        });
        if (const auto failure = pages.assemble(*chapter, onPage, m_stop)) return failed(*failure);
        if (m_stop) return;
        LoadedPicture loaded;
        loaded.picture = std::move(chapter);
        loaded.format = pages.firstFormat();
        return cutPicture(first, paths.front(), loaded, piecesReported);
    }
    cutStreamed(first, paths.front(), pages.firstFormat(), piecesReported, [&](StreamCut& cut) {
        Fed fed;
        if (const auto failure = pages.stream(cut, onPage)) {
            const std::size_t page = failure->page.value_or(0);
            fed.failedAt.emplace(rows[page], paths[page]);
            fed.reason = failure->reason;
        }
        return fed;
    });
}

// Names piece `piece`, checks it may be written, and encodes it on the pool
// or here; keep-name runs ask before each save.
std::future<PieceResult> Run::submitPiece(const PictureCut& cut, int piece, bool onPool) {
    const CropRect& rect = cut.rects[std::size_t(piece)];
    const kit::Box box = kit::clampBox(rect.left, rect.top, rect.right, rect.bottom, cut.width, cut.height);
    // A strip of no rows or columns has nothing to save.
    if (box.empty())
        return refused(piece, "",
                       cut.coefficients ? "the picture is too small for this many pieces on its " +
                                              std::to_string(cut.coefficients->grid().stepX) + "×" +
                                              std::to_string(cut.coefficients->grid().stepY) + " block grid"
                                        : "the picture is too small for this many pieces");
    const std::string name = PieceFileName(m_job, cut.widths, cut.number, piece, cut.path, cut.format);
    if (m_keepName) m_sink.confirmKeepName(name);
    const std::string outputPath = OutputPath(cut.destFolder, name);
    // Never replace one of the pictures this run is cutting.
    if (m_sources.contains(outputPath)) return refused(piece, outputPath, "it would replace a picture of this run");
    if (taken(outputPath)) {
        PieceResult skipped;
        skipped.skipped = true;
        skipped.outputPath = outputPath;
        return ready(std::move(skipped));
    }
    // The task lets go of the picture as soon as the piece is written, not
    // when its thread gets round to discarding it: the next decodes wait for
    // the picture to be freed.
    auto task = [picture = cut.picture, coefficients = cut.coefficients, box, quality = cut.quality,
                 format = formatInfo(cut.format).kitCode, outputPath, piece, options = pieceOptions()]() mutable {
        PieceResult result = coefficients ? SaveLosslessPiece(*coefficients, box, outputPath, options)
                                          : savePiece(*picture, box, quality, format, outputPath, options);
        picture.reset();
        coefficients.reset();
        if (!result.saved) result.error.reason = pieceReason(piece, outputPath, result.error.reason);
        return result;
    };
    return onPool ? m_pool->submit(std::move(task)) : ready(task());
}

}  // namespace qelvar
