/*
 * Finds the box inside a picture's uniform border by feeding its rows to a TrimScan. One kit::load
 * does the reading: a decoder that streams hands its rows to TrimScanStream, which builds the scan
 * from the layout and fills it row by row. A decoder that does not stream holds the picture whole,
 * and the picture is scanned afterwards. Running out of memory gives no box.
 */
#include "engine/source/PageScan.h"

#include "engine/cut/TrimScan.h"
#include "engine/kit/Io.h"

#include <new>

namespace qelvar {

namespace {

class TrimScanStream final : public kit::RowStream {
public:
    explicit TrimScanStream(int tolerance) : m_tolerance(tolerance) {}
    Answer begin(const Layout& layout) override {
        // The scan only exists once the decoder has offered its layout, so content() reports none
        // if begin never ran.
        m_scan.emplace(layout.width, layout.height, m_tolerance);
        return Answer::Stream;
    }
    bool row(std::uint32_t y, const kit::PictureView& row) override {
        m_scan->addRow(y, row);
        return true;
    }
    std::optional<kit::Box> content() const { return m_scan ? m_scan->content() : std::nullopt; }

private:
    int m_tolerance;
    std::optional<TrimScan> m_scan;
};

}  // namespace

std::optional<kit::Box> ScanTrimContent(const std::string& path, int tolerance) {
    try {
        TrimScanStream stream(tolerance);
        // An empty ShrinkTo leaves the picture at its own size, as a trimmed run scans it.
        kit::ShrinkRequest request{kit::ShrinkTo(), false, &stream, false};
        kit::Picture picture;
        if (!kit::load(picture, path, request)) return std::nullopt;
        // When streamed, `picture` holds nothing and the box comes from the rows already scanned.
        if (request.streamed) return stream.content();
        TrimScan scan(picture.width(), picture.height(), tolerance);
        scan.addPicture(picture.view());
        return scan.content();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace qelvar
