#include "engine/CutWorker.h"

#include "engine/TaskPool.h"
#include "engine/kit/Files.h"
#include "engine/kit/Io.h"
#include "engine/kit/PixelMemory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <utility>

namespace qelvar {

namespace {

std::string formatLine(const char* pattern, int a, int b = 0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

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

// Why something thrown ended a picture or a piece.
std::string exceptionText(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return kit::errorCodeText(kit::ErrorCode::OutOfMemory);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

bool isBadAlloc(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What failed, in words, and whether it was memory the system refused (not
// the kit's cap, which no retry can change).
struct Failure {
    std::string reason;
    bool outOfMemory = false;

    static Failure of(const kit::Error& error) { return {error.text(), error.code == kit::ErrorCode::OutOfMemory}; }
    static Failure of(std::exception_ptr thrown) { return {exceptionText(thrown), isBadAlloc(thrown)}; }
};

// A picture loaded and shrunk, ready to be cut; shared read-only by the
// pieces being encoded at the same time. Null when it failed, with the reason.
struct LoadedPicture {
    std::shared_ptr<const kit::Picture> picture;
    std::size_t bytes = 0;   // its pixels as decoded or as kept, whichever is larger
    Failure error;
};

std::size_t pixelBytes(const kit::Picture& picture) {
    const std::size_t area = std::size_t(picture.width()) * picture.height();
    return picture.stride() * picture.height() + (picture.hasAlpha() ? area : 0);
}

LoadedPicture loadPicture(const std::string& path, const CutJob& job) noexcept {
    LoadedPicture loaded;
    try {
        if (path.empty()) {
            loaded.error.reason = "The picture is no longer in the list";
            return loaded;
        }
        // Destroyed explicitly, so that its pixel buffer goes back to the kit
        // for the next picture's decode.
        std::shared_ptr<kit::Picture> picture(new kit::Picture, [](kit::Picture* p) {
            p->destroy();
            delete p;
        });
        // A shrunk picture is shrunk as it is decoded where the format allows,
        // so the full-size one is never held.
        const kit::ShrinkTo shrinkTo = [&job](std::uint32_t width, std::uint32_t height) {
            const PictureSize size = ShrunkSize(job, width, height);
            return kit::ShrinkSize{size.width, size.height};
        };
        if (!kit::load(*picture, path, job.shrinkEnabled ? shrinkTo : kit::ShrinkTo())) {
            loaded.error = Failure::of(picture->error());
            return loaded;
        }
        const std::size_t decodedBytes = pixelBytes(*picture);
        // Palette pictures are widened once here, so that every strip is a view
        // the encoder takes as it is; one too large to widen whole (or when
        // memory is short) keeps its palette and has each strip widened on its
        // own (savePiece).
        if (picture->bpp() != 24 && kit::Picture::fitsMemoryCap(picture->width(), picture->height(), 24))
            picture->increaseBpp(24);
        loaded.bytes = std::max(decodedBytes, pixelBytes(*picture));
        loaded.picture = std::move(picture);
    } catch (...) {
        loaded = LoadedPicture{};
        loaded.error = Failure::of(std::current_exception());
    }
    return loaded;
}

// Pictures decoded ahead of the one being cut: at most one per thread, and
// only while the pictures in memory at once stay within this many pixel
// bytes, taking each picture not yet decoded to be as large as the last one
// (before the first, as large as the kit allows). Photos of a few dozen
// megabytes get one decode ahead per thread; from 128 MiB up, only the
// next picture is decoded while one is cut.
constexpr std::size_t kLoadAheadBytes = std::size_t(2) * kit::kMaxPixelBytes;

int loadAheadCount(unsigned threads, std::size_t lastPictureBytes) {
    if (threads < 2) return 0;
    const std::size_t inMemory = kLoadAheadBytes / std::max<std::size_t>(lastPictureBytes, 1);
    return int(std::min<std::size_t>(threads, inMemory > 0 ? inMemory - 1 : 0));
}

// The memory one piece takes while it is encoded: its encoded bytes (about
// the largest piece's size at 24 bits) and, for a palette picture, the widened piece.
std::size_t bytesPerPiece(const kit::Picture& picture, const std::vector<CropRect>& rects) {
    std::uint64_t area = 1;
    for (const CropRect& r : rects)
        area = std::max<std::uint64_t>(area, std::uint64_t(std::max<std::int64_t>(r.right - r.left, 1)) *
                                                 std::uint64_t(std::max<std::int64_t>(r.bottom - r.top, 1)));
    const std::uint64_t strip = area * (picture.hasAlpha() ? 4 : 3);
    return std::size_t(picture.bpp() == 24 ? strip : 2 * strip);
}

// The strip as the kit's crop would keep it: pairs ordered, bounds clamped.
bool clampRect(CropRect r, std::uint32_t width, std::uint32_t height, std::uint32_t (&box)[4]) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    box[0] = std::uint32_t(std::clamp<std::int64_t>(r.left, 0, width));
    box[1] = std::uint32_t(std::clamp<std::int64_t>(r.top, 0, height));
    box[2] = std::uint32_t(std::clamp<std::int64_t>(r.right, 0, width));
    box[3] = std::uint32_t(std::clamp<std::int64_t>(r.bottom, 0, height));
    return box[0] < box[2] && box[1] < box[3];
}

// What became of one piece: empty error when it was saved.
struct PieceResult {
    bool saved = false;
    Failure error;
};

// Encodes one strip and writes it. A 24-bit picture is encoded straight from
// its rows; a palette picture's strip alone is widened first, which keeps
// even pictures too large to widen whole within the kit's cap.
PieceResult savePiece(const kit::Picture& picture, const std::array<std::uint32_t, 4>& box, float quality,
                      kit::Format format, const std::string& path) noexcept {
    PieceResult result;
    try {
        std::vector<std::uint8_t> bytes;
        kit::PictureView view = picture.view(box[0], box[1], box[2], box[3]);
        kit::Picture strip;
        if (picture.bpp() != 24) {
            if (!strip.create(view.width, view.height, 24, picture.hasAlpha())) {
                result.error = Failure::of(strip.error());
                return result;
            }
            for (std::uint32_t y = 0; y < view.height; ++y) {
                std::uint8_t* rgb = strip.row(y);
                std::uint8_t* alpha = strip.alphaRow(y);
                for (std::uint32_t x = 0; x < view.width; ++x) {
                    const kit::Rgba c = view.pixel(x, y);
                    rgb[3 * x] = c.r;
                    rgb[3 * x + 1] = c.g;
                    rgb[3 * x + 2] = c.b;
                    if (alpha) alpha[x] = c.a;
                }
            }
            strip.setResolution(picture.xDpi(), picture.yDpi());
            view = strip.view();
        }
        view.quality = quality;
        kit::Error error;
        result.saved = kit::encodeView(view, format, bytes, error);
        strip.destroy();
        if (result.saved) result.saved = kit::writeFileAtomically(path, bytes, error);
        if (!result.saved) result.error = Failure::of(error);
    } catch (...) {
        result.saved = false;
        result.error = Failure::of(std::current_exception());
    }
    return result;
}

PieceResult refusedPiece(std::string why) { return {false, {std::move(why)}}; }

std::string pieceReason(int piece, const std::string& outputPath, const std::string& error) {
    return "piece " + std::to_string(piece + 1) + (outputPath.empty() ? "" : " (" + outputPath + ")") + ": " + error;
}

// A pool of up to `threads` threads; fewer when the system refuses more
// (a process short of address space), none at all: null.
std::unique_ptr<TaskPool> makePool(unsigned threads) {
    try {
        return std::make_unique<TaskPool>(threads);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

std::string LoadFailedLine(int row) { return formatLine("转换第ID:%d张图片失败", row); }
std::string PieceSavedLine(int row, int piece) { return formatLine("转换第%d张图片第%d部份成功", row, piece); }
std::string SaveFailedLine(int row) { return formatLine("保存第%d张图片失败", row); }

bool ApplyShrink(kit::Picture& picture, const CutJob& job) {
    if (!job.shrinkEnabled || !picture.isValid()) return true;
    const PictureSize size = ShrunkSize(job, picture.width(), picture.height());
    if (size.width == picture.width() && size.height == picture.height()) return true;
    return picture.qiShrink(size.width, size.height);
}

PictureSize ShrunkSize(const CutJob& job, std::uint32_t width, std::uint32_t height) {
    if (!job.shrinkEnabled || width == 0 || height == 0) return {width, height};
    const double w = width, h = height;
    double newWidth, newHeight;
    if (job.shrinkBy == ShrinkBy::Width) {
        newWidth = job.shrinkSize;
        newHeight = job.shrinkSize * (h / w);  // the quotient first, then the product
    } else {
        newHeight = job.shrinkSize;
        newWidth = job.shrinkSize * (w / h);
    }
    newWidth = std::trunc(newWidth);
    newHeight = std::trunc(newHeight);
    // The kit never enlarges and refuses an empty side: such sizes leave the picture as it is.
    if (newWidth < 1 || newHeight < 1 || newWidth > w || newHeight > h) return {width, height};
    return {std::uint32_t(newWidth), std::uint32_t(newHeight)};
}

int PiecesInFlight(unsigned threads, std::size_t bytesPerPiece) {
    const std::size_t byBudget = kPieceBytesInFlight / std::max<std::size_t>(bytesPerPiece, 1);
    return int(std::clamp<std::size_t>(byBudget, 1, std::size_t(std::max(threads, 1u)) * 2));
}

unsigned RunThreads(unsigned requested) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return requested == 0 ? cores : std::min(requested, cores);
}

CropRect PieceRect(const CutJob& job, std::uint32_t width, std::uint32_t height, int piece) {
    CropRect r = PieceRects(job, width, height).at(std::size_t(piece));
    if (job.reverseOrder) {
        if (job.direction == CutDirection::Horizontal)
            std::swap(r.top, r.bottom);
        else
            std::swap(r.left, r.right);
    }
    return r;
}

CutWorker::CutWorker(CutJob job, RowSource& rows, RunSink& sink, unsigned threads)
    : m_job(std::move(job)), m_rows(rows), m_sink(sink), m_threads(threads) {}

namespace {

// One run's state, from its first picture to "任务结束".
class Run {
public:
    Run(const CutJob& job, RowSource& rows, RunSink& sink, unsigned threads, const std::atomic<bool>& stop)
        : m_job(job), m_rows(rows), m_sink(sink), m_stop(stop), m_threads(RunThreads(threads)),
          m_kitFormat(formatInfo(job.format).kitCode), m_keepName(job.naming == NamingMode::KeepName) {
        if (m_threads > 1) m_pool = makePool(m_threads);
    }

    ~Run() {
        dropAhead();
        m_pool.reset();   // every picture of the run is gone once its threads are
        kit::releaseKeptPixelBytes();
    }

    RunReport cutAll();

private:
    void loadAhead(int current);
    void dropAhead();
    LoadedPicture take(int row, const std::string& path);
    void cutPicture(int row, const std::string& path, const LoadedPicture& loaded, int& piecesReported);
    std::future<PieceResult> submitPiece(int row, int piece, const CropRect& rect, const NameWidths& widths,
                                         const std::string& path,
                                         const std::shared_ptr<const kit::Picture>& picture, float quality,
                                         bool onPool);
    void pictureFailed(int row, const std::string& path, const std::string& reason) {
        ++m_report.picturesFailed;
        m_sink.failureLine(LoadFailedLine(row), path, reason);
    }
    void pieceFailed(int row, const std::string& path, const std::string& reason) {
        ++m_report.piecesFailed;
        m_sink.failureLine(SaveFailedLine(row), path, reason);
    }

    const CutJob& m_job;
    RowSource& m_rows;
    RunSink& m_sink;
    const std::atomic<bool>& m_stop;
    const unsigned m_threads;
    const kit::Format m_kitFormat;
    const bool m_keepName;
    std::unique_ptr<TaskPool> m_pool;   // null: everything on the run's thread
    SourceFiles m_sources;
    NameWidths m_widths;
    RunReport m_report;

    // While one picture's pieces are encoded, the next pictures are decoded.
    // The list can change meanwhile: an early decode is used only if its row
    // still names the same file when the run gets there.
    struct EarlyLoad {
        std::string path;
        std::future<LoadedPicture> result;
    };
    std::deque<EarlyLoad> m_ahead;   // for the rows from the current one on
    int m_nextAhead = 0;             // the first row not yet started
    std::size_t m_lastPictureBytes = kit::kMaxPixelBytes;
};

void Run::loadAhead(int current) {
    if (!m_pool) return;
    const int count = loadAheadCount(m_threads, m_lastPictureBytes);
    while (m_nextAhead <= current + count && m_nextAhead < m_rows.rowCount() && !m_stop) {
        std::string path = m_rows.rowPath(m_nextAhead++);
        auto task = [path, job = m_job, &stop = m_stop] {
            if (!stop) return loadPicture(path, job);
            LoadedPicture skipped;
            skipped.error.reason = "The run was stopped";
            return skipped;
        };
        m_ahead.push_back({std::move(path), m_pool->submit(std::move(task))});
    }
}

void Run::dropAhead() {
    for (EarlyLoad& early : m_ahead) early.result.wait();
    m_ahead.clear();
}

LoadedPicture Run::take(int row, const std::string& path) {
    LoadedPicture loaded;
    if (!m_ahead.empty() && m_ahead.front().path == path) {
        loaded = m_ahead.front().result.get();
        m_ahead.pop_front();
    } else {
        dropAhead();
        m_nextAhead = row + 1;
        loaded = loadPicture(path, m_job);
    }
    if (!loaded.picture && loaded.error.outOfMemory) {
        // It may have run short beside the decodes of later rows or the
        // buffers the kit keeps: once more, alone, with all there is.
        dropAhead();
        m_nextAhead = row + 1;
        kit::releaseKeptPixelBytes();
        loaded = loadPicture(path, m_job);
    }
    return loaded;
}

std::future<PieceResult> Run::submitPiece(int row, int piece, const CropRect& rect, const NameWidths& widths,
                                          const std::string& path,
                                          const std::shared_ptr<const kit::Picture>& picture, float quality,
                                          bool onPool) {
    auto ready = [](PieceResult result) {
        std::promise<PieceResult> done;
        done.set_value(std::move(result));
        return done.get_future();
    };
    std::array<std::uint32_t, 4> box;
    std::uint32_t clamped[4];
    // A strip of no rows or columns has nothing to save.
    if (!clampRect(rect, picture->width(), picture->height(), clamped))
        return ready(refusedPiece(pieceReason(piece, "", "the picture is too small for this many pieces")));
    std::copy(std::begin(clamped), std::end(clamped), box.begin());
    const std::string name = PieceFileName(m_job, widths, m_job.firstNumber + row, piece, path);
    if (m_keepName) m_sink.confirmKeepName(name);
    const std::string outputPath = OutputPath(m_job.destFolder, name);
    // Never replace one of the pictures this run is cutting.
    if (m_sources.contains(outputPath))
        return ready(refusedPiece(pieceReason(piece, outputPath, "it would replace a picture of this run")));
    auto task = [picture, box, quality, format = m_kitFormat, outputPath, piece] {
        PieceResult result = savePiece(*picture, box, quality, format, outputPath);
        if (!result.saved) result.error.reason = pieceReason(piece, outputPath, result.error.reason);
        return result;
    };
    return onPool ? m_pool->submit(std::move(task)) : ready(task());
}

void Run::cutPicture(int r, const std::string& path, const LoadedPicture& loaded, int& piecesReported) {
    m_lastPictureBytes = loaded.bytes;
    const std::shared_ptr<const kit::Picture>& picture = loaded.picture;
    const kit::PictureView pixels = picture->view();
    const std::vector<CropRect> rects = PieceRects(m_job, picture->width(), picture->height(), &pixels);
    const int pieceCount = int(rects.size());
    // Pieces of a set size vary in number from picture to picture; a
    // picture's piece field widens only for its own count.
    NameWidths widths = m_widths;
    widths.piece = std::max(widths.piece, NameWidthsFor(1, pieceCount).piece);
    const float quality = formatInfo(m_job.format).qualityApplied ? float(std::max(0, m_job.quality)) : picture->quality();
    // Pieces are encoded ahead of their report, a few at a time; the reports
    // keep the order of a one-thread run.
    int window = m_pool && !m_keepName ? PiecesInFlight(m_threads, bytesPerPiece(*picture, rects)) : 0;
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
    // Pieces written on this thread leave the threads free for the next
    // decodes; queued pieces go first, so that this picture is written and
    // freed before more pictures are decoded.
    if (window == 0) loadAhead(r);
    for (int k = 0; k < pieceCount; ++k) {
        if (m_stop && submitted == k) break;
        while (submitted < pieceCount && submitted < k + std::max(window, 1) && !m_stop)
            {
            inFlight.pieces.push_back(
                submitPiece(r, submitted, rects[std::size_t(submitted)], widths, path, picture, quality, window > 0));
            ++submitted;
        }
        if (k == 0 && window > 0) loadAhead(r);
        PieceResult result = inFlight.pieces.front().get();
        inFlight.pieces.pop_front();
        if (!result.saved && sideBySide && result.error.outOfMemory) {
            // Encoded beside other pieces, it may fit alone: once the pieces
            // in flight are done, it is tried again here, and the rest of the
            // picture goes one piece at a time.
            window = 1;
            for (auto& piece : inFlight.pieces) piece.wait();
            result = submitPiece(r, k, rects[std::size_t(k)], widths, path, picture, quality, false).get();
        }
        ++piecesReported;
        if (result.saved)
            m_sink.infoLine(PieceSavedLine(r, k + 1));
        else
            pieceFailed(r, path, result.error.reason);
    }
}

RunReport Run::cutAll() {
    const int rowsAtStart = m_rows.rowCount();
    for (int r = 0; r < rowsAtStart; ++r) m_sources.add(m_rows.rowPath(r));
    // Pieces of a set size: the field widens picture by picture (cutPicture).
    m_widths = NameWidthsFor(m_job.firstNumber + rowsAtStart, m_job.pieceSize > 0 ? 1 : FixedPieceCount(m_job));
    if (rowsAtStart <= 0 || m_job.pieceCount() <= 0) return m_report;

    m_sink.setProgressRange(rowsAtStart);
    loadAhead(0);   // the first picture and, whatever its size, the next
    for (int r = 0; r < m_rows.rowCount() && !m_stop; ++r) {
        m_sink.stepProgress();
        std::string path;
        int piecesReported = 0;
        try {
            path = m_rows.rowPath(r);
            m_sources.add(path);
            const LoadedPicture loaded = take(r, path);
            if (loaded.picture) {
                cutPicture(r, path, loaded, piecesReported);
            } else {
                pictureFailed(r, path, loaded.error.reason);
                loadAhead(r);
            }
        } catch (...) {
            // Whatever is left to go wrong ends this picture, never the run.
            const std::string reason = exceptionText(std::current_exception());
            if (piecesReported == 0)
                pictureFailed(r, path, reason);
            else
                pieceFailed(r, path, reason);
        }
    }
    return m_report;
}

}  // namespace

RunReport CutWorker::run() {
    RunReport report;
    try {
        Run run(m_job, m_rows, m_sink, m_threads, m_stopRequested);
        report = run.cutAll();
    } catch (...) {
        // Only the list's first reading can get here; the run then has no pictures.
    }
    m_sink.infoLine(kRunFinishedLine);
    m_sink.runFinished();
    return report;
}

}  // namespace qelvar
