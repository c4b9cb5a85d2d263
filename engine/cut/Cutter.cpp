#include "engine/cut/Cutter.h"

#include "engine/plan/FormatFit.h"
#include "engine/plan/HandLines.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace qelvar {

namespace {
// A piece encoded as its rows come is handed on in parts of about this size,
// so that its bytes need not all be held either.
constexpr std::size_t kWriteAsEncodedBytes = std::size_t(4) << 20;
}  // namespace

Cutter::Cutter(const CutJob& job, const PieceOptions& options, const RunBudget& budget, PieceWriter& writer,
               const std::atomic<bool>& stop)
    : m_given(job), m_job(job), m_options(options), m_budget(budget), m_writer(writer), m_stop(stop) {}

// The memory a piece of a picture held whole takes while it is encoded: its
// encoded bytes (about its size at 24 bits) and, for a palette picture, the
// widened piece; for a lossless piece, its coefficients.
static std::size_t bytesPerPiece(const kit::Picture* picture, const std::vector<CropRect>& rects) {
    std::uint64_t area = 1;
    for (const CropRect& r : rects)
        area = std::max<std::uint64_t>(area, std::uint64_t(std::max<std::int64_t>(r.right - r.left, 1)) *
                                                 std::uint64_t(std::max<std::int64_t>(r.bottom - r.top, 1)));
    const std::uint64_t strip = area * (picture && picture->hasAlpha() ? 4 : 3);
    return std::size_t(!picture || picture->bpp() == 24 ? strip : 2 * strip);
}

void Cutter::cutWhole(std::shared_ptr<const kit::Picture> picture,
                      std::shared_ptr<const kit::JpegCoefficients> coefficients, PictureSize source) {
    if (m_stop) return void(m_stopped = true);
    const std::uint32_t width = coefficients ? coefficients->grid().width : picture->width();
    const std::uint32_t height = coefficients ? coefficients->grid().height : picture->height();
    if (!takeHandLines(source, width, height)) return;
    const kit::PictureView pixels = picture ? picture->view() : kit::PictureView{};
    // A lossless cut keeps to the source's block grid.
    const CutGrid grid = coefficients ? CutGrid{coefficients->grid().stepX, coefficients->grid().stepY} : CutGrid{};
    m_rects = PieceRects(m_job, width, height, picture ? &pixels : nullptr, grid);
    // A lossless piece is a JPEG first, whatever it is stored as.
    if (!fitFormat(coefficients ? kit::Format::Jpg : m_options.format, width, height, m_rects)) return;
    m_layout = Layout{width, height};
    m_writer.setPieceCount(std::int64_t(m_rects.size()));
    m_writer.placeAsWritten();
    const std::size_t bytes = bytesPerPiece(picture.get(), m_rects);
    for (std::size_t k = 0; k < m_rects.size(); ++k) {
        if (m_stop) {
            m_stopped = true;
            return;
        }
        const CropRect& r = m_rects[k];
        const kit::Box box = kit::clampBox(r.left, r.top, r.right, r.bottom, width, height);
        // A strip of no rows or columns has nothing to save.
        if (box.empty())
            m_writer.refuse(int(k), coefficients
                                        ? "the picture is too small for this many pieces on its " +
                                              std::to_string(grid.x) + "×" + std::to_string(grid.y) + " block grid"
                                        : "the picture is too small for this many pieces");
        else if (m_writer.admit(int(k)))
            m_writer.write(int(k), {coefficients ? nullptr : picture, coefficients, box}, bytes);
    }
    m_rowsIn = height;
}

kit::RowStream::Answer Cutter::begin(const Layout& layout) {
    m_rowsIn = 0;
    m_alpha = kit::AlphaVerdict{};
    m_alphaDropped = m_alphaWrong = false;
    if (m_begun) {
        // Another pass over the same picture: the plan stands.
        if (m_mode == Mode::Fixed) planFixed();
        return Answer::Stream;
    }
    if (!takeHandLines({layout.sourceWidth, layout.sourceHeight}, layout.width, layout.height) ||
        !fitFormat(m_options.format, layout.width, layout.height, PieceRects(m_job, layout.width, layout.height)))
        return Answer::Stop;
    m_begun = true;
    m_layout = layout;
    const bool grid = m_job.gridColumns > 0 && m_job.gridRows > 0;
    if (!m_job.smartCuts || (HasHandLines(m_job) && !grid)) {
        m_rects = PieceRects(m_job, layout.width, layout.height);
        m_mode = Mode::Fixed;
        planFixed();
    } else if (!grid && m_job.direction == CutDirection::Horizontal && !m_job.reverseOrder && !layout.bottomUp) {
        planAsTheyCome();
    } else {
        m_mode = Mode::Scan;
        m_scan.emplace(layout.width, layout.height, m_job.smartTolerance);
    }
    return Answer::Stream;
}

