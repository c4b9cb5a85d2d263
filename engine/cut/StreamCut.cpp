/*
 * Cuts a picture into pieces from rows the decoder hands over one at a time; begin chooses to let
 * it be held whole, to stop, or to stream in one of three modes. Fixed mode groups known
 * rectangles into bands sharing a top and bottom, each filled row by row and handed on or encoded.
 * AsTheyCome mode decides smart strip cuts as rows arrive, each open band carrying its overlap
 * rows into the next. Scan mode only learns plain lines, and needsAnotherPass then plans fixed
 * bands for a second decode.
 */
#include "engine/cut/StreamCut.h"

#include "engine/kit/codecs/Exif.h"
#include "engine/plan/FormatFit.h"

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

// The job and the stop flag are held by reference, so both must outlive the cut.
StreamCut::StreamCut(const CutJob& job, std::uint64_t holdWholeBytes, Output output, Hand hand, HandEncoded handEncoded,
                     const std::atomic<bool>& stop)
    : m_job(job), m_holdWholeBytes(holdWholeBytes), m_output(output), m_hand(std::move(hand)),
      m_handEncoded(std::move(handEncoded)), m_stop(stop) {}

kit::RowStream::Answer StreamCut::begin(const Layout& layout) {
    // Counters and alpha findings restart on every pass, but a decision from an earlier pass to
    // keep the plane stands.
    m_rowsIn = 0;
    m_allOpaque = m_allZero = true;
    m_alphaDropped = m_alphaWrong = false;
    if (m_begun) {
        // Another pass over the same picture: the plan stands.
        if (m_mode == Mode::Fixed) planFixed();
        return Answer::Stream;
    }
    // Example: 10000 × 8000 with alpha is 320,000,000 bytes; a limit at or above that leaves the
    // picture to be held whole.
    const std::uint64_t bytes = std::uint64_t(layout.width) * layout.height * (layout.withAlpha ? 4 : 3);
    if (bytes <= m_holdWholeBytes) return Answer::Hold;
    // The format's limits are checked against the plain rectangles before any row is taken; a
    // breach stops the decode with the reason in failure().
    if (auto why = PiecesOverFormatLimit(m_job, m_output.format, layout.width, layout.height,
                                         PieceRects(m_job, layout.width, layout.height))) {
        m_failure = std::move(*why);
        return Answer::Stop;
    }
    m_begun = true;
    m_layout = layout;
    const bool grid = m_job.gridColumns > 0 && m_job.gridRows > 0;
    if (!m_job.smartCuts) {
        m_rects = PieceRects(m_job, layout.width, layout.height);
        m_mode = Mode::Fixed;
        planFixed();
    } else if (!grid && m_job.direction == CutDirection::Horizontal && !m_job.reverseOrder && !layout.bottomUp) {
        m_mode = Mode::AsTheyCome;
        m_rowQuiet.assign(layout.height, 0);
        // The axis learns a row's plainness only from m_rowQuiet, which incomingRow fills as each
        // row arrives, so cutReadyBands must wait for the lines a cut looks at.
        m_axis.emplace(layout.height, false, std::max(0, m_job.overlap),
                       [this](std::int64_t line) { return m_rowQuiet[std::size_t(line)] != 0; });
        m_cuts.emplace(*m_axis, m_job.pieceCount(), std::max(m_job.pieceSize, 0));
        // The longest stretch a band may hold: its piece, the look-ahead past
        // its end and, for equal pieces, the rest an exact division leaves.
        const std::uint64_t h = layout.height;
        // Example: height 1000 in 3 equal pieces gives piece 333, remainder 1 and capacity 2 × 333
        // + 2 + 1 + 2 = 671 rows; a piece size of 300 gives 302.
        std::uint64_t capacity;
        if (m_job.pieceSize > 0) {
            capacity = std::uint64_t(m_job.pieceSize) + 2;
        } else {
            const std::uint64_t piece = h / std::uint64_t(m_job.pieceCount());
            capacity = 2 * piece + 2 + (h - piece * std::uint64_t(m_job.pieceCount())) + 2;
        }
        // The overlap adds its rows, and no band is taller than the picture.
        m_openCapacity = std::uint32_t(std::min(capacity + std::uint64_t(std::max(0, m_job.overlap)), h));
    } else {
        m_mode = Mode::Scan;
        m_scan.emplace(layout.width, layout.height, m_job.smartTolerance);
    }
    return Answer::Stream;
}

