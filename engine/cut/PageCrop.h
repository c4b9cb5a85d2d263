// The rows of one page of a streamed picture: cut out of the picture's rows
// and shrunk as the run shrinks the page (the box shrink a load would use,
// so a page is shrunk as a picture of that size would be), handed on as
// 24-bit rows with the picture's settings to the page's cutter.
#pragma once

#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"
#include "engine/kit/rows/Shrink.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qelvar {

class PageCrop {
public:
    // Throws std::bad_alloc when memory for a row is refused.
    PageCrop(const kit::RowStream::Layout& source, const kit::Box& page, kit::ShrinkSize size);

    // The page as its rows come.
    kit::RowStream::Layout layout() const;
    // Row y of the picture to `into`, when the page has part of it; false
    // once `into` wants no more rows.
    bool take(std::uint32_t y, const kit::PictureView& row, kit::RowStream& into);

private:
    kit::RowStream::Layout m_source;
    kit::Box m_page;
    kit::ShrinkSize m_size;
    std::vector<std::uint8_t> m_rgb;              // the picture's row at 24 bits
    std::vector<std::uint8_t> m_out, m_outAlpha;  // one shrunk row
    std::unique_ptr<kit::BoxShrink> m_shrink, m_alphaShrink;
};

}  // namespace qelvar
