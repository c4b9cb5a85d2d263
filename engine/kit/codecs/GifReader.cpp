// GIF, read here (the writer is GifWriter.cpp). giflib was the first choice,
// but its reader refuses minimum code sizes above 8 that valid files use (and
// other decoders read), and passes codes that point past its string table
// without complaint, turning corrupt data into garbage pictures.
//
// Decoding shows what a viewer shows before the first pause: images are drawn
// in order on the logical screen until one asks for a delay or erases itself
// when disposed, or the file is a looping animation (then its first image is
// its first frame). That is also how the tiled files GifWriter.cpp writes, one
// zero-delay image per tile, become one picture again.
//
// The file is read in blocks. A first image that is drawn alone and not
// interlaced hands the screen's rows on in order as its data decodes, so a
// picture of any height is never held whole when its rows are wanted as
// they come.
#include "engine/kit/rows/PackedPixels.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/InputReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace qelvar::kit {

namespace {

// GIF's own reads over the kit's byte reader: a false answer means the data
// ran out, which the reader remembers (ok() turns false).
bool readByte(InputReader& reader, std::uint8_t& v) {
    v = reader.u8();
    return reader.ok();
}
bool readWord(InputReader& reader, std::uint32_t& v) {
    v = reader.u16le();
    return reader.ok();
}
// The next data sub-block: false at the end of the data, length 0 at the
// block terminator.
bool readSubBlock(InputReader& reader, const std::uint8_t*& data, std::size_t& length) {
    std::uint8_t n = 0;
    if (!readByte(reader, n)) return false;
    length = n;
    data = reader.take(n);
    return data != nullptr;
}
bool skipSubBlocks(InputReader& reader) {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    do {
        if (!readSubBlock(reader, data, length)) return false;
    } while (length > 0);
    return true;
}

bool hasGifSignature(ByteInput& in) {
    std::uint8_t head[6];
    return in.read(0, head, sizeof head) == sizeof head &&
           (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

enum class LzwResult {
    Complete,   // every pixel asked for was decoded
    Short,      // the image's data ended (end code or last block) before its last pixel
    Corrupt,    // a code that the string table cannot yet hold
    Truncated,  // the file ended inside the image's data
};

// Decodes one image's LZW stream a line at a time. Codes are up to 12 bits,
// so with a minimum code size above 8 a pixel value can exceed any colour
// table: values are 16-bit here and out-of-table ones are handled when drawn.
class LzwDecoder {
public:
    using Pixel = std::uint16_t;

    // Call with the reader on the minimum code size byte.
    LzwResult start(InputReader& reader) {
        m_reader = &reader;
        m_bits = 0;
        m_bitCount = 0;
        m_block = nullptr;
        m_blockLength = m_blockPos = 0;
        m_blocksEnded = m_finished = false;
        m_stackTop = 0;
        std::uint8_t codeSize = 0;
        if (!readByte(reader, codeSize)) return LzwResult::Truncated;
        if (codeSize < 2 || codeSize > 11) return LzwResult::Corrupt;
        m_clear = 1u << codeSize;
        m_end = m_clear + 1;
        m_minWidth = codeSize + 1u;
        reset();
        return LzwResult::Complete;
    }

    LzwResult readLine(Pixel* line, std::uint32_t width) {
        std::uint32_t i = 0;
        while (i < width) {
            while (m_stackTop > 0 && i < width) line[i++] = m_stack[--m_stackTop];
            if (i == width) break;
            if (m_finished) return LzwResult::Short;
            unsigned code = 0;
            const LzwResult r = nextCode(code);
            if (r != LzwResult::Complete) return r;
            if (code == m_clear) {
                reset();
                continue;
            }
            if (code == m_end) {
                m_finished = true;
                return LzwResult::Short;
            }
            if (m_previous < 0) {
                // The first code after a clear must be a plain pixel.
                if (code >= m_clear) return LzwResult::Corrupt;
                line[i++] = Pixel(code);
                m_previous = int(code);
                continue;
            }
            if (code < m_next) {
                push(code);
            } else if (code == m_next && m_next < kTableSize) {
                // The string this very code defines: the previous string and its first pixel.
                const std::size_t slot = m_stackTop++;
                push(unsigned(m_previous));
                m_stack[slot] = m_stack[m_stackTop - 1];
            } else {
                return LzwResult::Corrupt;
            }
            if (m_next < kTableSize) {
                m_prefix[m_next] = std::uint16_t(m_previous);
                m_suffix[m_next] = m_stack[m_stackTop - 1];
                ++m_next;
                if (m_next == (1u << m_width) && m_width < 12) ++m_width;
            }
            m_previous = int(code);
        }
        return LzwResult::Complete;
    }

    // Reads the remaining data blocks so that the next record can be read.
    bool skipRest() { return m_blocksEnded || skipSubBlocks(*m_reader); }

private:
    static constexpr unsigned kTableSize = 4096;

    void reset() {
        m_next = m_end + 1;
        m_width = m_minWidth;
        m_previous = -1;
    }

    // Pushes the string of a defined code, last pixel first.
    void push(unsigned code) {
        while (code > m_end) {
            m_stack[m_stackTop++] = m_suffix[code];
            code = m_prefix[code];
        }
        m_stack[m_stackTop++] = Pixel(code);
    }

    LzwResult nextCode(unsigned& code) {
        while (m_bitCount < m_width) {
            if (m_blockPos == m_blockLength) {
                if (m_blocksEnded) {
                    m_finished = true;
                    return LzwResult::Short;
                }
                if (!readSubBlock(*m_reader, m_block, m_blockLength)) return LzwResult::Truncated;
                m_blockPos = 0;
                m_blocksEnded = m_blockLength == 0;
                continue;
            }
            m_bits |= std::uint32_t(m_block[m_blockPos++]) << m_bitCount;
            m_bitCount += 8;
        }
        code = m_bits & ((1u << m_width) - 1);
        m_bits >>= m_width;
        m_bitCount -= m_width;
        return LzwResult::Complete;
    }

    InputReader* m_reader = nullptr;
    unsigned m_clear = 0, m_end = 0, m_next = 0;
    unsigned m_minWidth = 0, m_width = 0;
    int m_previous = -1;
    std::uint32_t m_bits = 0;
    unsigned m_bitCount = 0;
    const std::uint8_t* m_block = nullptr;
    std::size_t m_blockLength = 0, m_blockPos = 0;
    bool m_blocksEnded = false;
    bool m_finished = false;
    // Entries are always defined before they are read, so the tables are
    // never cleared, not even between images.
    std::array<std::uint16_t, kTableSize> m_prefix;
    std::array<Pixel, kTableSize> m_suffix;
    std::array<Pixel, kTableSize + 1> m_stack;
    std::size_t m_stackTop = 0;
};

// What a graphic control extension says about the image that follows it.
struct ImageControl {
    int transparent = -1;
    int delay = 0;
    int disposal = 0;
};

// A colour table as the file stores it: 2^n entries of R, G, B; none when
// count is 0. Kept, as the reader's window moves on.
struct FileTable {
    std::array<std::uint8_t, 3 * 256> rgb{};
    unsigned count = 0;
};

bool readTable(InputReader& reader, std::uint8_t flags, FileTable& table) {
    table.count = 0;
    if (!(flags & 0x80)) return true;
    const unsigned count = 2u << (flags & 7);
    const std::uint8_t* rgb = reader.take(3 * std::size_t(count));
    if (!rgb) return false;
    std::memcpy(table.rgb.data(), rgb, 3 * std::size_t(count));
    table.count = count;
    return true;
}

struct ImageDescriptor {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    FileTable table;  // the local table, if any
};

// The colours one image's indices stand for.
struct ColourTable {
    std::vector<Rgba> entries;  // as in the file; empty when the file has no table
    std::array<Rgba, 256> lookup{};

    explicit ColourTable(const FileTable& table) {
        for (unsigned i = 0; i < table.count; ++i)
            entries.push_back({table.rgb[3 * i], table.rgb[3 * i + 1], table.rgb[3 * i + 2], 255});
        // Without a table the indices are gray levels; indices past a short
        // table show as black, as browsers show them.
        for (unsigned i = 0; i < 256; ++i) {
            const auto v = std::uint8_t(i);
            lookup[i] = entries.empty() ? Rgba{v, v, v, 255} : i < entries.size() ? entries[i] : Rgba{0, 0, 0, 255};
        }
    }
};

int depthForColours(std::size_t count) { return count == 0 ? 8 : count <= 2 ? 1 : count <= 16 ? 4 : 8; }

// What the logical screen descriptor says.
struct LogicalScreen {
    std::uint32_t width = 0, height = 0;
    unsigned background = 0;
    FileTable table;  // the global table, if any
};

// The picture as it is being drawn. It starts as a palette picture with the
// first image's colours and becomes 24-bit when a later image brings others.
// A first image that is not interlaced is drawn a screen row at a time
// through a RowSink, so its rows can go on as they are made; every other
// image is drawn onto the whole picture.
class Canvas {
public:
    enum class Outcome { Continue, Stop, Fail };

    Canvas(const LogicalScreen& screen, Picture& out) : m_screen(screen), m_out(out) {}

    bool started() const { return m_started; }
    // The rows went on to a stream: the picture holds none of them.
    bool streamed() const { return m_sink && m_sink->streaming(); }

    // Draws the image whose descriptor has just been read; the reader is on its
    // LZW data and is left after it when the image ends cleanly. request, for
    // a first image drawn alone, is where its rows may go as they are made.
    Outcome drawImage(const ImageDescriptor& image, const ImageControl& control, InputReader& reader,
                      ShrinkRequest* request, Error& error) {
        const ColourTable colours(image.table.count ? image.table : m_screen.table);
        const bool first = !m_started;
        if (first && !begin(image, colours, control, request, error)) return Outcome::Fail;
        if (!first && !m_rgb && colours.entries != m_palette) {
            if (!m_out.increaseBpp(24)) return Outcome::Stop;
            m_rgb = true;
        }

        LzwResult result = m_lzw.start(reader);
        m_line.resize(image.width);
        std::uint32_t lineIndex = 0;
        if (first && !image.interlaced) {
            result = drawRows(image, control.transparent, colours, result, lineIndex);
            // A stream that wanted no more rows has what it asked for.
            if (m_rowsMade < m_height && streamed()) return Outcome::Stop;
        } else {
            result = drawLines(image, control.transparent, colours, result, lineIndex);
        }
        if (result == LzwResult::Complete && !m_lzw.skipRest()) result = LzwResult::Truncated;

        // Any image drawn over the others that breaks off leaves a picture
        // that is neither: it fails as a first image does.
        if (result == LzwResult::Corrupt || result == LzwResult::Truncated) {
            if (result == LzwResult::Corrupt)
                error.set(ErrorCode::Corrupt, "GIF: corrupt image data");
            else
                error.set(ErrorCode::Truncated, "GIF: unexpected end of data");
            return Outcome::Fail;
        }
        // Streamed rows had their alpha plane from the start and are hidden already.
        if (first && result == LzwResult::Short && !streamed() && !hideLinesFrom(lineIndex, image)) {
            error.set(ErrorCode::OutOfMemory, "Out of memory");
            return Outcome::Fail;
        }
        // Only whole, cleanly ended images let drawing go on to the next one.
        return result == LzwResult::Complete ? Outcome::Continue : Outcome::Stop;
    }

    // A fully opaque alpha plane carries nothing; a GIF's transparent
    // pixels are never padding.
    void dropOpaqueAlpha() { settleAlpha(m_out, false); }

private:
    static std::uint32_t rowOfLine(std::uint32_t line, std::uint32_t height, bool interlaced) {
        if (!interlaced) return line;
        // Passes start at rows 0, 4, 2, 1 and step 8, 8, 4, 2.
        static constexpr std::uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            const std::uint32_t rows = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
            if (line < rows) return start[pass] + line * step[pass];
            line -= rows;
        }
        return height;  // past the last line
    }

    bool begin(const ImageDescriptor& image, const ColourTable& colours, const ImageControl& control,
               ShrinkRequest* request, Error& error) {
        // Like browsers, widen the screen to hold a first image that does not
        // fit: writers that leave the screen size zero or too small are common.
        const std::uint32_t w = std::max(m_screen.width, image.left + image.width);
        const std::uint32_t h = std::max(m_screen.height, image.top + image.height);
        if (w == 0 || h == 0) {
            return error.set(ErrorCode::Corrupt, "GIF: empty picture");
        }
        const bool covers = image.left == 0 && image.top == 0 && image.width == w && image.height == h;
        // Rows that go on as they are made cannot gain an alpha plane later,
        // when the image ends early: they carry one from the start, which is
        // dropped if every pixel turns out opaque, as it is for a whole picture.
        const bool withAlpha = !covers || control.transparent >= 0 || (request && request->stream);
        // Indices are no colours to average: a shrink waits for the whole picture.
        m_sink.emplace(m_out, request, false);
        if (!m_sink->start(w, h, depthForColours(colours.entries.size()), withAlpha, false, error)) return false;
        m_height = h;
        m_out.setResolution(0, 0);
        m_palette = colours.entries;
        if (!m_palette.empty()) m_out.setPalette(m_palette);
        // Values past a short table show black: the picture's first padding
        // entry (black) when it has one, else the darkest colour of the table.
        if (m_palette.size() < (std::size_t(1) << m_out.bpp())) {
            m_black = std::uint8_t(m_palette.size());
        } else {
            const auto darkness = [](const Rgba& c) { return c.r + c.g + c.b; };
            m_black =
                std::uint8_t(std::min_element(m_palette.begin(), m_palette.end(),
                                              [&](const Rgba& a, const Rgba& b) { return darkness(a) < darkness(b); }) -
                             m_palette.begin());
        }
        // Uncovered screen shows the background colour, fully transparent.
        const unsigned background =
            !image.table.count && m_screen.background < m_palette.size() ? m_screen.background : 0;
        const int bpp = m_out.bpp();
        m_fill = std::uint8_t(bpp == 8 ? background : bpp == 4 ? background * 0x11 : (background ? 0xFF : 0x00));
        // Rows drawn one at a time are filled as they are made.
        if (image.interlaced) {
            for (std::uint32_t y = 0; y < h; ++y) std::memset(m_out.row(y), m_fill, m_out.stride());
            if (withAlpha)
                for (std::uint32_t y = 0; y < h; ++y) std::memset(m_out.alphaRow(y), 0, w);
        }
        m_started = true;
        return true;
    }

    // The first image, not interlaced: every row of the screen in order,
    // the background first and the image's line over it, handed to the sink
    // a band at a time.
    LzwResult drawRows(const ImageDescriptor& image, int transparent, const ColourTable& colours, LzwResult result,
                       std::uint32_t& lineIndex) {
        RowSink& sink = *m_sink;
        m_rowsMade = 0;
        while (sink.rowsLeft() > 0) {
            const std::uint32_t band = sink.bandRows();
            for (std::uint32_t i = 0; i < band; ++i, ++m_rowsMade) {
                std::uint8_t* row = sink.row(i);
                std::uint8_t* alpha = sink.alphaRow(i);
                std::memset(row, m_fill, m_out.stride());
                if (alpha) std::memset(alpha, 0, m_out.width());
                const std::uint32_t y = m_rowsMade;
                if (y < image.top || y - image.top >= image.height || result != LzwResult::Complete) continue;
                result = m_lzw.readLine(m_line.data(), image.width);
                if (result == LzwResult::Complete) {
                    drawLine(m_line.data(), row, alpha, image.left, image.width, transparent, colours);
                    ++lineIndex;
                } else if (result != LzwResult::Short) {
                    return result;
                }
            }
            sink.rowsDone(band);
        }
        return result;
    }

    // An image onto the whole picture, its lines in the order the file has them.
    LzwResult drawLines(const ImageDescriptor& image, int transparent, const ColourTable& colours, LzwResult result,
                        std::uint32_t& lineIndex) {
        const std::uint32_t visibleColumns =
            image.left < m_out.width() ? std::min(image.width, m_out.width() - image.left) : 0;
        // Decoding stops once every row on the screen is drawn: rows below it
        // could take far more decoding than their data's size suggests. The
        // first image always lies wholly on the screen, so all of its data is
        // checked.
        std::uint32_t rowsLeft =
            visibleColumns > 0 && image.top < m_out.height() ? std::min(image.height, m_out.height() - image.top) : 0;
        while (result == LzwResult::Complete && rowsLeft > 0) {
            result = m_lzw.readLine(m_line.data(), image.width);
            if (result != LzwResult::Complete) break;
            const std::uint32_t y = image.top + rowOfLine(lineIndex, image.height, image.interlaced);
            if (y < m_out.height()) {
                drawLine(m_line.data(), m_out.row(y), m_out.alphaRow(y), image.left, visibleColumns, transparent,
                         colours);
                --rowsLeft;
            }
            ++lineIndex;
        }
        return result;
    }

    void drawLine(const LzwDecoder::Pixel* line, std::uint8_t* row, std::uint8_t* alpha, std::uint32_t left,
                  std::uint32_t count, int transparent, const ColourTable& colours) {
        const int bpp = m_out.bpp();
        const std::size_t known = m_palette.empty() ? 256 : m_palette.size();
        if (transparent < 0 && !m_rgb && bpp == 8) {
            // The usual line: every pixel drawn, a byte each.
            for (std::uint32_t i = 0; i < count; ++i) row[left + i] = std::uint8_t(line[i] < known ? line[i] : m_black);
            if (alpha) std::memset(alpha + left, 255, count);
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned value = line[i];
            if (int(value) == transparent) continue;
            const std::uint32_t x = left + i;
            if (m_rgb) {
                const Rgba& c = value < 256 ? colours.lookup[value] : kBlack;
                row[3 * x] = c.r;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.b;
            } else {
                setIndex(row, x, bpp, value < known ? value : m_black);
            }
            if (alpha) alpha[x] = 255;
        }
    }

    // The first image ended early: the lines it never delivered stay see-through.
    bool hideLinesFrom(std::uint32_t lineIndex, const ImageDescriptor& image) {
        if (!m_out.enableAlpha()) return false;
        const std::uint32_t count = std::min(image.width, m_out.width() - image.left);
        for (; lineIndex < image.height; ++lineIndex) {
            const std::uint32_t y = image.top + rowOfLine(lineIndex, image.height, image.interlaced);
            if (y < m_out.height()) std::memset(m_out.alphaRow(y) + image.left, 0, count);
        }
        return true;
    }

    static constexpr Rgba kBlack{0, 0, 0, 255};

    const LogicalScreen& m_screen;
    Picture& m_out;
    std::optional<RowSink> m_sink;
    std::uint32_t m_height = 0;    // the screen's
    std::uint32_t m_rowsMade = 0;  // rows of the screen handed to the sink
    bool m_started = false;
    bool m_rgb = false;
    std::vector<Rgba> m_palette;
    std::uint8_t m_black = 0;
    std::uint8_t m_fill = 0;  // a byte of background pixels
    LzwDecoder m_lzw;
    std::vector<LzwDecoder::Pixel> m_line;
};

// Reads one extension after its introducer; notes the graphic control and looping ones.
bool readExtension(InputReader& reader, ImageControl& control, bool& looping) {
    std::uint8_t label = 0;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!readByte(reader, label) || !readSubBlock(reader, data, length)) return false;
    if (label == 0xF9 && length >= 4) {
        control.disposal = (data[0] >> 2) & 7;
        control.delay = data[1] | (data[2] << 8);
        control.transparent = (data[0] & 1) ? data[3] : -1;
    }
    if (label == 0xFF && length == 11 &&
        (std::memcmp(data, "NETSCAPE2.0", 11) == 0 || std::memcmp(data, "ANIMEXTS1.0", 11) == 0))
        looping = true;
    return length == 0 || skipSubBlocks(reader);
}

bool readImageDescriptor(InputReader& reader, ImageDescriptor& image) {
    std::uint8_t flags = 0;
    if (!readWord(reader, image.left) || !readWord(reader, image.top) || !readWord(reader, image.width) ||
        !readWord(reader, image.height) || !readByte(reader, flags))
        return false;
    image.interlaced = (flags & 0x40) != 0;
    return readTable(reader, flags, image.table);
}

// Whether the first image, whose data starts at dataAt, is the only one
// drawn: a later image is drawn over it unless this one stops the drawing or
// no image follows. Only the records are read, none of the data decoded. (A
// first image that ends early stops the drawing too; such a file is held
// whole, to the same picture.)
bool drawnAlone(ByteInput& in, std::uint64_t dataAt, const ImageControl& control, bool looping) {
    if (looping || control.delay > 0 || control.disposal >= 2) return true;
    InputReader reader(in, dataAt);
    std::uint8_t codeSize = 0;
    if (!readByte(reader, codeSize) || !skipSubBlocks(reader)) return true;
    for (;;) {
        std::uint8_t introducer = 0;
        if (!readByte(reader, introducer) || introducer == 0x3B) return true;
        ImageControl ignored;
        bool alsoIgnored = false;
        if (introducer == 0x21 && readExtension(reader, ignored, alsoIgnored)) continue;
        ImageDescriptor next;
        return introducer != 0x2C || !readImageDescriptor(reader, next);
    }
}

}  // namespace

