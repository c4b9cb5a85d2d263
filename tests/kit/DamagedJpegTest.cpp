// Damaged JPEG data, read for pixels and for the lossless cut alike: where
// libjpeg goes on with guessed pixels the picture fails in its words; where
// the damage lies outside every pixel the picture is read whole.
#include "CodecTestUtils.h"
#include "JpegTestFiles.h"

#include "engine/kit/Io.h"
#include "engine/kit/JpegCoefficients.h"

#include <gtest/gtest.h>

using namespace qelvar;
using namespace qelvar::test;

namespace {

// Where the entropy-coded data of the first scan starts.
std::size_t scanDataStart(const std::vector<std::uint8_t>& jpg) {
    for (std::size_t i = 2; i + 3 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) return i + 2 + std::size_t(jpg[i + 2] << 8 | jpg[i + 3]);
    ADD_FAILURE() << "no scan";
    return jpg.size();
}

std::vector<std::uint8_t> insertedAt(std::vector<std::uint8_t> bytes, std::size_t at,
                                     std::initializer_list<std::uint8_t> more) {
    bytes.insert(bytes.begin() + long(at), more);
    return bytes;
}

// Junk before the end marker, more than the decoder reads ahead of its data.
std::vector<std::uint8_t> withJunkBeforeTheEnd(std::vector<std::uint8_t> bytes) {
    bytes.insert(bytes.end() - 2, 64, 0x55);
    return bytes;
}

TEST(DamagedJpeg, GuessedPixelsFailInLibjpegsWordsAndHarmlessFlawsDoNot) {
    const std::vector<std::uint8_t> huffman = makeJpeg({});
    JpegRecipe arithmeticRecipe;
    arithmeticRecipe.arithmetic = true;
    const std::vector<std::uint8_t> arithmetic = makeJpeg(arithmeticRecipe);
    const std::size_t middle = (scanDataStart(huffman) + huffman.size()) / 2;
    // Damage inside an interval between restart markers (as cameras write
    // them) leaves data over before the next one: the interval was misread.
    JpegRecipe restartRecipe;
    restartRecipe.restartRows = 1;
    const std::vector<std::uint8_t> restarts = makeJpeg(restartRecipe);
    const std::size_t inInterval = (scanDataStart(restarts) + restarts.size()) / 2;
    std::vector<std::uint8_t> zeroed = restarts;
    std::fill(zeroed.begin() + long(inInterval), zeroed.begin() + long(inInterval) + 24, 0);
    std::vector<std::uint8_t> flipped = restarts;
    flipped[inInterval] ^= 0x5A;

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        kit::ErrorCode code;  // None: read whole, as the undamaged file
        const char* reason;   // what the reason holds, or the note of a file read whole
    } cases[] = {
        {"arithmetic cut to half",
         {arithmetic.begin(), arithmetic.begin() + long(arithmetic.size() / 2)},
         kit::ErrorCode::Truncated,
         "premature end of data"},
        {"a stray restart marker in the scan", insertedAt(huffman, middle, {0xFF, 0xD3}), kit::ErrorCode::Corrupt,
         "Corrupt JPEG data: premature end of data segment"},
        {"zeros inside an interval", zeroed, kit::ErrorCode::Corrupt, "Corrupt JPEG data"},
        {"a flipped byte inside an interval", flipped, kit::ErrorCode::Corrupt, "Corrupt JPEG data"},
        {"extraneous bytes before the end marker", withJunkBeforeTheEnd(huffman), kit::ErrorCode::None,
         "extraneous bytes before marker 0xd9"},
        {"arithmetic without its end marker",
         {arithmetic.begin(), arithmetic.end() - 2},
         kit::ErrorCode::None,
         "the data ends without its end marker"},
        {"undamaged", huffman, kit::ErrorCode::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Picture p;
        const bool loaded = kit::loadFromMemory(p, c.bytes.data(), c.bytes.size(), kit::Format::Jpg);
        kit::JpegCoefficients coefficients;
        kit::Error error;
        const bool read = coefficients.read(c.bytes.data(), c.bytes.size(), error);
        if (c.code == kit::ErrorCode::None) {
            ASSERT_TRUE(loaded) << p.lastError();
            EXPECT_TRUE(read) << error.text();
            if (*c.reason)
                EXPECT_NE(p.decoderNote().find(c.reason), std::string::npos) << p.decoderNote();
            else
                EXPECT_EQ(p.decoderNote(), "");
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(p.error().code, c.code) << p.lastError();
        EXPECT_NE(p.lastError().find(c.reason), std::string::npos) << p.lastError();
        EXPECT_FALSE(read) << "the lossless cut reads it";
        EXPECT_EQ(error.code, c.code) << error.text();
        EXPECT_NE(error.text().find(c.reason), std::string::npos) << error.text();
    }
}

}  // namespace