// Pieces with the same top and bottom share a band; the bands are sorted by top because fixedRow
// finds them by binary search.
void StreamCut::planFixed() {
    m_bands.clear();
    for (std::size_t k = 0; k < m_rects.size(); ++k) {
        const kit::Box box = pieceBox(int(k));
        if (box.empty()) continue;  // the run reports it as too small
        auto band = std::find_if(m_bands.begin(), m_bands.end(),
                                 [&](const Band& b) { return b.top == box.top && b.bottom == box.bottom; });
        if (band == m_bands.end()) {
            band = m_bands.insert(m_bands.end(), Band{});
            band->top = box.top;
            band->bottom = box.bottom;
        }
        band->pieces.push_back(int(k));
    }
    std::sort(m_bands.begin(), m_bands.end(), [](const Band& a, const Band& b) { return a.top < b.top; });
    const bool rowsEncode = bool(kit::rowEncoder(m_output.format));
    // Pieces that could never be held go to an encoder of their rows even
    // where its bytes are not the whole encoder's; it takes no alpha.
    const bool largeEncode = !m_layout.withAlpha && kit::largePieceEncoder(m_output.format);
    for (Band& band : m_bands) {
        const std::uint32_t height = std::uint32_t(band.bottom - band.top);
        // Example: width 20000 and a band 1000 rows high weigh 60,000,000 bytes against
        // encodeAsTheyComeBytes.
        const bool large = std::uint64_t(m_layout.width) * height * 3 > m_output.encodeAsTheyComeBytes;
        const bool huge = !kit::Picture::fitsMemoryCap(m_layout.width, height, 24);
        // Bands of a bottom-up picture are always held.
        band.encodedAsTheyCome = !m_layout.bottomUp && ((rowsEncode && large) || (largeEncode && huge));
    }
}

// The quiet predicate captures the scan, so the rectangles must be computed before the scan is
// reset.
void StreamCut::planFromScan() {
    m_rects = PieceRects(m_job, m_layout.width, m_layout.height, m_scan->quiet());
    m_scan.reset();
    m_mode = Mode::Fixed;
    planFixed();
}