bool decodeGif(ByteSpan in, Picture& out, ShrinkRequest* request, Error& error) {
    MemoryInput input(in.data, in.size);
    return decodeGifInput(input, out, request, error);
}

bool decodeGifInput(ByteInput& in, Picture& out, ShrinkRequest* request, Error& error) {
    if (!hasGifSignature(in)) {
        return error.set(ErrorCode::NotThisFormat, "Not a GIF file");
    }
    InputReader reader(in, 6);
    LogicalScreen screen;
    std::uint8_t flags = 0, background = 0, aspect = 0;
    if (!readWord(reader, screen.width) || !readWord(reader, screen.height) || !readByte(reader, flags) ||
        !readByte(reader, background) || !readByte(reader, aspect) || !readTable(reader, flags, screen.table)) {
        return error.set(ErrorCode::Truncated, "GIF: unexpected end of data");
    }
    screen.background = background;
    auto canvas = std::make_unique<Canvas>(screen, out);
    ImageControl control;
    bool looping = false;
    bool failed = false;
    for (;;) {
        // Once something is drawn, a damaged record only ends the drawing.
        std::uint8_t introducer = 0;
        if (!readByte(reader, introducer) || introducer == 0x3B) break;
        if (introducer == 0x21 && readExtension(reader, control, looping)) continue;
        ImageDescriptor image;
        if (introducer != 0x2C || !readImageDescriptor(reader, image)) break;
        // Rows may go on as they are made only from a first image drawn
        // alone, row after row; the file is looked through first for an
        // image drawn over it only when a stream asks for the rows.
        const bool rowsFlow = !canvas->started() && request && request->stream && !image.interlaced &&
                              drawnAlone(in, reader.pos(), control, looping);
        const Canvas::Outcome outcome = canvas->drawImage(image, control, reader, rowsFlow ? request : nullptr, error);
        failed = outcome == Canvas::Outcome::Fail;
        if (outcome != Canvas::Outcome::Continue || canvas->streamed() || looping || control.delay > 0 ||
            control.disposal >= 2)
            break;
        control = ImageControl{};
    }
    if (failed || !canvas->started()) {
        out.destroy();
        if (failed) return false;
        if (!reader.ok()) return error.set(ErrorCode::Truncated, "GIF: unexpected end of data");
        return error.set(ErrorCode::Corrupt, "GIF: no image");
    }
    // A stream has seen every row and settles the alpha plane itself.
    if (!canvas->streamed()) canvas->dropOpaqueAlpha();
    return true;
}

}  // namespace qelvar::kit
