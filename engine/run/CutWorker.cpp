#include "engine/run/CutWorker.h"

#include "engine/cut/Cutter.h"
#include "engine/kit/PixelMemory.h"
#include "engine/plan/PieceLayout.h"
#include "engine/plan/RunPlan.h"
#include "engine/run/Failure.h"
#include "engine/run/PyramidRun.h"
#include "engine/run/RunTally.h"
#include "engine/run/TaskPool.h"
#include "engine/source/JoinedPages.h"
#include "engine/source/LoadAhead.h"
#include "engine/source/LoadPicture.h"
#include "engine/write/BatchOutput.h"
#include "engine/write/PieceWriter.h"
#include "engine/write/SourceFiles.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelvar {

namespace {

// Why a picture could not be cut, naming its row and file (a chapter's
// failing page names its own).
struct PictureFailure {
    int row;
    std::string path;
    std::string reason;
};
// One pass of a picture's rows into the cutter, streamed or the picture
// held whole; the failure when the rows could not be had.
using RowsPass = std::function<std::optional<PictureFailure>(Cutter&)>;

// One run's state, from its first picture to "任务结束".
class Run {
public:
    Run(const CutJob& job, LivePictureList& rows, RunSink& sink, unsigned threads, const std::atomic<bool>& stop,
        const RunBudget& budget)
        : m_job(job), m_rows(rows), m_stop(stop), m_threads(RunThreads(threads)), m_budget(budget), m_tally(sink),
          m_pool(makeRunPool(m_threads)), m_ahead(job, rows, m_pool.get(), m_threads, stop, budget),
          m_writer(job, m_tally, m_pool.get(), m_threads, budget, m_sources, stop) {}

    ~Run() {
        m_ahead.drop();
        m_writer.forget();
        m_pool.reset();  // every picture of the run is gone once its threads are
        kit::releaseKeptPixelBytes();
    }

    RunReport cutAll();

private:
    void cutPictures();
    void cutRow(int row);
    void cutPicture(const PictureTarget& target, const CutJob& job, const RowsPass& pass);
    void cutChapters();
    void cutChapter(const std::vector<int>& rows, std::size_t& stepped);
    PictureTarget targetFor(int row, const std::string& path, kit::Format source) const;
    // Whatever is left to go wrong ends this picture, never the run.
    void pictureThrew(int row, const std::string& path, int reportedBefore, std::exception_ptr thrown);

    const CutJob& m_job;
    LivePictureList& m_rows;
    const std::atomic<bool>& m_stop;
    const unsigned m_threads;
    const RunBudget m_budget;
    RunTally m_tally;
    std::unique_ptr<TaskPool> m_pool;  // null: everything on the run's thread
    // While one picture's pieces are encoded, the next pictures are decoded.
    LoadAhead m_ahead;
    SourceFiles m_sources;
    PieceWriter m_writer;
    std::unique_ptr<RunPlan> m_plan;
    std::unique_ptr<BatchOutput> m_batches;
};

}  // namespace

CutWorker::CutWorker(CutJob job, LivePictureList& rows, RunSink& sink, unsigned threads)
    : m_job(std::move(job)), m_rows(rows), m_sink(sink), m_threads(threads) {}