void Cutter::planAsTheyCome() {
    m_mode = Mode::AsTheyCome;
    const std::uint64_t h = m_layout.height;
    m_rowQuiet.assign(h, 0);
    m_axis.emplace(h, false, std::max(0, m_job.overlap),
                   [this](std::int64_t line) { return m_rowQuiet[std::size_t(line)] != 0; });
    m_cuts.emplace(*m_axis, m_job.pieceCount(), std::max(m_job.pieceSize, 0));
    // The longest stretch a band may hold: its piece, the look-ahead past
    // its end and, for equal pieces, the rest an exact division leaves.
    std::uint64_t capacity;
    if (m_job.pieceSize > 0) {
        const std::uint64_t size = std::uint64_t(m_job.pieceSize);
        capacity = size + 2;
        // Smart cuts move back less than half a piece, so the count lies
        // between these until the last cut is made.
        const std::uint64_t shortest = std::max<std::uint64_t>(size - (size + 1) / 2, 1);
        m_writer.setPieceCount(std::int64_t((h + size - 1) / size), std::int64_t(h / shortest + 2));
    } else {
        const std::uint64_t piece = h / std::uint64_t(m_job.pieceCount());
        capacity = 2 * piece + 2 + (h - piece * std::uint64_t(m_job.pieceCount())) + 2;
        m_writer.setPieceCount(m_job.pieceCount());
    }
    m_openCapacity = std::uint32_t(std::min(capacity + std::uint64_t(std::max(0, m_job.overlap)), h));
}

// Bands of the pieces that are to be made in this pass, each piece settled
// with the writer before a row of it is gathered. Pieces whose encoder takes
// rows are encoded as they come once they are too large to gather beside the
// others; that encoder takes no alpha (JPEG pieces have none to lose). The
// others are gathered within the budget: those past it wait for a later pass.
void Cutter::planFixed() {
    m_bands.clear();
    m_piecesLeft = false;
    m_writer.setPieceCount(std::int64_t(m_rects.size()));
    const bool rowsEncode =
        (!m_layout.withAlpha || m_options.format == kit::Format::Jpg) && kit::hasLargePieceEncoder(m_options.format);
    const std::uint64_t pixelBytes = m_layout.withAlpha ? 4 : 3;
    for (std::size_t k = 0; k < m_rects.size(); ++k) {
        const kit::Box box = pieceBox(int(k));
        if (box.empty()) {
            m_writer.refuse(int(k), "the picture is too small for this many pieces");
            continue;
        }
        auto band = std::find_if(m_bands.begin(), m_bands.end(),
                                 [&](const Band& b) { return b.top == box.top && b.bottom == box.bottom; });
        const std::uint32_t height = box.bottom - box.top;
        const bool encoded = !m_layout.bottomUp && rowsEncode &&
                             std::uint64_t(m_layout.width) * height * 3 > m_budget.encodeAsTheyComeBytes;
        const std::uint64_t bytes = encoded ? 0 : std::uint64_t(box.right - box.left) * height * pixelBytes;
        if (band != m_bands.end() && !band->pieces.empty() && band->heldBytes + bytes > m_budget.heldPiecesBytes) {
            m_piecesLeft = m_piecesLeft || m_writer.waiting(int(k));
            continue;
        }
        if (!m_writer.admit(int(k))) continue;
        if (band == m_bands.end()) {
            band = m_bands.insert(m_bands.end(), Band{});
            band->top = box.top;
            band->bottom = box.bottom;
            band->encodedAsTheyCome = encoded;
        }
        band->pieces.push_back(int(k));
        band->heldBytes += bytes;
    }
    std::sort(m_bands.begin(), m_bands.end(), [](const Band& a, const Band& b) { return a.top < b.top; });
}

