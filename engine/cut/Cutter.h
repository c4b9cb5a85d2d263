// The one cutter: a picture's rows in, its pieces out to the piece writer,
// for every cut geometry (bands, columns, grids, pieces of a set size, smart
// cuts, overlap, joined chapters). A picture held whole is one band, shared
// by its pieces, never copied; a streamed one comes as rows, so that a
// picture of any size is cut in a memory that does not grow with it. The
// rows of one band of pieces (a strip, a row of a grid) are gathered, each
// piece's part in a picture of its own, and the band's pieces are written as
// soon as its last row is in; the band is then let go. The pieces are those
// the whole picture gives, byte for byte: the same rectangles (PieceRects),
// the same pixels widened to 24 bits, the same alpha plane kept or dropped,
// the same settings.
//
// Hand lines are cut where they lie: they need no look at the rows, and
// with smart cuts only a grid's other side is looked for plain lines.
//
// Smart cuts along the rows of a picture read from the top look ahead no
// further than they reach (less than half a piece), so their bands are cut
// as the rows come. Every other smart cut needs to know every line first: the
// picture is then read twice, once to learn its plain lines and once to cut.
//
// All calls come from the run's thread, which decodes.
#pragma once

#include "engine/cut/QuietLineScan.h"
#include "engine/job/CutJob.h"
#include "engine/kit/Io.h"
#include "engine/kit/JpegCoefficients.h"
#include "engine/kit/rows/AlphaVerdict.h"
#include "engine/kit/rows/RowSink.h"
#include "engine/plan/PieceLayout.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/run/RunBudget.h"
#include "engine/write/PieceWriter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelvar {

class Cutter final : public kit::RowStream {
public:
    // Pieces are written as `options` say; a streamed piece of more than
    // the budget's encodeAsTheyComeBytes whose format has an encoder that
    // takes rows as they come is never held: it is encoded row by row. Pieces
    // whose encoder needs them whole are gathered no more than the budget's
    // heldPiecesBytes at a time, in as many passes over the picture as that
    // takes. `stop` ends the cut between pieces (a run's stop).
    Cutter(const CutJob& job, const PieceOptions& options, const RunBudget& budget, PieceWriter& writer,
           const std::atomic<bool>& stop);

    // A picture held whole: its pixels, or a lossless cut's coefficients
    // (with pixels only where smart cuts look for plain lines).
    // `source`: the picture's size before the shrink (0 × 0: its own), that
    // hand lines are counted in.
    void cutWhole(std::shared_ptr<const kit::Picture> picture,
                  std::shared_ptr<const kit::JpegCoefficients> coefficients = nullptr, PictureSize source = {});

    // A streamed picture's rows.
    Answer begin(const Layout& layout) override;
    bool row(std::uint32_t y, const kit::PictureView& row) override;

    // Once a pass of rows has ended well: true when the picture must be
    // decoded once more and its rows given again: for the pieces that did not
    // fit beside the others, or from the start, every piece written so far
    // forgotten (a first pass that learnt the plain lines, or an alpha plane
    // that turned out to be needed after pieces went without it).
    bool needsAnotherPass();
    // Every row came, or the whole picture was cut.
    bool complete() const { return m_layout.height != 0 && m_rowsIn == m_layout.height; }
    // The cut ended early because the run stops.
    bool stopped() const { return m_stopped; }
    // Why the rows could not be taken (memory for a band refused); empty if they could.
    const std::string& failure() const { return m_failure; }

private:
    enum class Mode { Scan, Fixed, AsTheyCome };
    struct Band {
        std::uint32_t top = 0, bottom = 0;
        std::vector<int> pieces;
        // Held: one picture a piece, only that piece's columns, so that a row
        // of a grid too wide to hold as one picture is held as its pieces.
        std::vector<std::shared_ptr<kit::Picture>> rows;
        std::uint32_t rowsIn = 0;
        std::uint64_t heldBytes = 0;  // of the pieces gathered whole
        // Encoding as the rows come: one encoder a piece, and its bytes.
        bool encodedAsTheyCome = false;
        std::vector<std::unique_ptr<kit::RowEncoder>> encoders;
        std::vector<std::vector<std::uint8_t>> bytes;
        std::vector<kit::Error> errors;
    };

    void planFixed();
    void planFromScan();
    void planAsTheyCome();
    bool fixedRow(std::uint32_t y, const kit::PictureView& row);
    bool bandRow(Band& band, std::uint32_t y, const kit::PictureView& row);
    bool incomingRow(std::uint32_t y, const kit::PictureView& row);
    bool cutReadyBands();
    void noteSettings(const kit::PictureView& row);
    std::shared_ptr<kit::Picture> newBand(std::uint32_t width, std::uint32_t rows);
    void copyRow(kit::Picture& band, std::uint32_t at, const kit::PictureView& row);
    kit::Box pieceBox(int piece) const;
    void startEncoders(Band& band);
    void encodeRow(Band& band, const kit::PictureView& row);
    void passEncodedPart(Band& band, std::size_t i, bool complete);
    void writeBand(std::shared_ptr<kit::Picture> band, int piece, const kit::Box& box);
    bool noteAlpha(const std::uint8_t* alpha);
    bool fail(const kit::Error& error);
    bool takeHandLines(PictureSize source, std::uint32_t width, std::uint32_t height);
    bool fitFormat(kit::Format format, std::uint32_t width, std::uint32_t height, const std::vector<CropRect>& rects);

    const CutJob& m_given;
    CutJob m_job;  // the given one, its hand lines in the pixels of the picture as cut
    const PieceOptions m_options;
    const RunBudget m_budget;
    PieceWriter& m_writer;
    const std::atomic<bool>& m_stop;

    Layout m_layout;
    bool m_begun = false;
    Mode m_mode = Mode::Fixed;
    std::uint32_t m_rowsIn = 0;
    bool m_stopped = false;
    bool m_piecesLeft = false;  // pieces held whole that wait for a pass of their own
    std::string m_failure;
    std::vector<CropRect> m_rects;
    std::vector<std::uint8_t> m_wide;  // a row widened to 24 bits

    // The picture's settings, as the first row carries them.
    bool m_settingsKnown = false;
    float m_quality = 90.0f;
    std::uint32_t m_xDpi = 0, m_yDpi = 0;
    std::vector<std::uint8_t> m_icc;
    std::vector<std::uint8_t> m_exif, m_xmp;  // the picture's, for the bands
    kit::PieceMetadata m_pieceMetadata;       // as pieces encoded as they come carry them

    // Fixed bands, in order from the top.
    std::vector<Band> m_bands;

    // Scanning: the plain lines, for a plan made once every row is in.
    std::optional<QuietLineScan> m_scan;
    // Cutting as the rows come: the plain rows so far.
    std::vector<std::uint8_t> m_rowQuiet;

    // Cutting as the rows come: the cuts so far, the band from the last cut on.
    std::optional<Axis> m_axis;
    std::optional<AxisCuts> m_cuts;
    std::shared_ptr<kit::Picture> m_open;
    std::uint32_t m_openTop = 0, m_openCapacity = 0;

    // The alpha plane: dropped as the whole picture would drop it. Pieces cut
    // before the picture is complete go without it while every alpha value
    // so far says it is dropped; a later value that says otherwise sends the
    // picture round again with the plane kept.
    kit::AlphaVerdict m_alpha;
    bool m_alphaKept = false, m_alphaDropped = false, m_alphaWrong = false;
};

}  // namespace qelvar
