#include "engine/kit/rows/RowSink.h"

#include "engine/kit/codecs/DecoderOutput.h"

#include <algorithm>
#include <new>

namespace qelvar::kit {

namespace {

// Sixteen rows: as many as libjpeg hands out at once, and for a photo's width
// still well inside the second-level cache.
constexpr std::uint32_t kBandRows = 16;

}  // namespace

bool RowSink::start(std::uint32_t width, std::uint32_t height, int bpp, bool withAlpha, bool bottomUp, Error& error,
                    bool alphaZeroIsPadding) {
    m_height = height;
    m_rowsDone = 0;
    m_bottomUp = bottomUp;
    m_stopped = false;
    const bool shrinkable = m_mayShrink && (bpp == 24 || bpp == 8);
    if (m_request && m_request->stream && width != 0 && height != 0) {
        // A stream takes the picture as the load would give it; a shrink that
        // must wait for the whole picture (or that it refuses) keeps it whole.
        ShrinkSize size{width, height};
        bool streamable = true;
        if (m_request->to) {
            const ShrinkSize wanted = m_request->to(width, height);
            const bool valid =
                wanted.width >= 1 && wanted.height >= 1 && wanted.width <= width && wanted.height <= height;
            if (!(wanted == size)) {
                streamable = shrinkable && valid;
                size = wanted;
            }
        }
        const RowStream::Answer answer = streamable
                                             ? m_request->stream->begin({size.width, size.height, bpp, withAlpha,
                                                                         alphaZeroIsPadding, bottomUp, width, height})
                                             : RowStream::Answer::Hold;
        if (answer != RowStream::Answer::Hold) {
            m_stopped = answer == RowStream::Answer::Stop;
            return startStream(width, height, size, bpp, withAlpha, error);
        }
    }
    ShrinkSize size{width, height};
    if (m_request && m_request->to && width != 0 && height != 0 && shrinkable) {
        if (!Picture::fitsMemoryCap(width, height, bpp) || (withAlpha && !Picture::fitsMemoryCap(width, height, 8)))
            return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(width, height, bpp + (withAlpha ? 8 : 0)));
        const ShrinkSize wanted = m_request->to(width, height);
        // A size the shrink refuses is left to it, after a whole decode, to say so.
        if (wanted.width >= 1 && wanted.height >= 1 && wanted.width <= width && wanted.height <= height) {
            size = wanted;
            m_request->done = true;
        }
    }
    if (!m_out.create(size.width, size.height, bpp, withAlpha)) {
        error = m_out.error();
        return false;
    }
    if (size == ShrinkSize{width, height}) return true;
    return startShrink(width, height, size, bpp, withAlpha, m_out.row(0), m_out.stride(), m_out.alphaRow(0),
                       std::size_t(size.width), error);
}

bool RowSink::startStream(std::uint32_t width, std::uint32_t height, ShrinkSize size, int bpp, bool withAlpha,
                          Error& error) {
    m_stream = m_request->stream;
    m_request->streamed = true;
    m_request->done = true;
    if (size == ShrinkSize{width, height}) {
        if (m_out.create(width, std::min(kBandRows, height), bpp, withAlpha)) return true;
        error = m_out.error();
        return false;
    }
    // Each shrunk row is made in the picture's one row, and handed on.
    if (!m_out.create(size.width, 1, bpp, withAlpha)) {
        error = m_out.error();
        return false;
    }
    return startShrink(width, height, size, bpp, withAlpha, m_out.row(0), 0, m_out.alphaRow(0), 0, error);
}

bool RowSink::startShrink(std::uint32_t width, std::uint32_t height, ShrinkSize size, int bpp, bool withAlpha,
                          std::uint8_t* dst, std::size_t dstStride, std::uint8_t* alphaDst, std::size_t alphaStride,
                          Error& error) {
    // Decoders call this between their library's calls, where no exception
    // may pass: memory refused here is an answer.
    try {
        const int channels = bpp / 8;
        m_width = width;
        m_rowBytes = std::size_t(width) * channels;
        m_band = std::make_unique_for_overwrite<std::uint8_t[]>(m_rowBytes * kBandRows);
        if (withAlpha) m_alphaBand = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(width) * kBandRows);
        m_shrink = std::make_unique<BoxShrink>(width, height, size.width, size.height, channels, dst, dstStride);
        if (withAlpha)
            m_alphaShrink =
                std::make_unique<BoxShrink>(width, height, size.width, size.height, 1, alphaDst, alphaStride);
    } catch (const std::bad_alloc&) {
        m_out.destroy();
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    return true;
}

std::uint32_t RowSink::bandRows() const {
    if (m_shrink) return std::min(kBandRows, rowsLeft());
    return m_stream ? std::min(m_out.height(), rowsLeft()) : rowsLeft();
}

std::uint8_t* RowSink::row(std::uint32_t i) {
    if (m_shrink) return m_band.get() + i * m_rowBytes;
    return m_out.row(m_stream ? i : pictureRow(i));
}

std::uint8_t* RowSink::alphaRow(std::uint32_t i) {
    if (!m_out.hasAlpha()) return nullptr;
    if (m_shrink) return m_alphaBand.get() + std::size_t(i) * m_width;
    return m_out.alphaRow(m_stream ? i : pictureRow(i));
}

// Streamed rows carry the file's EXIF and XMP as well, as the stream has no
// picture to take them from.
PictureView RowSink::streamedView(const PictureView& view) const {
    PictureView with = view;
    if (const auto* exif = m_out.exif()) {
        with.exif = exif->data();
        with.exifSize = exif->size();
    }
    if (const auto* xmp = m_out.xmp()) {
        with.xmp = xmp->data();
        with.xmpSize = xmp->size();
    }
    return with;
}

void RowSink::streamRows(std::uint32_t n) {
    for (std::uint32_t i = 0; i < n && !m_stopped; ++i) {
        const std::uint32_t y = pictureRow(i);
        if (!m_shrink) {
            m_stopped = !m_stream->row(y, streamedView(m_out.view(Box{0, i, m_out.width(), i + 1})));
            continue;
        }
        const std::int64_t done = m_shrink->add(y, row(i));
        if (m_alphaShrink) m_alphaShrink->add(y, alphaRow(i));
        if (done >= 0) m_stopped = !m_stream->row(std::uint32_t(done), streamedView(m_out.view()));
    }
}

void RowSink::rowsDone(std::uint32_t n) {
    if (m_stopped) return;
    if (m_stream) {
        streamRows(n);
        m_rowsDone += n;
        return;
    }
    if (m_shrink)
        for (std::uint32_t i = 0; i < n; ++i) {
            m_shrink->add(pictureRow(i), row(i));
            if (m_alphaShrink) {
                const std::uint8_t* a = alphaRow(i);
                m_alphaShrink->add(pictureRow(i), a);
                m_alpha.note(a, m_width);
            }
        }
    m_rowsDone += n;
}

void RowSink::settleAlpha(bool allZeroMeansOpaque) {
    if (m_stream) return;  // the stream has seen every row and settles it itself
    if (!m_shrink) {
        kit::settleAlpha(m_out, allZeroMeansOpaque);
    } else if (m_alphaShrink && m_alpha.drops(allZeroMeansOpaque)) {
        m_out.removeAlpha();
    }
}

}  // namespace qelvar::kit
