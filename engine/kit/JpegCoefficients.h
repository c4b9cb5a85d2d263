// A JPEG picture held as its DCT coefficients, from which pieces are written
// without decoding or encoding a pixel: every piece keeps the source's
// quantisation tables, sampling and coding, and decodes to exactly the
// source's pixels (upsampled chroma aside, which a decoder may blend across
// a piece's edge).
//
// The entropy-coded data is read once, by read(); writePiece() then only
// codes the blocks of one box, so a picture's pieces cost one read and one
// write of its coefficients in all.
//
// Threads: read() on one thread; after it, writePiece() may run on any
// number of threads at once, as it only reads what read() kept.
#pragma once

#include "engine/kit/rows/ByteInput.h"
#include "engine/kit/Error.h"
#include "engine/kit/Picture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelvar::kit {

// The sides of a JPEG picture as it is shown (after its EXIF orientation),
// and the grid its lossless cuts must keep to: the iMCU, 8 or 16 pixels
// (up to 32 for unusual samplings) each way.
struct JpegGrid {
    std::uint32_t width = 0, height = 0;
    std::uint32_t stepX = 8, stepY = 8;
};

// The grid of a JPEG file when its pieces can be cut losslessly; nothing for
// other data, and for a picture whose orientation would move a partial iMCU
// from its right or bottom edge (`why` then says so, when given). Reads the
// header only.
std::optional<JpegGrid> losslessJpegGrid(ByteInput& in, std::string* why = nullptr);
std::optional<JpegGrid> losslessJpegGrid(const std::uint8_t* data, std::size_t size, std::string* why = nullptr);

class JpegCoefficients {
public:
    JpegCoefficients();
    ~JpegCoefficients();
    JpegCoefficients(const JpegCoefficients&) = delete;
    JpegCoefficients& operator=(const JpegCoefficients&) = delete;

    // Reads the coefficients of a JPEG file and turns them upright as its
    // EXIF orientation says. Refused with NotThisFormat for other data, with
    // Unsupported when the picture cannot be cut losslessly (the reason
    // says why: its orientation, or coefficients too many to hold), and as
    // the decoder refuses damaged files. The input is read in blocks and not
    // needed afterwards. The picture's pixels are never held, so a picture
    // too large to decode whole may still be cut.
    bool read(ByteInput& in, Error& error);
    bool read(const std::uint8_t* data, std::size_t size, Error& error);

    // Valid after read().
    const JpegGrid& grid() const { return m_grid; }

    // The source's EXIF block (bare TIFF) and XMP packet; empty without.
    const std::vector<std::uint8_t>& exif() const;
    const std::vector<std::uint8_t>& xmp() const;

    // Writes the box as a JPEG file of its own into `out`, with the EXIF
    // block and XMP packet given (a view's exif and xmp; null for none).
    // Its left and top must lie on the grid and its right and bottom on the
    // grid or the picture's edge; anything else is refused.
    bool writePiece(const Box& box, std::vector<std::uint8_t>& out, Error& error,
                    const PictureView* metadata = nullptr) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    JpegGrid m_grid;
};

}  // namespace qelvar::kit
