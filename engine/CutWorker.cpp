#include "engine/CutWorker.h"

#include "engine/TaskPool.h"
#include "engine/kit/PixelMemory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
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
        struct stat st {};
        if (!path.empty() && ::stat(path.c_str(), &st) == 0) m_files.insert({st.st_dev, st.st_ino});
    }
    bool contains(const std::string& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && m_files.count({st.st_dev, st.st_ino}) != 0;
    }

private:
    std::set<std::pair<dev_t, ino_t>> m_files;
};

// A picture loaded and shrunk, ready to be cut; shared read-only by the
// pieces being encoded at the same time.
struct LoadedPicture {
    bool ok = false;
    std::shared_ptr<const kit::Picture> picture;
    std::size_t bytes = 0;   // its pixels as decoded or as kept, whichever is larger
};

std::size_t pixelBytes(const kit::Picture& picture) {
    const std::size_t area = std::size_t(picture.width()) * picture.height();
    return picture.stride() * picture.height() + (picture.hasAlpha() ? area : 0);
}

LoadedPicture loadPicture(const std::string& path, const CutJob& job) {
    LoadedPicture loaded;
    // Destroyed explicitly, so that its pixel buffer goes back to the kit
    // for the next picture's decode.
    std::shared_ptr<kit::Picture> picture(new kit::Picture, [](kit::Picture* p) {
        p->destroy();
        delete p;
    });
    if (path.empty() || !picture->load(path)) return loaded;
    const std::size_t decodedBytes = pixelBytes(*picture);
    ApplyShrink(*picture, job);
    // Palette pictures are widened once here, so that every strip is a view
    // the encoder takes as it is; one too large to widen whole keeps its
    // palette and has each strip widened on its own (savePiece).
    if (picture->bpp() != 24 && kit::Picture::fitsMemoryCap(picture->width(), picture->height(), 24))
        picture->increaseBpp(24);
    loaded.bytes = std::max(decodedBytes, pixelBytes(*picture));
    loaded.ok = true;
    loaded.picture = std::move(picture);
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

// Encodes one strip and writes it. A 24-bit picture is encoded straight from
// its rows; a palette picture's strip is copied and widened first, which
// keeps even pictures too large to widen whole within the kit's cap.
bool savePiece(const kit::Picture& picture, const std::uint32_t (&box)[4], float quality, kit::Format format,
               const std::string& path) {
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    if (picture.bpp() == 24) {
        kit::PictureView view = picture.view(box[0], box[1], box[2], box[3]);
        view.quality = quality;
        if (!kit::encodeView(view, format, bytes, error)) return false;
    } else {
        kit::Picture piece(picture);
        if (!piece.crop(box[0], box[1], box[2], box[3]) || !piece.increaseBpp(24)) return false;
        kit::PictureView view = piece.view();
        view.quality = quality;
        if (!kit::encodeView(view, format, bytes, error)) return false;
    }
    return kit::writeFileAtomically(path, bytes, error);
}

}  // namespace

std::string LoadFailedLine(int row) { return formatLine("转换第ID:%d张图片失败", row); }
std::string PieceSavedLine(int row, int piece) { return formatLine("转换第%d张图片第%d部份成功", row, piece); }
std::string SaveFailedLine(int row) { return formatLine("保存第%d张图片失败", row); }

void ApplyShrink(kit::Picture& picture, const CutJob& job) {
    if (!job.shrinkEnabled || !picture.isValid()) return;
    const double w = picture.width(), h = picture.height();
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
    if (newWidth < 1 || newHeight < 1 || newWidth > w || newHeight > h) return;
    picture.qiShrink(std::uint32_t(newWidth), std::uint32_t(newHeight));
}

CropRect PieceRect(const CutJob& job, std::uint32_t width, std::uint32_t height, int piece) {
    const bool horizontal = job.direction == CutDirection::Horizontal;
    const std::int64_t length = horizontal ? height : width;
    const std::int64_t strip = length / job.pieceCount();
    const std::int64_t k = piece;
    const std::int64_t nearEdge = job.reverseOrder ? length - k * strip : k * strip;
    const std::int64_t farEdge = job.reverseOrder ? length - (k + 1) * strip : (k + 1) * strip;
    if (horizontal) return {0, nearEdge, std::int64_t(width), farEdge};
    return {nearEdge, 0, farEdge, std::int64_t(height)};
}

CutWorker::CutWorker(CutJob job, RowSource& rows, RunSink& sink, unsigned threads)
    : m_job(std::move(job)), m_rows(rows), m_sink(sink), m_threads(threads) {}