bool StreamCut::needsAnotherPass() {
    if (m_mode == Mode::Scan && complete()) {
        planFromScan();
        return true;
    }
    if (m_alphaWrong) {
        // With the plane kept, noteAlpha stops checking and handBand keeps it; begin clears
        // m_alphaWrong. Cuts made as the rows came start over and the open band is let go.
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

// Always false, so a caller can return its result to end the rows.
bool StreamCut::fail(const kit::Error& error) {
    m_failure = error.text();
    return false;
}

bool StreamCut::row(std::uint32_t y, const kit::PictureView& row) {
    // The stop flag is read on every row, so a run stops between rows.
    if (m_stop) {
        m_stopped = true;
        return false;
    }
    if (!m_settingsKnown) {
        // Settings come from the first row only and last through later passes, since
        // m_settingsKnown is never cleared.
        m_settingsKnown = true;
        m_quality = row.quality;
        m_xDpi = row.xDpi;
        m_yDpi = row.yDpi;
        if (row.icc) m_icc.assign(row.icc, row.icc + row.iccSize);
        if (row.exif) m_exif.assign(row.exif, row.exif + row.exifSize);
        if (row.xmp) m_xmp.assign(row.xmp, row.xmp + row.xmpSize);
        // The pieces' EXIF and XMP are made once here for encodeRow's encoders, the position kept
        // only with keepGps.
        if (m_output.keepMetadata) {
            if (!m_exif.empty()) m_pieceExif = kit::exifForPieces(m_exif.data(), m_exif.size(), m_output.keepGps);
            if (!m_xmp.empty()) {
                const std::string xmp = kit::xmpForPieces(std::string(m_xmp.begin(), m_xmp.end()), m_output.keepGps);
                m_pieceXmp.assign(xmp.begin(), xmp.end());
            }
        }
    }
    // Counted before dispatch, since cutReadyBands compares this count, this row included, with
    // the lines a cut needs.
    ++m_rowsIn;
    if (m_layout.withAlpha && !noteAlpha(row.alphaRow(0))) return false;
    switch (m_mode) {
    case Mode::Scan: m_scan->addRow(y, row); return true;
    case Mode::Fixed: return fixedRow(y, row);
    case Mode::AsTheyCome: return incomingRow(y, row);
    }
    return false;
}

// The alpha values of one more row: false once they contradict pieces
// already cut without the plane.
bool StreamCut::noteAlpha(const std::uint8_t* alpha) {
    // No plane, a plane already kept, or a picture already neither all opaque nor all zero needs
    // no scan; the loop ends once both flags fall.
    if (!alpha || m_alphaKept || !(m_allOpaque || m_allZero)) return true;
    for (std::uint32_t x = 0; x < m_layout.width && (m_allOpaque || m_allZero); ++x) {
        m_allOpaque = m_allOpaque && alpha[x] == 255;
        m_allZero = m_allZero && alpha[x] == 0;
    }
    // All zero counts as droppable only where the layout calls zero alpha padding; a row that
    // contradicts a drop already made ends the rows.
    const bool dropped = m_allOpaque || (m_allZero && m_layout.alphaZeroIsPadding);
    if (m_alphaDropped && !dropped) {
        m_alphaWrong = true;
        return false;
    }
    return true;
}

// A band gets an alpha plane only while the plane has not been dropped; a refused allocation
// records its reason and yields null.
std::shared_ptr<kit::Picture> StreamCut::newBand(std::uint32_t width, std::uint32_t rows) {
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

void StreamCut::copyRow(kit::Picture& band, std::uint32_t at, const kit::PictureView& row) {
    row.rowAs24(0, band.row(at));
    if (std::uint8_t* alpha = band.alphaRow(at)) std::memcpy(alpha, row.alphaRow(0), row.width);
}

void StreamCut::handBand(std::shared_ptr<kit::Picture> band, const std::vector<std::pair<int, kit::Box>>& pieces) {
    // The first band handed fixes the choice for every later one; a drop contradicted later is
    // caught by noteAlpha.
    if (m_layout.withAlpha && !m_alphaKept && !m_alphaDropped) {
        // The first pieces decide for the picture, as far as its rows so far tell.
        if (m_allOpaque || (m_allZero && m_layout.alphaZeroIsPadding))
            m_alphaDropped = true;
        else
            m_alphaKept = true;
    }
    if (m_alphaDropped) band->removeAlpha();
    // Every piece of the band shares this one read-only picture, each with its own box.
    const std::shared_ptr<const kit::Picture> shared = std::move(band);
    for (const auto& [piece, box] : pieces) m_hand(piece, shared, box);
}

const std::uint8_t* StreamCut::wideRow(const kit::PictureView& row) { return RgbRow(row, m_wide); }

// A row of a band whose pieces are encoded as the rows come: each piece's
// encoder takes its part. A piece whose encoder fails fails alone, as it
// would held whole.
void StreamCut::encodeRow(Band& band, const kit::PictureView& row) {
    const std::uint32_t height = band.bottom - band.top;
    // The band's first row starts one encoder per piece, sized to the piece's columns and the
    // band's rows; a missing or failed encoder leaves a null slot and an error for that piece
    // alone.
    if (band.rowsIn == 0) {
        band.encoders.clear();
        band.bytes.assign(band.pieces.size(), {});
        band.errors.assign(band.pieces.size(), {});
        for (std::size_t i = 0; i < band.pieces.size(); ++i) {
            const CropRect& r = m_rects[std::size_t(band.pieces[i])];
            kit::PictureView settings;
            settings.width = std::uint32_t(r.right - r.left);
            settings.height = height;
            // The output's quality wins over the picture's own.
            settings.quality = m_output.quality.value_or(m_quality);
            settings.xDpi = m_xDpi;
            settings.yDpi = m_yDpi;
            if (!m_icc.empty()) {
                settings.icc = m_icc.data();
                settings.iccSize = m_icc.size();
            }
            if (!m_pieceExif.empty()) {
                settings.exif = m_pieceExif.data();
                settings.exifSize = m_pieceExif.size();
            }
            if (!m_pieceXmp.empty()) {
                settings.xmp = m_pieceXmp.data();
                settings.xmpSize = m_pieceXmp.size();
            }
            band.encoders.push_back(kit::largePieceEncoder(m_output.format));
            if (!band.encoders.back())
                band.errors[i].set(kit::ErrorCode::OutOfMemory, "Out of memory");
            else if (!band.encoders.back()->start(settings, band.bytes[i], band.errors[i]))
                band.encoders.back().reset();
        }
    }
    const std::uint8_t* rgb = wideRow(row);
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        auto& encoder = band.encoders[i];
        const std::int64_t left = m_rects[std::size_t(band.pieces[i])].left;
        if (encoder && !encoder->addRow(rgb + 3 * std::size_t(left), band.errors[i])) encoder.reset();
        // Once a piece's bytes reach 4 MiB they are handed on as a part, so no piece's bytes pile
        // up whole; a refused allocation ends that piece's encoding.
        if (encoder && band.bytes[i].size() >= kWriteAsEncodedBytes) try {
                std::vector<std::uint8_t> part;
                encoder->takeBytes(part);
                m_handEncoded(band.pieces[i], std::move(part), {}, false);
            } catch (const std::bad_alloc&) {
                band.errors[i].set(kit::ErrorCode::OutOfMemory, "Out of memory");
                encoder.reset();
            }
    }
    if (++band.rowsIn < height) return;
    // On the band's last row each encoder finishes; a failed finish clears the bytes, and every
    // piece gets its rest or its error with complete set.
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        if (band.encoders[i] && !band.encoders[i]->finish(band.errors[i])) band.bytes[i].clear();
        m_handEncoded(band.pieces[i], std::move(band.bytes[i]), band.errors[i], true);
    }
    band.encoders.clear();
    band.bytes.clear();
    band.errors.clear();
}

bool StreamCut::fixedRow(std::uint32_t y, const kit::PictureView& row) {
    // Bands lie in order from the top; with an overlap a row may fall in the
    // band before too.
    auto after =
        std::upper_bound(m_bands.begin(), m_bands.end(), y, [](std::uint32_t v, const Band& b) { return v < b.top; });
    // upper_bound finds the first band starting below y; walking back visits each earlier band
    // until one ends at or above y. With bands [0,100) and [90,190), row 95 goes to both, row 150
    // only to the second.
    for (auto band = after; band != m_bands.begin();) {
        --band;
        if (y >= band->bottom) break;  // past the pieces: a remainder no piece keeps
        if (!bandRow(*band, y, row)) return false;
    }
    return true;
}

// The rectangle is clamped to the picture, so the box may come out empty.
kit::Box StreamCut::pieceBox(int piece) const {
    const CropRect& r = m_rects[std::size_t(piece)];
    return kit::clampBox(r.left, r.top, r.right, r.bottom, m_layout.width, m_layout.height);
}

bool StreamCut::bandRow(Band& band, std::uint32_t y, const kit::PictureView& row) {
    if (band.encodedAsTheyCome) {
        encodeRow(band, row);
        return true;
    }
    const std::uint32_t height = band.bottom - band.top;
    // One picture per piece is made on the band's first row; a refused allocation ends the rows.
    if (band.rows.empty())
        for (const int k : band.pieces) {
            const kit::Box box = pieceBox(k);
            band.rows.push_back(newBand(box.right - box.left, height));
            if (!band.rows.back()) return false;
        }
    const std::uint8_t* rgb = wideRow(row);
    const std::uint8_t* alpha = row.alphaRow(0);
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        kit::Picture& piece = *band.rows[i];
        const std::uint32_t left = pieceBox(band.pieces[i]).left;
        std::memcpy(piece.row(y - band.top), rgb + 3 * std::size_t(left), std::size_t(piece.width()) * 3);
        if (std::uint8_t* a = piece.alphaRow(y - band.top)) std::memcpy(a, alpha + left, piece.width());
    }
    // On the last row each piece's picture is handed on whole, and the band lets all of them go.
    if (++band.rowsIn < height) return true;
    for (std::size_t i = 0; i < band.pieces.size(); ++i) {
        const std::uint32_t width = band.rows[i]->width();
        handBand(std::move(band.rows[i]), {{band.pieces[i], kit::Box{0, 0, width, height}}});
    }
    band.rows.clear();
    return true;
}

