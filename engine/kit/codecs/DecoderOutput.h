// What the kit's own decoders share to fill their output picture: samples
// scaled to 8 bits, the picture created under the cap, alpha settled, rows stored.
#pragma once

#include "engine/kit/rows/PackedPixels.h"
#include "engine/kit/Picture.h"
#include "engine/kit/rows/AlphaVerdict.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qelvar::kit {

// A sample of 0..maxValue scaled to 0..255, rounded to the nearest step, so
// that the largest value becomes pure white (5-bit 31 → 255, not 248).
inline std::uint8_t scaleTo8(std::uint32_t value, std::uint32_t maxValue) {
    if (maxValue == 255) return std::uint8_t(value);
    if (maxValue == 0) return 0;
    if (value >= maxValue) return 255;
    return std::uint8_t((std::uint64_t(value) * 255 + maxValue / 2) / maxValue);
}

// The same for 16-bit samples, without a division: exact for every value,
// and cheap enough for the rows of a large 16-bit PNG or TIFF.
inline std::uint8_t scale16To8(std::uint32_t value) { return std::uint8_t((value * 255 + 32895) >> 16); }

// Creates the decoder's output picture; a refusal (memory cap, no memory)
// becomes the decoder's error text.
// Whether `bytes` of memory cannot be had at this moment. The AV1 and HEVC
// decoders under libavif and libheif report a failed allocation as a failed
// decode; a valid file whose decode failed while the memory of its frame is
// not to be had ran out of memory, and may yet fit when tried alone.
inline bool memoryShortFor(std::uint64_t bytes) {
    if (bytes > SIZE_MAX) return true;
    void* probe = std::malloc(std::size_t(bytes));
    std::free(probe);
    return probe == nullptr;
}

inline bool createPicture(Picture& out, std::uint32_t width, std::uint32_t height, int bpp, Error& error,
                          bool withAlpha = false) {
    if (out.create(width, height, bpp, withAlpha)) return true;
    error = out.error();
    return false;
}

// After decoding: an alpha plane that says nothing is dropped (AlphaVerdict).
inline void settleAlpha(Picture& picture, bool allZeroMeansOpaque) {
    if (!picture.hasAlpha()) return;
    AlphaVerdict verdict;
    for (std::uint32_t y = 0; y < picture.height() && !verdict.settled(); ++y)
        verdict.note(picture.alphaRow(y), picture.width());
    if (verdict.drops(allZeroMeansOpaque)) picture.removeAlpha();
}

// Interleaved 8-bit RGBA rows, as the libraries of today's formats deliver
// them, into a 24-bit picture with an alpha plane; the alpha is then settled.
inline void storeRgbaRows(const std::uint8_t* rgba, std::size_t rowBytes, Picture& out) {
    for (std::uint32_t y = 0; y < out.height(); ++y, rgba += rowBytes) {
        std::uint8_t* pixels = out.row(y);
        std::uint8_t* alpha = out.alphaRow(y);
        for (std::uint32_t x = 0; x < out.width(); ++x) {
            std::memcpy(pixels + 3 * std::size_t(x), rgba + 4 * std::size_t(x), 3);
            alpha[x] = rgba[4 * std::size_t(x) + 3];
        }
    }
    settleAlpha(out, false);
}

// Interleaved RGB or RGBA rows of deep samples (0..maxValue, in this
// machine's byte order), as libraries hand over pictures of 10 to 16 bits,
// rounded into a 24-bit picture and its alpha plane; the alpha is then settled.
inline void storeDeepRows(const std::uint16_t* samples, std::size_t rowSamples, int channels, std::uint32_t maxValue,
                          Picture& out) {
    // One rounding per level rather than a division per sample.
    std::vector<std::uint8_t> level(std::size_t(maxValue) + 1);
    for (std::uint32_t v = 0; v <= maxValue; ++v) level[v] = scaleTo8(v, maxValue);
    const auto at = [&](std::uint16_t v) { return v > maxValue ? std::uint8_t(255) : level[v]; };
    for (std::uint32_t y = 0; y < out.height(); ++y, samples += rowSamples) {
        std::uint8_t* pixels = out.row(y);
        std::uint8_t* alpha = out.alphaRow(y);
        for (std::uint32_t x = 0; x < out.width(); ++x) {
            const std::uint16_t* s = samples + std::size_t(x) * channels;
            pixels[3 * std::size_t(x)] = at(s[0]);
            pixels[3 * std::size_t(x) + 1] = at(s[1]);
            pixels[3 * std::size_t(x) + 2] = at(s[2]);
            if (alpha && channels == 4) alpha[x] = at(s[3]);
        }
    }
    settleAlpha(out, false);
}

}  // namespace qelvar::kit