void Cutter::planFromScan() {
    m_rects = PieceRects(m_job, m_layout.width, m_layout.height, m_scan->quiet());
    m_scan.reset();
    m_mode = Mode::Fixed;
    planFixed();
}

bool Cutter::needsAnotherPass() {
    if (m_piecesLeft && complete() && !m_alphaWrong) return true;
    if (m_mode == Mode::Scan && complete()) {
        m_writer.forget();
        planFromScan();
        return true;
    }
    if (m_alphaWrong) {
        m_writer.forget();
        m_alphaKept = true;
        if (m_mode == Mode::AsTheyCome) {
            m_cuts.reset();
            m_cuts.emplace(*m_axis, m_job.pieceCount(), std::max(m_job.pieceSize, 0));
            m_open.reset();
            m_openTop = 0;
        }
        return true;
    }
    return false;
}

// Hand lines count in source pixels: scaled through the shrink, refused outside it.
bool Cutter::takeHandLines(PictureSize source, std::uint32_t width, std::uint32_t height) {
    if (source.width == 0 || source.height == 0) source = {width, height};
    m_job = PictureCutJob(m_given, {}, source);
    std::string refusal = HandLinesRefusal(m_given, source);
    if (!refusal.empty()) m_failure = std::move(refusal);
    return m_failure.empty();
}

// Pieces larger than their format holds fail the picture before any is
// encoded, with the setting that makes them fit.
bool Cutter::fitFormat(kit::Format format, std::uint32_t width, std::uint32_t height,
                       const std::vector<CropRect>& rects) {
    auto why = PiecesOverFormatLimit(m_job, format, width, height, rects);
    if (why) m_failure = std::move(*why);
    return !why;
}

bool Cutter::fail(const kit::Error& error) {
    m_failure = error.text();
    return false;
}

bool Cutter::row(std::uint32_t y, const kit::PictureView& row) {
    if (m_stop) {
        m_stopped = true;
        return false;
    }
    if (!m_settingsKnown) noteSettings(row);
    ++m_rowsIn;
    if (m_layout.withAlpha && !noteAlpha(row.alphaRow(0))) return false;
    switch (m_mode) {
    case Mode::Scan: m_scan->addRow(y, row); return true;
    case Mode::Fixed: return fixedRow(y, row);
    case Mode::AsTheyCome: return incomingRow(y, row);
    }
    return false;
}

void Cutter::noteSettings(const kit::PictureView& row) {
    m_settingsKnown = true;
    m_quality = row.quality;
    m_xDpi = row.xDpi;
    m_yDpi = row.yDpi;
    if (row.icc) m_icc.assign(row.icc, row.icc + row.iccSize);
    if (row.exif) m_exif.assign(row.exif, row.exif + row.exifSize);
    if (row.xmp) m_xmp.assign(row.xmp, row.xmp + row.xmpSize);
    if (m_options.keepMetadata)
        m_pieceMetadata =
            kit::PieceMetadata::of(m_exif.data(), m_exif.size(), m_xmp.data(), m_xmp.size(), m_options.keepGps);
}

// The alpha values of one more row: false once they contradict pieces
// already cut without the plane.
bool Cutter::noteAlpha(const std::uint8_t* alpha) {
    if (!alpha || m_alphaKept || m_alpha.settled()) return true;
    m_alpha.note(alpha, m_layout.width);
    const bool dropped = m_alpha.drops(m_layout.alphaZeroIsPadding);
    if (m_alphaDropped && !dropped) {
        m_alphaWrong = true;
        return false;
    }
    return true;
}

std::shared_ptr<kit::Picture> Cutter::newBand(std::uint32_t width, std::uint32_t rows) {
    auto band = std::make_shared<kit::Picture>();
    const bool alpha = m_layout.withAlpha && !m_alphaDropped;
    if (!band->create(width, rows, 24, alpha)) {
        fail(band->error());
        return nullptr;
    }
    band->setQuality(m_quality);
    band->setResolution(m_xDpi, m_yDpi);
    if (!m_icc.empty()) band->setIccProfile(m_icc.data(), m_icc.size());
    band->setExif(m_exif.data(), m_exif.size());
    band->setXmp(m_xmp.data(), m_xmp.size());
    return band;
}