bool StreamCut::incomingRow(std::uint32_t y, const kit::PictureView& row) {
    // Made on the first row or after a restart; cutReadyBands makes each band that follows.
    if (!m_open && !(m_open = newBand(m_layout.width, m_openCapacity))) return false;
    // A row past the band's capacity ends the rows; as the subtraction is unsigned, a row above
    // m_openTop also lands here.
    if (y - m_openTop >= m_open->height()) return fail({kit::ErrorCode::Unsupported, "rows past the band"});
    copyRow(*m_open, y - m_openTop, row);
    const kit::PictureView line = m_open->view(kit::Box{0, y - m_openTop, m_layout.width, y - m_openTop + 1});
    // Plainness is judged on the band's 24-bit copy and stored before cutReadyBands asks the axis
    // about it.
    m_rowQuiet[y] = IsQuietLine(line, true, 0, m_job.smartTolerance) ? 1 : 0;
    return cutReadyBands();
}

// Makes every cut whose lines are all in, and hands on the bands they close.
bool StreamCut::cutReadyBands() {
    while (!m_cuts->done()) {
        // The last cut waits for every row, any other for the lines it needs to look at; until
        // then the loop returns for more rows.
        if (m_cuts->lastCutNext() ? m_rowsIn < m_layout.height : m_cuts->linesNeeded() > std::int64_t(m_rowsIn))
            return true;
        const std::uint32_t cut = std::uint32_t(m_cuts->next());
        // After the first cut, with two cuts recorded, the piece is 0.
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
        // Only the rows above the cut form the piece; a band with no rows is not handed.
        if (rows > 0) handBand(std::move(m_open), {{piece, kit::Box{0, 0, m_layout.width, rows}}});
        m_open = std::move(next);
        m_openTop = nextTop;
    }
    // Once every cut is made, the rectangles are recorded once, each spanning the full width.
    if (m_cuts->done() && m_rects.empty()) {
        const Spans spans = m_axis->spans(m_cuts->cuts());
        for (const auto& [top, bottom] : spans) m_rects.push_back({0, top, std::int64_t(m_layout.width), bottom});
    }
    return true;
}

}  // namespace qelvar
