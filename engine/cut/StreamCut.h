// Cutting a picture as its rows come from the decoder, so that a picture of
// any size is cut in a memory that does not grow with it. The rows of one
// band of pieces (a strip, a row of a grid) are gathered, each piece's part
// in a picture of its own, and the band's pieces are handed on to be encoded
// as soon as its last row is in; the band is then let go. The pieces are those the whole
// picture gives, byte for byte: the same rectangles (PieceRects), the same
// pixels widened to 24 bits, the same alpha plane kept or dropped, the same
// settings.
//
// Smart cuts along the rows of a picture read from the top look ahead no
// further than they reach (less than half a piece), so their bands are cut
// as the rows come. Every other smart cut needs to know every line first: the
// picture is then read twice, once to learn its plain lines and once to cut.
//
// All calls come from the thread that decodes; the hand-over is called there too.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/PieceLayout.h"
#include "engine/cut/QuietLineScan.h"
#include "engine/kit/Io.h"
#include "engine/kit/rows/RowSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelvar {

class StreamCut final : public kit::RowStream {
public:
    // Piece `piece` is the box of `band` (24 bits, the picture's settings).
    using Hand = std::function<void(int piece, std::shared_ptr<const kit::Picture> band, kit::Box box)>;
    // Bytes of piece `piece` encoded as its rows came, in order: parts of
    // it while it is being encoded (`complete` false: a piece larger than
    // memory should hold is written as it goes), then the rest with
    // `complete` true, or why it could not be encoded.
    using HandEncoded =
        std::function<void(int piece, std::vector<std::uint8_t> bytes, const kit::Error& error, bool complete)>;

    // How the pieces are written: in `format`, at `quality` when given (else
    // the picture's own). Bands of more than encodeAsTheyComeBytes whose
    // format has an encoder that takes rows as they come are never held:
    // their pieces are encoded row by row and handed over encoded.
    struct Output {
        kit::Format format = kit::Format::Jpg;
        std::optional<float> quality;
        std::uint64_t encodeAsTheyComeBytes = 0;
        // Pieces encoded as their rows come carry the EXIF and XMP (made fit
        // for them, the position only when kept) as savePiece's do.
        bool keepMetadata = false, keepGps = false;
    };

    // Pictures whose pixels take at most holdWholeBytes are left to be held
    // whole; `stop` ends the rows early (a run's stop).
    StreamCut(const CutJob& job, std::uint64_t holdWholeBytes, Output output, Hand hand, HandEncoded handEncoded,
              const std::atomic<bool>& stop);

    Answer begin(const Layout& layout) override;
    bool row(std::uint32_t y, const kit::PictureView& row) override;

    // Once a decode that streamed has ended well: true when the picture must
    // be decoded once more and its rows given again, and every piece handed
    // so far be forgotten (a first pass that learnt the plain lines, or an
    // alpha plane that turned out to be needed after pieces went without it).
    bool needsAnotherPass();
    // Every row came.
    bool complete() const { return m_layout.height != 0 && m_rowsIn == m_layout.height; }
    // The rows ended early because the run stops.
    bool stopped() const { return m_stopped; }
    // Why the rows could not be taken (memory for a band refused); empty if they could.
    const std::string& failure() const { return m_failure; }
    std::uint32_t width() const { return m_layout.width; }
    std::uint32_t height() const { return m_layout.height; }
    // Every piece in numbering order, once the cut is complete.
    const std::vector<CropRect>& rects() const { return m_rects; }
    // The EXIF and XMP the pieces carry, once the first row is in.
    std::size_t pieceExifBytes() const { return m_pieceExif.size(); }
    std::size_t pieceXmpBytes() const { return m_pieceXmp.size(); }

private:
    enum class Mode { Scan, Fixed, AsTheyCome };
    struct Band {
        std::uint32_t top = 0, bottom = 0;
        std::vector<int> pieces;
        // Held: one picture a piece, only that piece's columns, so that a row
        // of a grid too wide to hold as one picture is held as its pieces.
        std::vector<std::shared_ptr<kit::Picture>> rows;
        std::uint32_t rowsIn = 0;
        // Encoding as the rows come: one encoder a piece, and its bytes.
        bool encodedAsTheyCome = false;
        std::vector<std::unique_ptr<kit::RowEncoder>> encoders;
        std::vector<std::vector<std::uint8_t>> bytes;
        std::vector<kit::Error> errors;
    };

    void planFixed();
    void planFromScan();
    bool fixedRow(std::uint32_t y, const kit::PictureView& row);
    bool bandRow(Band& band, std::uint32_t y, const kit::PictureView& row);
    bool incomingRow(std::uint32_t y, const kit::PictureView& row);
    bool cutReadyBands();
    std::shared_ptr<kit::Picture> newBand(std::uint32_t width, std::uint32_t rows);
    void copyRow(kit::Picture& band, std::uint32_t at, const kit::PictureView& row);
    kit::Box pieceBox(int piece) const;
    const std::uint8_t* wideRow(const kit::PictureView& row);
    void encodeRow(Band& band, const kit::PictureView& row);
    void handBand(std::shared_ptr<kit::Picture> band, const std::vector<std::pair<int, kit::Box>>& pieces);
    bool noteAlpha(const std::uint8_t* alpha);
    bool fail(const kit::Error& error);

    const CutJob& m_job;
    const std::uint64_t m_holdWholeBytes;
    Output m_output;
    Hand m_hand;
    HandEncoded m_handEncoded;
    const std::atomic<bool>& m_stop;

    Layout m_layout;
    bool m_begun = false;
    Mode m_mode = Mode::Fixed;
    std::uint32_t m_rowsIn = 0;
    bool m_stopped = false;
    std::string m_failure;
    std::vector<CropRect> m_rects;
    std::vector<std::uint8_t> m_wide;  // a row widened to 24 bits

    // The picture's settings, as the first row carries them.
    bool m_settingsKnown = false;
    float m_quality = 90.0f;
    std::uint32_t m_xDpi = 0, m_yDpi = 0;
    std::vector<std::uint8_t> m_icc;
    std::vector<std::uint8_t> m_exif, m_xmp;            // the picture's, for the bands
    std::vector<std::uint8_t> m_pieceExif, m_pieceXmp;  // as pieces encoded as they come carry them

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
    bool m_allOpaque = true, m_allZero = true;
    bool m_alphaKept = false, m_alphaDropped = false, m_alphaWrong = false;
};

}  // namespace qelvar
