/*
 * Turns a streamed picture's rows into the rows of one page box. Each row is converted to 24 bits
 * and offset to the page's left edge. When the page's target size differs from its box, the row
 * also goes through a box shrink, with a separate one for alpha, and finished rows are handed on
 * as they come.
 */
#include "engine/cut/PageCrop.h"

namespace qelvar {

PageCrop::PageCrop(const kit::RowStream::Layout& source, const kit::Box& page, kit::ShrinkSize size)
    : m_source(source), m_page(page), m_size(size), m_rgb(std::size_t(source.width) * 3) {
    const std::uint32_t width = page.right - page.left, height = page.bottom - page.top;
    // At the same size no shrinkers are made, and take hands the cropped row on directly.
    if (size == kit::ShrinkSize{width, height}) return;
    m_out.resize(std::size_t(size.width) * 3);
    // Every shrunk row is made in the same one row, and handed on at once.
    m_shrink = std::make_unique<kit::BoxShrink>(width, height, size.width, size.height, 3, m_out.data(), 0);
    if (!source.withAlpha) return;
    m_outAlpha.resize(size.width);
    m_alphaShrink = std::make_unique<kit::BoxShrink>(width, height, size.width, size.height, 1, m_outAlpha.data(), 0);
}

kit::RowStream::Layout PageCrop::layout() const {
    kit::RowStream::Layout layout = m_source;
    layout.width = m_size.width;
    layout.height = m_size.height;
    layout.sourceWidth = m_page.right - m_page.left;
    layout.sourceHeight = m_page.bottom - m_page.top;
    layout.bpp = 24;
    return layout;
}

bool PageCrop::take(std::uint32_t y, const kit::PictureView& row, kit::RowStream& into) {
    // Rows outside the page are skipped, but they are no reason to stop, so the answer is true.
    if (y < m_page.top || y >= m_page.bottom) return true;
    row.rowAs24(0, m_rgb.data());
    const std::uint8_t* rgb = m_rgb.data() + 3 * std::size_t(m_page.left);
    const std::uint8_t* alpha = row.alphaRow(0) ? row.alphaRow(0) + m_page.left : nullptr;
    kit::PictureView out = row;  // the picture's settings
    out.width = m_size.width;
    out.height = 1;
    out.bpp = 24;
    out.firstBit = 0;
    out.palette = nullptr;
    out.paletteSize = 0;
    out.stride = std::size_t(m_size.width) * 3;
    out.alphaStride = m_size.width;
    const std::uint32_t at = y - m_page.top;
    if (!m_shrink) {
        out.pixels = rgb;
        out.alpha = alpha;
        return into.row(at, out);
    }
    // A negative answer means the shrunk row still waits for more source rows. Otherwise it is the
    // index of the shrunk row now held in m_out.
    const std::int64_t done = m_shrink->add(at, rgb);
    if (m_alphaShrink && alpha) m_alphaShrink->add(at, alpha);
    if (done < 0) return true;
    out.pixels = m_out.data();
    out.alpha = alpha ? m_outAlpha.data() : nullptr;
    return into.row(std::uint32_t(done), out);
}

}  // namespace qelvar
