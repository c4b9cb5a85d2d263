// Where a decoder that produces a picture's rows in order puts them.
//
// Without a shrink the rows go straight into the picture. When the load wants
// the picture shrunk, the rows are written into a band of a few rows and each
// band is added into the box shrink while it is still in cache, so the
// full-size picture is never held: only the shrunk picture and one band. The
// result is the one Picture::qiShrink gives on the whole decoded picture, to
// the bit.
//
// A decoder calls start() once it knows the size, then fills row(0) to
// row(n - 1) (n ≤ bandRows()) and hands them over with rowsDone(n), until
// rowsLeft() is 0.
#pragma once

#include "engine/kit/Error.h"
#include "engine/kit/Picture.h"
#include "engine/kit/Shrink.h"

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

// A load's wish for a shrunk picture. A decoder that shrinks while it decodes
// sets done; otherwise the whole picture is shrunk after the decode.
struct ShrinkRequest {
    ShrinkTo to;
    bool done = false;
};

class RowSink {
public:
    // request may be null, and is left alone for pictures that must be
    // decoded whole first (say, ones that an orientation turns afterwards).
    RowSink(Picture& out, ShrinkRequest* request) : m_out(out), m_request(request) {}

    // Makes the picture: 24 bits, or 8 bits of gray (the palette stays the
    // gray ramp), with an alpha plane or not, at full size or shrunk. Rows
    // arrive top-down, or bottom-up. A picture too large for the memory cap
    // is refused as it would be whole, shrunk or not, so the files a load
    // takes never depend on the shrink.
    bool start(std::uint32_t width, std::uint32_t height, int bpp, bool withAlpha, bool bottomUp, Error& error);

    bool shrinking() const { return m_shrink != nullptr; }
    // Rows that may be filled before the next rowsDone; at least 1 while rows are left.
    std::uint32_t bandRows() const;
    std::uint32_t rowsLeft() const { return m_height - m_rowsDone; }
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

    Picture& m_out;
    ShrinkRequest* m_request;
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
    bool m_alphaAllOpaque = true, m_alphaAllZero = true;  // of the full-size rows seen
};

}  // namespace qelvar::kit