void Cutter::copyRow(kit::Picture& band, std::uint32_t at, const kit::PictureView& row) {
    row.rowAs24(0, band.row(at));
    if (std::uint8_t* alpha = band.alphaRow(at)) std::memcpy(alpha, row.alphaRow(0), row.width);
}

void Cutter::writeBand(std::shared_ptr<kit::Picture> band, int piece, const kit::Box& box) {
    if (m_layout.withAlpha && !m_alphaKept && !m_alphaDropped) {
        // The first pieces decide for the picture, as far as its rows so far tell.
        if (m_alpha.drops(m_layout.alphaZeroIsPadding))
            m_alphaDropped = true;
        else
            m_alphaKept = true;
    }
    if (m_alphaDropped) band->removeAlpha();
    const std::size_t bytes =
        band->stride() * band->height() + (band->hasAlpha() ? std::size_t(band->width()) * band->height() : 0);
    m_writer.write(piece, {std::move(band), nullptr, box}, bytes);
}

void Cutter::startEncoders(Band& band) {
    const std::uint32_t height = band.bottom - band.top;
    band.encoders.clear();
    band.bytes.assign(band.pieces.size(), {});
    band.errors.assign(band.pieces.size(), {});
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        const CropRect& r = m_rects[std::size_t(band.pieces[i])];
        kit::PictureView settings;
        settings.width = std::uint32_t(r.right - r.left);
        settings.height = height;
        settings.quality = m_options.quality.value_or(m_quality);
        settings.xDpi = m_xDpi;
        settings.yDpi = m_yDpi;
        if (!m_icc.empty()) {
            settings.icc = m_icc.data();
            settings.iccSize = m_icc.size();
        }
        m_pieceMetadata.attach(settings);
        band.encoders.push_back(kit::largePieceEncoder(m_options.format));
        if (!band.encoders.back())
            band.errors[i].set(kit::ErrorCode::OutOfMemory, "Out of memory");
        else if (!band.encoders.back()->start(settings, band.bytes[i], band.errors[i]))
            band.encoders.back().reset();
    }
}

// The bytes piece i of the band has encoded so far go to the writer, at
// their place in its file; once complete, the rest the encoder left.
void Cutter::passEncodedPart(Band& band, std::size_t i, bool complete) {
    auto& encoder = band.encoders[i];
    std::vector<std::uint8_t> part;
    std::uint64_t offset = 0;
    try {
        if (encoder) offset = encoder->takeBytes(part);
    } catch (const std::bad_alloc&) {
        band.errors[i].set(kit::ErrorCode::OutOfMemory, "Out of memory");
        encoder.reset();
    }
    m_writer.writeEncoded(band.pieces[i], part, offset, complete ? band.errors[i] : kit::Error{}, complete);
}

// A row of a band whose pieces are encoded as the rows come: each piece's
// encoder takes its part. A piece whose encoder fails fails alone, as it
// would held whole.
void Cutter::encodeRow(Band& band, const kit::PictureView& row) {
    if (band.rowsIn == 0) startEncoders(band);
    const std::uint8_t* rgb = RgbRow(row, m_wide);
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        auto& encoder = band.encoders[i];
        const std::int64_t left = m_rects[std::size_t(band.pieces[i])].left;
        if (encoder && !encoder->addRow(rgb + 3 * std::size_t(left), band.errors[i])) encoder.reset();
        if (encoder && band.bytes[i].size() >= kWriteAsEncodedBytes) passEncodedPart(band, i, false);
    }
    if (++band.rowsIn < band.bottom - band.top) return;
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        if (band.encoders[i] && !band.encoders[i]->finish(band.errors[i])) band.encoders[i].reset();
        passEncodedPart(band, i, true);
    }
    band.encoders.clear();
    band.bytes.clear();
    band.errors.clear();
}

bool Cutter::fixedRow(std::uint32_t y, const kit::PictureView& row) {
    // Bands lie in order from the top; with an overlap a row may fall in the
    // band before too.
    auto after =
        std::upper_bound(m_bands.begin(), m_bands.end(), y, [](std::uint32_t v, const Band& b) { return v < b.top; });
    for (auto band = after; band != m_bands.begin();) {
        --band;
        if (y >= band->bottom) break;  // past the pieces: a remainder no piece keeps
        if (!bandRow(*band, y, row)) return false;
    }
    return true;
}

