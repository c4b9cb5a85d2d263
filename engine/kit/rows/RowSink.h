// Where a decoder that produces a picture's rows in order puts them.
//
// Without a shrink the rows go straight into the picture. When the load wants
// the picture shrunk, the rows are written into a band of a few rows and each
// band is added into the box shrink while it is still in cache, so the
// full-size picture is never held: only the shrunk picture and one band. The
// result is the one Picture::qiShrink gives on the whole decoded picture, to
// the bit.
//
// A load may also offer a RowStream: the rows then go on to it, band by band,
// and no picture is held at all (see RowStream).
//
// A decoder calls start() once it knows the size, then fills row(0) to
// row(n - 1) (n ≤ bandRows()) and hands them over with rowsDone(n), until
// rowsLeft() is 0. A stream that wants no more rows makes rowsLeft() 0 at
// once, so decoders need no path of their own for it.
#pragma once

#include "engine/kit/rows/AlphaVerdict.h"

#include "engine/kit/Error.h"
#include "engine/kit/Picture.h"
#include "engine/kit/rows/Shrink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qelvar::kit {

struct ShrinkSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ShrinkSize&, const ShrinkSize&) = default;
};

// The size a picture of the given (upright) size is to be shrunk to; its own
// size for none.
using ShrinkTo = std::function<ShrinkSize(std::uint32_t width, std::uint32_t height)>;

// Where a load's rows go in place of a picture, for pictures too large to
// hold whole or not worth holding. The rows are those of the picture the load
// would give: upright, shrunk when asked, each given once, top-down or (for
// files stored bottom-up) bottom-up.
class RowStream {
public:
    // The picture as its rows will come: 24-bit RGB, 8-bit gray (the
    // palette is the gray ramp) or 1, 4 or 8-bit palette indices, with an
    // alpha plane or not. alphaZeroIsPadding: an alpha plane that is zero
    // everywhere means none, as settleAlpha takes it.
    struct Layout {
        std::uint32_t width = 0, height = 0;
        int bpp = 24;
        bool withAlpha = false;
        bool alphaZeroIsPadding = false;
        bool bottomUp = false;
        // The picture's own size, before the shrink; 0: the same as above.
        std::uint32_t sourceWidth = 0, sourceHeight = 0;
    };
    enum class Answer {
        Hold,    // decode the picture whole, as without a stream
        Stream,  // hand the rows to row()
        Stop,    // stop at once: the load ends as streamed, with no rows
    };
    virtual ~RowStream() = default;
    // Once the size is known.
    virtual Answer begin(const Layout& layout) = 0;
    // Row y of the picture, as a view one row high that carries the
    // picture's palette and settings (resolution, profile, quality) as the
    // decoder has set them. False: no more rows are wanted.
    virtual bool row(std::uint32_t y, const PictureView& row) = 0;
};

// A load's wish for a shrunk picture, or for its rows streamed. A decoder
// that shrinks while it decodes sets done; otherwise the whole picture is
// shrunk after the decode. When the stream took the rows, streamed is set and
// the loaded picture holds nothing worth keeping.
struct ShrinkRequest {
    ShrinkTo to;
    bool done = false;
    RowStream* stream = nullptr;
    bool streamed = false;
    // Set by a load that succeeds: the format of the decoder that read it.
    Format format = Format::Unknown;
};

class RowSink {
public:
    // request may be null, and is left alone for pictures that must be
    // decoded whole first (say, ones that an orientation turns afterwards).
    // mayShrink false streams the rows but leaves a shrink to the whole picture.
    RowSink(Picture& out, ShrinkRequest* request, bool mayShrink = true)
        : m_out(out), m_request(request), m_mayShrink(mayShrink) {}

    // Makes the picture: 24 bits, or 8 bits of gray (the palette stays the
    // gray ramp), with an alpha plane or not, at full size or shrunk. Rows
    // arrive top-down, or bottom-up. A picture too large for the memory cap
    // is refused as it would be whole, shrunk or not, so the files a load
    // takes never depend on the shrink.
    // Streamed rows are any depth a picture holds, palette set by the decoder.
    bool start(std::uint32_t width, std::uint32_t height, int bpp, bool withAlpha, bool bottomUp, Error& error,
               bool alphaZeroIsPadding = false);

    bool shrinking() const { return m_shrink != nullptr; }
    // The rows go on to a stream: nothing is held whole.
    bool streaming() const { return m_stream != nullptr; }
    // The rows go through row() and rowsDone() rather than straight into the picture.
    bool passesRows() const { return m_shrink != nullptr || m_stream != nullptr; }
    // Rows that may be filled before the next rowsDone; at least 1 while rows are left.
    std::uint32_t bandRows() const;
    std::uint32_t rowsLeft() const { return m_stopped ? 0 : m_height - m_rowsDone; }
    // Row i of the band: width × (3 or 1) bytes, and its alpha row (null without alpha).
    std::uint8_t* row(std::uint32_t i);
    std::uint8_t* alphaRow(std::uint32_t i);
    // The band's first n rows are complete; the next band starts after them.
    void rowsDone(std::uint32_t n);
    // Once every row is done: drops an alpha plane that the full-size rows
    // had opaque everywhere (or zero everywhere, where the format's fourth
    // byte may be padding), as settleAlpha does for a whole picture.
    void settleAlpha(bool allZeroMeansOpaque);

private:
    std::uint32_t pictureRow(std::uint32_t i) const {
        return m_bottomUp ? m_height - 1 - (m_rowsDone + i) : m_rowsDone + i;
    }

    bool startStream(std::uint32_t width, std::uint32_t height, ShrinkSize size, int bpp, bool withAlpha, Error& error);
    bool startShrink(std::uint32_t width, std::uint32_t height, ShrinkSize size, int bpp, bool withAlpha,
                     std::uint8_t* dst, std::size_t dstStride, std::uint8_t* alphaDst, std::size_t alphaStride,
                     Error& error);
    void streamRows(std::uint32_t n);
    PictureView streamedView(const PictureView& view) const;

    Picture& m_out;
    ShrinkRequest* m_request;
    bool m_mayShrink;
    // Streaming: the rows go to m_stream; m_out is then only a band of them
    // (or, shrinking, one shrunk row) with the picture's settings.
    RowStream* m_stream = nullptr;
    bool m_stopped = false;
    std::uint32_t m_height = 0;
    std::uint32_t m_rowsDone = 0;
    bool m_bottomUp = false;
    // Shrinking: the band, and the box shrinks of the colour and alpha planes.
    std::uint32_t m_width = 0;
    std::size_t m_rowBytes = 0;
    std::unique_ptr<std::uint8_t[]> m_band;
    std::unique_ptr<std::uint8_t[]> m_alphaBand;
    std::unique_ptr<BoxShrink> m_shrink;
    std::unique_ptr<BoxShrink> m_alphaShrink;
    AlphaVerdict m_alpha;  // of the full-size rows seen
};

}  // namespace qelvar::kit
