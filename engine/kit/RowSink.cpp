#include "engine/kit/RowSink.h"

#include "engine/kit/codecs/DecoderOutput.h"

#include <algorithm>
#include <new>

namespace qelvar::kit {

namespace {

// Sixteen rows: as many as libjpeg hands out at once, and for a photo's width
// still well inside the second-level cache.
constexpr std::uint32_t kBandRows = 16;

}  // namespace

bool RowSink::start(std::uint32_t width, std::uint32_t height, int bpp, bool withAlpha, bool bottomUp, Error& error) {
    m_height = height;
    m_rowsDone = 0;
    m_bottomUp = bottomUp;
    ShrinkSize size{width, height};
    if (m_request && m_request->to && width != 0 && height != 0 && (bpp == 24 || bpp == 8)) {
        if (!Picture::fitsMemoryCap(width, height, bpp) || (withAlpha && !Picture::fitsMemoryCap(width, height, 8)))
            return error.set(ErrorCode::OverMemoryCap, kMaxMemoryError);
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

    // Decoders call this between their library's calls, where no exception
    // may pass: memory refused here is an answer.
    try {
        const int channels = bpp / 8;
        m_width = width;
        m_rowBytes = std::size_t(width) * channels;
        m_band = std::make_unique_for_overwrite<std::uint8_t[]>(m_rowBytes * kBandRows);
        if (withAlpha) m_alphaBand = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(width) * kBandRows);
        m_shrink =
            std::make_unique<BoxShrink>(width, height, size.width, size.height, channels, m_out.row(0), m_out.stride());
        if (withAlpha)
            m_alphaShrink = std::make_unique<BoxShrink>(width, height, size.width, size.height, 1, m_out.alphaRow(0),
                                                        std::size_t(size.width));
    } catch (const std::bad_alloc&) {
        m_out.destroy();
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    return true;
}

std::uint32_t RowSink::bandRows() const { return m_shrink ? std::min(kBandRows, rowsLeft()) : rowsLeft(); }

std::uint8_t* RowSink::row(std::uint32_t i) {
    return m_shrink ? m_band.get() + i * m_rowBytes : m_out.row(pictureRow(i));
}

std::uint8_t* RowSink::alphaRow(std::uint32_t i) {
    if (!m_out.hasAlpha()) return nullptr;
    return m_shrink ? m_alphaBand.get() + std::size_t(i) * m_width : m_out.alphaRow(pictureRow(i));
}

void RowSink::rowsDone(std::uint32_t n) {
    if (m_shrink)
        for (std::uint32_t i = 0; i < n; ++i) {
            m_shrink->add(pictureRow(i), row(i));
            if (m_alphaShrink) {
                const std::uint8_t* a = alphaRow(i);
                m_alphaShrink->add(pictureRow(i), a);
                if (m_alphaAllOpaque || m_alphaAllZero)
                    for (std::uint32_t x = 0; x < m_width; ++x) {
                        m_alphaAllOpaque = m_alphaAllOpaque && a[x] == 255;
                        m_alphaAllZero = m_alphaAllZero && a[x] == 0;
                    }
            }
        }
    m_rowsDone += n;
}

void RowSink::settleAlpha(bool allZeroMeansOpaque) {
    if (!m_shrink) {
        kit::settleAlpha(m_out, allZeroMeansOpaque);
    } else if (m_alphaShrink && (m_alphaAllOpaque || (m_alphaAllZero && allZeroMeansOpaque))) {
        m_out.removeAlpha();
    }
}

}  // namespace qelvar::kit