void CutWorker::run() {
    const unsigned threads = m_threads ? m_threads : std::max(1u, std::thread::hardware_concurrency());
    std::unique_ptr<TaskPool> pool;
    if (threads > 1) pool = std::make_unique<TaskPool>(threads);

    const kit::Format kitFormat = formatInfo(m_job.format).kitCode;
    const bool keepName = m_job.naming == NamingMode::KeepName;
    const int pieceCount = m_job.pieceCount();

    const int rowsAtStart = m_rows.rowCount();
    SourceFiles sources;
    for (int r = 0; r < rowsAtStart; ++r) sources.add(m_rows.rowPath(r));
    const NameWidths widths = NameWidthsFor(rowsAtStart, pieceCount);

    // While one picture's pieces are encoded, the next pictures are decoded.
    // The list can change meanwhile: an early decode is used only if its row
    // still names the same file when the run gets there.
    struct EarlyLoad {
        std::string path;
        std::future<LoadedPicture> result;
    };
    std::deque<EarlyLoad> ahead;   // for the rows from the current one on
    int nextAhead = 0;             // the first row not yet started
    std::size_t lastPictureBytes = kit::kMaxPixelBytes;
    auto loadAhead = [&](int current) {
        if (!pool) return;
        const int count = loadAheadCount(threads, lastPictureBytes);
        while (nextAhead <= current + count && nextAhead < m_rows.rowCount() && !m_stopRequested) {
            std::string path = m_rows.rowPath(nextAhead++);
            auto task = [path, job = m_job, &stop = m_stopRequested] {
                return stop ? LoadedPicture{} : loadPicture(path, job);
            };
            ahead.push_back({std::move(path), pool->submit(std::move(task))});
        }
    };
    auto dropAhead = [&] {
        for (EarlyLoad& early : ahead) early.result.wait();
        ahead.clear();
    };

    if (rowsAtStart > 0 && pieceCount > 0) {
        m_sink.setProgressRange(rowsAtStart);
        loadAhead(0);   // the first picture and, whatever its size, the next
        for (int r = 0; r < m_rows.rowCount() && !m_stopRequested; ++r) {
            m_sink.stepProgress();
            const std::string path = m_rows.rowPath(r);
            sources.add(path);
            LoadedPicture loaded;
            if (!ahead.empty() && ahead.front().path == path) {
                loaded = ahead.front().result.get();
                ahead.pop_front();
            } else {
                dropAhead();
                nextAhead = r + 1;
                loaded = loadPicture(path, m_job);
            }
            if (!loaded.ok) {
                m_sink.infoLine(LoadFailedLine(r));
                loadAhead(r);
                continue;
            }
            lastPictureBytes = loaded.bytes;

            const std::shared_ptr<const kit::Picture> picture = loaded.picture;
            const float quality = formatInfo(m_job.format).qualityApplied ? float(std::max(0, m_job.quality))
                                                                           : picture->quality();
            // Pieces are encoded ahead of their report, a few at a time; the
            // reports keep the order of a one-thread run.
            std::deque<std::future<bool>> inFlight;
            const int window = pool && !keepName ? int(threads) * 2 : 0;
            int submitted = 0;
            auto submitPiece = [&](int k) -> std::future<bool> {
                std::uint32_t box[4];
                std::promise<bool> refused;
                refused.set_value(false);
                // A strip of no rows or columns has nothing to save.
                if (!clampRect(PieceRect(m_job, picture->width(), picture->height(), k), picture->width(),
                               picture->height(), box))
                    return refused.get_future();
                const std::string name = PieceFileName(m_job, widths, r, k, path);
                if (keepName) m_sink.confirmKeepName(name);
                const std::string outputPath = OutputPath(m_job.destFolder, name);
                // Never replace one of the pictures this run is cutting.
                if (sources.contains(outputPath)) return refused.get_future();
                auto task = [picture, b = std::to_array(box), quality, kitFormat, outputPath] {
                    const std::uint32_t boxCopy[4] = {b[0], b[1], b[2], b[3]};
                    return savePiece(*picture, boxCopy, quality, kitFormat, outputPath);
                };
                if (pool && window > 0) return pool->submit(task);
                std::promise<bool> done;
                done.set_value(task());
                return done.get_future();
            };
            // Pieces written on this thread leave the threads free for the
            // next decodes; queued pieces go first, so that this picture is
            // written and freed before more pictures are decoded.
            if (window == 0) loadAhead(r);
            for (int k = 0; k < pieceCount; ++k) {
                if (m_stopRequested && submitted == k) break;
                while (submitted < pieceCount && submitted <= k + window && !m_stopRequested)
                    inFlight.push_back(submitPiece(submitted++));
                if (k == 0 && window > 0) loadAhead(r);
                const bool saved = inFlight.front().get();
                inFlight.pop_front();
                m_sink.infoLine(saved ? PieceSavedLine(r, k + 1) : SaveFailedLine(r));
            }
        }
    }
    dropAhead();
    pool.reset();   // every picture of the run is gone once its threads are
    kit::releaseKeptPixelBytes();
    m_sink.infoLine(kRunFinishedLine);
    m_sink.runFinished();
}

}  // namespace qelvar
