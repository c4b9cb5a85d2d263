/*
 * Shows or scans pictures only through a streaming decode: a decoder that holds the picture whole
 * counts as failure here, and nothing it decoded is kept. EveryRow passes the layout and each row
 * to two callbacks and counts the rows. streamRows accepts a load only when it streamed every row
 * of the layout. StreamShownPicture copies rows into a picture created at the layout's size.
 * StreamQuietLines feeds them to a QuietLineScan created in begin.
 */
#include "engine/source/ShownPicture.h"

#include "engine/kit/Io.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace qelvar {

namespace {

// Takes every row a load hands out, to whatever `take` does with them.
class EveryRow final : public kit::RowStream {
public:
    using Begin = std::function<bool(const Layout&)>;
    using Take = std::function<void(std::uint32_t y, const kit::PictureView& row)>;
    EveryRow(Begin begin, Take take) : m_begin(std::move(begin)), m_take(std::move(take)) {}

    Answer begin(const Layout& layout) override {
        m_height = layout.height;
        return m_begin(layout) ? Answer::Stream : Answer::Stop;
    }
    bool row(std::uint32_t y, const kit::PictureView& row) override {
        m_take(y, row);
        ++m_rows;
        return true;
    }
    // Complete means a nonzero height and exactly that many rows taken.
    bool complete() const { return m_height != 0 && m_rows == m_height; }

private:
    Begin m_begin;
    Take m_take;
    std::uint32_t m_height = 0, m_rows = 0;
};

// Streams the picture's rows, shrunk to what `to` says; whether every row came.
bool streamRows(const std::string& path, kit::ShrinkTo to, EveryRow& rows) {
    kit::ShrinkRequest request{std::move(to)};
    request.stream = &rows;
    kit::Picture ignored;
    // This fails when the load fails, when the decoder held the picture instead of streaming it,
    // or when fewer rows came than the layout's height.
    return kit::load(ignored, path, request) && request.streamed && rows.complete();
}

}  // namespace

std::optional<ShownPicture> StreamShownPicture(const std::string& path, std::uint32_t fitWidth,
                                               std::uint32_t fitHeight) {
    ShownPicture shown{};
    kit::Picture& picture = shown.picture;
    EveryRow rows(
        [&](const kit::RowStream::Layout& layout) {
            // When create fails, begin answers Stop, no rows come, and streamRows fails.
            return picture.create(layout.width, layout.height, layout.bpp, layout.withAlpha);
        },
        [&](std::uint32_t y, const kit::PictureView& row) {
            // The palette is set once, from the first row.
            if (y == 0 && row.palette) picture.setPalette(row.palette, row.paletteSize);
            std::memcpy(picture.row(y), row.pixels, kit::Picture::strideFor(row.width, row.bpp));
            if (picture.hasAlpha() && row.alpha) std::memcpy(picture.alphaRow(y), row.alpha, row.width);
        });
    const auto fit = [&](std::uint32_t width, std::uint32_t height) {
        shown.size = PictureSize{width, height};
        // A fit of 0 is treated as 1, and each side shrinks on its own. For example, fit 800 × 600
        // on 1000 × 5000 gives 800 × 600, never larger than the picture.
        return kit::ShrinkSize{std::min(width, std::max(fitWidth, 1u)), std::min(height, std::max(fitHeight, 1u))};
    };
    if (!streamRows(path, fit, rows)) return std::nullopt;
    return shown;
}

std::unique_ptr<QuietLineScan> StreamQuietLines(const std::string& path, const CutJob& job) {
    std::unique_ptr<QuietLineScan> scan;
    EveryRow rows(
        [&](const kit::RowStream::Layout& layout) {
            scan = std::make_unique<QuietLineScan>(layout.width, layout.height, job.smartTolerance);
            return true;
        },
        [&](std::uint32_t y, const kit::PictureView& row) { scan->addRow(y, row); });
    const auto shrink = [&](std::uint32_t width, std::uint32_t height) {
        // The shrink follows the job's rule, so the scan sees the same rows a cutting run would.
        const PictureSize size = ShrunkSize(job, width, height);
        return kit::ShrinkSize{size.width, size.height};
    };
    if (!streamRows(path, shrink, rows)) return nullptr;
    return scan;
}

}  // namespace qelvar
