/*
 * Loads pictures for the window with one kit::load each, which either streams rows or holds the
 * picture whole, as its decoder allows. EveryRow passes the layout and each row to two callbacks
 * and counts the rows. The local load() treats a stream that gave fewer rows than the layout's
 * height as failure. PartOfRows copies one box as 24-bit RGB and can end a top-down stream early.
 * LoadPicturePart replays a held picture through the same take(). LoadShownPicture and
 * ScanQuietLines create their result in the begin callback, so it exists only once the layout has
 * arrived.
 */
#include "engine/source/PreviewSource.h"

#include "engine/kit/Io.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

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
    // A zero-height layout, or begin never called, counts as incomplete.
    bool complete() const { return m_height != 0 && m_rows == m_height; }

private:
    Begin m_begin;
    Take m_take;
    std::uint32_t m_height = 0, m_rows = 0;
};

// The picture shrunk to what `to` says: its rows handed to `rows` where its
// decoder gives them, or held whole in `held`. False when it cannot be read
// or its rows stopped short.
bool load(const std::string& path, kit::ShrinkTo to, EveryRow& rows, kit::Picture& held, bool& streamed) {
    kit::ShrinkRequest request{std::move(to)};
    request.stream = &rows;
    if (!kit::load(held, path, request)) return false;
    streamed = request.streamed;
    // A held picture is whole by itself; only a streamed one is checked by its row count.
    return !streamed || rows.complete();
}

// Keeps the rows and columns of a box of the picture, as 24-bit RGB.
class PartOfRows final : public kit::RowStream {
public:
    explicit PartOfRows(kit::Box box) : m_box(box) {}

    Answer begin(const Layout& layout) override {
        // The box is cut to the picture. A box lying wholly outside it ends up empty, and the
        // stream is stopped.
        m_box.right = std::min(m_box.right, layout.width);
        m_box.bottom = std::min(m_box.bottom, layout.height);
        // Bottom-up rows arrive last row first, so stopping after the box's bottom row is only
        // done for top-down rows.
        m_topDown = !layout.bottomUp;
        if (m_box.empty() || !m_part.create(m_box.right - m_box.left, m_box.bottom - m_box.top, 24))
            return Answer::Stop;
        return Answer::Stream;
    }
    bool row(std::uint32_t y, const kit::PictureView& row) override {
        take(y, row);
        // Rows in order: nothing past the box is needed.
        return !(m_topDown && y + 1 >= m_box.bottom);
    }
    void take(std::uint32_t y, const kit::PictureView& row) {
        if (y < m_box.top || y >= m_box.bottom) return;
        const std::uint8_t* rgb = RgbRow(row, m_wide);
        // The source offset of left × 3 bytes skips to the box's first column in the
        // 3-byte-per-pixel row. Exactly the part's width is copied.
        std::memcpy(m_part.row(y - m_box.top), rgb + 3 * std::size_t(m_box.left), 3 * std::size_t(m_part.width()));
        ++m_rows;
    }
    bool complete() const { return m_part.isValid() && m_rows == m_part.height(); }
    kit::Box box() const { return m_box; }
    kit::Picture& part() { return m_part; }

private:
    kit::Box m_box;
    bool m_topDown = true;
    kit::Picture m_part;
    std::vector<std::uint8_t> m_wide;
    std::uint32_t m_rows = 0;
};

}  // namespace

std::optional<kit::Picture> LoadPicturePart(const std::string& path, kit::ShrinkSize whole, kit::Box box) {
    PartOfRows part(box);
    kit::ShrinkRequest request{[whole](std::uint32_t width, std::uint32_t height) {
        // Each side is clamped to between 1 and its own size, so `whole` never enlarges. For
        // example, whole 4000 × 100 on a 2000 × 3000 picture gives 2000 × 100.
        return kit::ShrinkSize{std::clamp(whole.width, 1u, width), std::clamp(whole.height, 1u, height)};
    }};
    request.stream = &part;
    kit::Picture held;
    if (!kit::load(held, path, request)) return std::nullopt;
    if (!request.streamed) {
        // Its decoder holds it whole in any case: the box is taken from it.
        if (part.begin({held.width(), held.height(), 24, false, false, false}) != kit::RowStream::Answer::Stream)
            return std::nullopt;
        for (std::uint32_t y = part.box().top; y < part.box().bottom; ++y)
            part.take(y, held.view(kit::Box{0, y, held.width(), y + 1}));
    }
    if (!part.complete()) return std::nullopt;
    return std::move(part.part());
}

std::optional<ShownPicture> LoadShownPicture(const std::string& path, std::uint32_t fitWidth, std::uint32_t fitHeight) {
    ShownPicture shown{};
    kit::Picture& picture = shown.picture;
    EveryRow rows(
        [&](const kit::RowStream::Layout& layout) {
            // A failed create answers Stop, so no rows come, and load() reports the stream as
            // incomplete.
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
        // on 3000 × 200 gives 800 × 200, and size keeps 3000 × 200.
        return kit::ShrinkSize{std::min(width, std::max(fitWidth, 1u)), std::min(height, std::max(fitHeight, 1u))};
    };
    kit::Picture held;
    bool streamed = false;
    if (!load(path, fit, rows, held, streamed)) return std::nullopt;
    // The held picture is used only when the decoder did not stream. Otherwise the callbacks have
    // already filled `picture`.
    if (!streamed) picture = std::move(held);
    return shown;
}

std::unique_ptr<QuietLineScan> ScanQuietLines(const std::string& path, const CutJob& job) {
    std::unique_ptr<QuietLineScan> scan;
    EveryRow rows(
        [&](const kit::RowStream::Layout& layout) {
            scan = std::make_unique<QuietLineScan>(layout.width, layout.height, job.smartTolerance);
            return true;
        },
        [&](std::uint32_t y, const kit::PictureView& row) { scan->addRow(y, row); });
    const auto shrink = [&](std::uint32_t width, std::uint32_t height) {
        const PictureSize size = ShrunkSize(job, width, height);
        return kit::ShrinkSize{size.width, size.height};
    };
    kit::Picture held;
    bool streamed = false;
    if (!load(path, shrink, rows, held, streamed)) return nullptr;
    if (streamed) return scan;
    // A held picture gets a scan built from its shrunk size and fed every row, as streaming would
    // have done.
    scan = std::make_unique<QuietLineScan>(held.width(), held.height(), job.smartTolerance);
    for (std::uint32_t y = 0; y < held.height(); ++y) scan->addRow(y, held.view(kit::Box{0, y, held.width(), y + 1}));
    return scan;
}

}  // namespace qelvar
