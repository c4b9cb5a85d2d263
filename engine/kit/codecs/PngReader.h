// Reading a PNG file: its chunks first, then the pixel data inflated in one
// piece and handed out row by row in the picture's layout. Palettes stay
// palettes (2-bit indices widened to 8 bits, the nearest depth the kit
// holds), gray becomes 8-bit gray and colour 24-bit; 16-bit samples keep
// their high byte. Alpha, a tRNS colour and palette transparency all end up
// in the alpha plane.
#pragma once

#include "engine/kit/Picture.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/PngChunks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qelvar::kit::png {

class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // Reads every chunk up to IEND, checking each one, and the picture's
    // size against the memory cap; the pixel data stays compressed. False
    // with the reason in error.
    // The file is read in blocks as it is needed, and must outlive the reader.
    bool open(ByteInput& in, Error& error);

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    int bpp() const { return m_bpp; }  // of the picture's rows: 1, 4, 8 or 24
    bool hasAlpha() const { return m_alpha; }
    bool interlaced() const { return m_interlaced; }
    bool hasPalette() const;
    int orientation() const { return m_orientation; }
    // Palette, profile, resolution, metadata: everything but the pixels.
    void describe(Picture& picture) const;

    // Inflates the pixel data in one piece. The picture's size must already
    // have passed the memory cap.
    bool inflate(Error& error);
    // Or, for a picture that is not interlaced, readies the rows to be
    // inflated one at a time as readRow takes them: only two rows are held.
    bool inflateByRows();
    // Unfilters the next row of a picture that is not interlaced (rows come
    // in order, 0 first) and stores it in the picture's layout.
    bool readRow(std::uint8_t* pixels, std::uint8_t* alpha, Error& error);
    // Every row of an interlaced picture, pass by pass.
    bool readInterlaced(Picture& out, Error& error);
    // After the rows: a fault that open() met after the pixel data began.
    bool finish(Error& error) const;

private:
    struct Sweep;
    bool readChunks(Error& error);
    bool unfilter(std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes, Error& error) const;
    bool shortOfData(Error& error) const;
    bool inflateRow(Error& error);
    void convert(const std::uint8_t* src, const Sweep& sweep, std::uint8_t* pixels, std::uint8_t* alpha) const;
    std::size_t fileRowBytes(std::uint32_t columns) const;

    std::uint32_t m_width = 0, m_height = 0;
    int m_depth = 0, m_colourType = 0;
    bool m_interlaced = false;
    int m_bpp = 24;
    bool m_alpha = false;
    Rgba m_palette[256];
    std::size_t m_paletteSize = 0;
    std::uint8_t m_paletteAlpha[256];
    bool m_hasTrns = false;
    std::uint16_t m_trnsKey[3] = {};  // a tRNS gray value or colour, masked to the depth
    std::vector<std::uint8_t> m_iccBytes;
    std::uint32_t m_xDpi = 0, m_yDpi = 0;
    int m_orientation = 1;
    ByteInput* m_in = nullptr;
    std::vector<DataPart> m_idat;
    std::vector<std::uint8_t> m_exif, m_xmp;
    std::size_t m_idatBytes = 0;
    bool m_idatEnded = false;  // a chunk other than IDAT followed them
    Error m_lateError;

    std::vector<std::size_t> m_rowSizes;     // of the inflated rows, filter bytes included
    std::unique_ptr<std::uint8_t[]> m_rows;  // the inflated, filtered rows
    std::size_t m_rowsBytes = 0;
    std::uint32_t m_nextRow = 0;
    // Inflating by rows: the stream, the row before and the row being read,
    // each led by its filter byte.
    std::unique_ptr<RowInflater> m_inflater;
    std::vector<std::uint8_t> m_rowPair;
    bool m_streamEnded = false;
};

}  // namespace qelvar::kit::png