kit::Box Cutter::pieceBox(int piece) const {
    const CropRect& r = m_rects[std::size_t(piece)];
    return kit::clampBox(r.left, r.top, r.right, r.bottom, m_layout.width, m_layout.height);
}

bool Cutter::bandRow(Band& band, std::uint32_t y, const kit::PictureView& row) {
    if (band.encodedAsTheyCome) {
        encodeRow(band, row);
        return true;
    }
    const std::uint32_t height = band.bottom - band.top;
    if (band.rows.empty())
        for (const int k : band.pieces) {
            const kit::Box box = pieceBox(k);
            band.rows.push_back(newBand(box.right - box.left, height));
            if (!band.rows.back()) return false;
        }
    const std::uint8_t* rgb = RgbRow(row, m_wide);
    const std::uint8_t* alpha = row.alphaRow(0);
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        kit::Picture& piece = *band.rows[i];
        const std::uint32_t left = pieceBox(band.pieces[i]).left;
        std::memcpy(piece.row(y - band.top), rgb + 3 * std::size_t(left), std::size_t(piece.width()) * 3);
        if (std::uint8_t* a = piece.alphaRow(y - band.top)) std::memcpy(a, alpha + left, piece.width());
    }
    if (++band.rowsIn < height) return true;
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        const std::uint32_t width = band.rows[i]->width();
        writeBand(std::move(band.rows[i]), band.pieces[i], kit::Box{0, 0, width, height});
    }
    band.rows.clear();
    return true;
}

bool Cutter::incomingRow(std::uint32_t y, const kit::PictureView& row) {
    if (!m_open && !(m_open = newBand(m_layout.width, m_openCapacity))) return false;
    if (y - m_openTop >= m_open->height()) return fail({kit::ErrorCode::Unsupported, "rows past the band"});
    copyRow(*m_open, y - m_openTop, row);
    const kit::PictureView line = m_open->view(kit::Box{0, y - m_openTop, m_layout.width, y - m_openTop + 1});
    m_rowQuiet[y] = IsQuietLine(line, true, 0, m_job.smartTolerance) ? 1 : 0;
    return cutReadyBands();
}

// Makes every cut whose lines are all in, and hands on the bands they close.
bool Cutter::cutReadyBands() {
    while (!m_cuts->done()) {
        if (m_cuts->lastCutNext() ? m_rowsIn < m_layout.height : m_cuts->linesNeeded() > std::int64_t(m_rowsIn))
            return true;
        const std::uint32_t cut = std::uint32_t(m_cuts->next());
        const int piece = int(m_cuts->cuts().size()) - 2;
        const std::uint32_t rows = cut - m_openTop;
        // The next piece starts at the cut, or reaches back over it; the rows
        // already in from there on open the next band.
        const std::uint32_t nextTop = std::uint32_t(std::max<std::int64_t>(0, std::int64_t(cut) - m_axis->overlap()));
        if (nextTop < m_openTop) return fail({kit::ErrorCode::Unsupported, "overlap past the piece before"});
        std::shared_ptr<kit::Picture> next;
        const std::uint32_t carried = m_rowsIn > nextTop ? m_rowsIn - nextTop : 0;
        if (!m_cuts->done()) {
            if (!(next = newBand(m_layout.width, m_openCapacity))) return false;
            for (std::uint32_t i = 0; i < carried; ++i) {
                const std::uint32_t from = nextTop - m_openTop + i;
                std::memcpy(next->row(i), m_open->row(from), std::size_t(m_layout.width) * 3);
                if (next->hasAlpha() && m_open->hasAlpha())
                    std::memcpy(next->alphaRow(i), m_open->alphaRow(from), m_layout.width);
            }
        }
        if (rows == 0)
            m_writer.refuse(piece, "the picture is too small for this many pieces");
        else if (m_writer.admit(piece))
            writeBand(std::move(m_open), piece, kit::Box{0, 0, m_layout.width, rows});
        m_open = std::move(next);
        m_openTop = nextTop;
    }
    if (m_cuts->done() && m_rects.empty()) {
        const Spans spans = m_axis->spans(m_cuts->cuts());
        for (const auto& [top, bottom] : spans) m_rects.push_back({0, top, std::int64_t(m_layout.width), bottom});
        m_writer.setPieceCount(std::int64_t(m_rects.size()));
    }
    return true;
}

}  // namespace qelvar
