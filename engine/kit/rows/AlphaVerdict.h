// Whether a picture's alpha plane says anything: one opaque everywhere
// carries nothing and is dropped. Where a format's fourth byte may just be
// padding (32-bit BMP and TGA written by tools that leave it zero), a plane
// that is zero everywhere means "no alpha" rather than "invisible" and is
// dropped too. Rows are noted as they come, so a verdict never needs the
// whole plane at once.
#pragma once

#include <cstdint>

namespace qelvar::kit {

class AlphaVerdict {
public:
    void note(const std::uint8_t* alpha, std::uint32_t width) {
        for (std::uint32_t x = 0; x < width && (m_allOpaque || m_allZero); ++x) {
            m_allOpaque = m_allOpaque && alpha[x] == 255;
            m_allZero = m_allZero && alpha[x] == 0;
        }
    }
    // Nothing more can change the verdict: the plane is kept.
    bool settled() const { return !m_allOpaque && !m_allZero; }
    bool drops(bool allZeroMeansOpaque) const { return m_allOpaque || (m_allZero && allZeroMeansOpaque); }

private:
    bool m_allOpaque = true, m_allZero = true;
};

}  // namespace qelvar::kit