RunReport CutWorker::run() {
    RunReport report;
    try {
        Run run(m_job, m_rows, m_sink, m_threads, m_stopRequested, m_budget);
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
    m_batches = std::make_unique<BatchOutput>(m_job, *m_plan, m_rows, m_tally, m_stop);
    const int rowsAtStart = m_plan->rowsAtStart();
    for (int r = 0; r < rowsAtStart; ++r) m_sources.add(m_rows.rowPath(r));
    if (rowsAtStart <= 0 || m_job.pieceCount() <= 0 || m_plan->order().empty()) return m_tally.report();

    m_tally.sink().setProgressRange(int(m_plan->order().size()));
    if (m_job.join)
        cutChapters();
    else
        cutPictures();
    m_batches->leave();
    return m_tally.report();
}

void Run::cutPictures() {
    // The next picture to decode ahead, and none past the last to cut.
    auto fillAhead = [this](std::size_t next) {
        const int row = m_plan->rowToCut(next);
        if (row >= 0) m_ahead.fill(row, m_job.shardCount > 1 ? m_plan->order().back() + 1 : m_rows.rowCount());
    };
    fillAhead(0);  // the first picture and, whatever its size, the next
    for (std::size_t i = 0;; ++i) {
        const int r = m_plan->rowToCut(i);
        if (r < 0 || r >= m_rows.rowCount()) break;
        if (m_stop) {
            m_tally.report().stopped = true;
            break;
        }
        cutRow(r);
        // Only now that this picture is freed do the next decodes start, so
        // that a run holds no more pictures than it has threads.
        fillAhead(i + 1);
    }
}

void Run::cutRow(int r) {
    m_tally.sink().stepProgress();
    ++m_tally.report().picturesDone;
    std::string path;
    const int reportedBefore = m_tally.piecesReported();
    try {
        m_batches->enter(m_plan->batchIndexOf(r));
        path = m_rows.rowPath(r);
        m_sources.add(path);
        if (m_batches->leftAlone()) return;
        std::optional<LoadedPicture> first = m_ahead.take(r, path);
        // What the decoder noted is said once, however many passes a streamed picture takes.
        bool noted = false;
        const auto note = [&](const LoadedPicture& loaded) {
            if (noted || loaded.note.empty()) return;
            noted = true;
            m_tally.sink().noticeLine(path, loaded.note);
        };
        note(*first);
        if (!first->loaded() && !first->streamed) return m_tally.pictureFailed(r, path, first->error.reason);
        if (m_job.pyramid != PyramidKind::None)
            return CutPyramid(
                m_job, {r, path, m_plan->pictureNumber(r), m_plan->batchOf(r).widths, m_batches->folder(), &m_sources},
                *first, {m_pool.get(), m_threads}, m_tally, m_stop);
        // A picture too large to hold is decoded again with the cutter taking
        // its rows, as often as the cut needs; one held whole is cut as it is.
        CutJob job = m_job;
        if (std::vector<std::int64_t> cuts = m_rows.rowCuts(r); !cuts.empty()) job.cutsAt = std::move(cuts);
        cutPicture(targetFor(r, path, first->format), job, [&](Cutter& cutter) -> std::optional<PictureFailure> {
            LoadedPicture loaded = first && first->loaded() ? std::move(*first) : loadPicture(path, m_job, &cutter);
            first.reset();
            note(loaded);
            if (loaded.streamed) return std::nullopt;
            if (!loaded.loaded()) return PictureFailure{r, path, loaded.error.reason};
            cutter.cutWhole(loaded.picture, loaded.coefficients, loaded.source);
            return std::nullopt;
        });
    } catch (...) {
        pictureThrew(r, path, reportedBefore, std::current_exception());
    }
}

void Run::pictureThrew(int row, const std::string& path, int reportedBefore, std::exception_ptr thrown) {
    const std::string reason = exceptionText(thrown);
    m_writer.forget();
    if (m_tally.piecesReported() > reportedBefore)
        m_tally.pieceFailed(row, path, reason);
    else
        m_tally.pictureFailed(row, path, reason);
}

PictureTarget Run::targetFor(int row, const std::string& path, kit::Format source) const {
    PictureTarget target;
    target.row = row;
    target.path = path;
    target.number = m_plan->pictureNumber(row);
    target.widths = m_plan->batchOf(row).widths;
    target.folder = m_batches->folder();
    target.format = PieceFormat(m_job.format, source);
    const OutputFormatInfo& info = formatInfo(target.format);
    target.options.format = info.kitCode;
    if (info.qualityApplied) target.options.quality = float(std::max(0, m_job.quality));
    target.options.keepMetadata = m_job.keepMetadata;
    target.options.keepGps = m_job.keepGps;
    target.options.reduceGifColours = m_job.gifSingleFrame;
    return target;
}

// One picture down the road: its rows, pass after pass, through the cutter
// into the writer; then its pieces put in place and reported in order. A
// picture that fails leaves nothing behind; a stop keeps the pieces given.
void Run::cutPicture(const PictureTarget& target, const CutJob& job, const RowsPass& pass) {
    m_writer.begin(target);
    Cutter cutter(job, target.options, m_budget, m_writer, m_stop);
    const auto failed = [&](const PictureFailure& failure) {
        m_writer.forget();
        m_tally.pictureFailed(failure.row, failure.path, failure.reason);
    };
    for (;;) {
        std::optional<PictureFailure> failure = pass(cutter);
        if (!failure && !cutter.failure().empty()) failure = PictureFailure{target.row, target.path, cutter.failure()};
        if (failure) return failed(*failure);
        if (cutter.stopped() || !cutter.needsAnotherPass()) break;
    }
    if (!cutter.stopped() && !cutter.complete()) return failed({target.row, target.path, "Not enough image data"});
    m_writer.finish();
    if (cutter.stopped() || m_writer.stopSeen()) m_tally.report().stopped = true;
}

// A joined run: each batch of the share is one picture, its chapter, cut as
// its pages' rows come (top to bottom) or put together first (left to right).
void Run::cutChapters() {
    const std::vector<int>& order = m_plan->order();
    for (std::size_t i = 0; i < order.size();) {
        if (m_stop) {
            m_tally.report().stopped = true;
            break;
        }
        const int batch = m_plan->batchIndexOf(order[i]);
        std::vector<int> rows;
        for (; i < order.size() && m_plan->batchIndexOf(order[i]) == batch; ++i) rows.push_back(order[i]);
        std::size_t stepped = 0;
        const int reportedBefore = m_tally.piecesReported();
        try {
            m_batches->enter(batch);
            cutChapter(rows, stepped);
        } catch (...) {
            pictureThrew(rows.front(), m_rows.rowPath(rows.front()), reportedBefore, std::current_exception());
        }
        // A chapter that ended early still counts every page.
        for (; stepped < rows.size(); ++stepped) m_tally.sink().stepProgress();
    }
}

void Run::cutChapter(const std::vector<int>& rows, std::size_t& stepped) {
    std::vector<std::string> paths;
    for (const int r : rows) paths.push_back(m_rows.rowPath(r));
    JoinedPages pages(m_job, paths, m_budget);
    const auto failureOf = [&](const PageFailure& failure) {
        const std::size_t page = failure.page.value_or(0);
        return PictureFailure{rows[page], paths[page], failure.reason};
    };
    if (const auto failure = pages.measure()) {
        const PictureFailure f = failureOf(*failure);
        return m_tally.pictureFailed(f.row, f.path, f.reason);
    }
    // Pages joined are no longer one JPEG's blocks.
    if (m_job.lossless) m_tally.sink().noticeLine(paths.front(), "pages joined are encoded anew, not cut losslessly");
    // Equal pieces are as large as the chapter makes them.
    const std::int64_t smallest = SmallestPiece(m_job, pages.width(), pages.height());
    if (m_job.overlap > 0 && m_job.overlap >= smallest)
        return m_tally.pictureFailed(rows.front(), paths.front(),
                                     "the overlap of " + std::to_string(m_job.overlap) +
                                         " pixels is not smaller than the smallest piece, " + std::to_string(smallest) +
                                         " pixels");
    // The progress moves on as each page is first read.
    const auto onPage = [&](std::size_t page) {
        for (; stepped <= page; ++stepped) m_tally.sink().stepProgress();
    };
    cutPicture(targetFor(rows.front(), paths.front(), pages.firstFormat()), m_job,
               [&](Cutter& cutter) -> std::optional<PictureFailure> {
                   if (m_job.direction != CutDirection::Vertical) {
                       const auto failure = pages.stream(cutter, onPage);
                       return failure ? std::optional(failureOf(*failure)) : std::nullopt;
                   }
                   std::shared_ptr<kit::Picture> chapter(new kit::Picture, [](kit::Picture* p) {
                       p->destroy();
                       delete p;
                   });
                   if (const auto failure = pages.assemble(*chapter, onPage, m_stop)) return failureOf(*failure);
                   cutter.cutWhole(std::move(chapter));
                   return std::nullopt;
               });
}

}  // namespace qelvar
