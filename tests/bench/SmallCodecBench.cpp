// Times the kit's own BMP writer and the BMP, TGA, PCX and PNM readers on a
// photo-sized picture of noise and prints each case's median and fastest run
// in the thread's CPU time, with the throughput in megapixels a second.
// The TGA, PCX and PNM files are written here, plainly, as their formats
// define them.
//
// usage: qelvar-small-codec-bench [RUNS]   (default 7)
#include "engine/kit/Picture.h"
#include "engine/kit/Io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using qelvar::kit::Format;
using qelvar::kit::Picture;

// 3000×4000 is 12 megapixels, the pixel count every throughput figure divides by.
constexpr std::uint32_t kWidth = 3000, kHeight = 4000;

Picture makeNoise(bool withAlpha) {
    Picture p;
    if (!p.create(kWidth, kHeight, 24, withAlpha)) std::exit(1);
    // The fixed seed makes each run build the same noise, so every reader gets the same bytes.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint8_t(state >> 24);
    };
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::size_t i = 0; i < p.stride(); ++i) p.row(y)[i] = next();
        if (withAlpha)
            for (std::uint32_t x = 0; x < kWidth; ++x) p.alphaRow(y)[x] = next();
    }
    return p;
}

// Writes the low byte first; TGA and PCX store 16-bit fields that way.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// True-colour TGA, raw, top-left origin.
std::vector<std::uint8_t> writeTga(const Picture& p) {
    // Twelve header bytes come before the width and height.
    std::vector<std::uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(out, p.width());
    put16(out, p.height());
    out.push_back(24);
    out.push_back(0x20);
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x)
            for (int c = 2; c >= 0; --c) out.push_back(p.row(y)[3 * x + c]);
    return out;
}

// 24-bit PCX: three 8-bit planes a line, RLE (bytes from 0xC0 up as runs of one).
std::vector<std::uint8_t> writePcx(const Picture& p) {
    std::vector<std::uint8_t> out = {0x0A, 5, 1, 8, 0, 0, 0, 0};
    // PCX stores the last column and row, not the counts; the window starts at 0.
    put16(out, p.width() - 1);
    put16(out, p.height() - 1);
    // Zero padding up to offset 65, where the plane count goes, and then to the end of the
    // 128-byte header.
    out.resize(65, 0);
    out.push_back(3);
    put16(out, p.width());
    out.resize(128, 0);
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (int c = 0; c < 3; ++c)
            for (std::uint32_t x = 0; x < p.width(); ++x) {
                const std::uint8_t v = p.row(y)[3 * x + c];
                // A byte from 0xC0 up would be read as a run count, so it goes out as a run of
                // one. Example: 0xC5 is written as 0xC1, 0xC5, while 0x40 is written alone.
                if (v >= 0xC0) out.push_back(0xC1);
                out.push_back(v);
            }
    return out;
}

std::vector<std::uint8_t> writePpm(const Picture& p) {
    const std::string header = "P6\n" + std::to_string(p.width()) + " " + std::to_string(p.height()) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    // The rows are copied as they are, in R, G, B order, which is what P6 uses.
    for (std::uint32_t y = 0; y < p.height(); ++y) out.insert(out.end(), p.row(y), p.row(y) + p.stride());
    return out;
}

double cpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void report(const char* name, int runs, const std::function<bool()>& once) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMilliseconds();
        if (!once()) {
            std::fprintf(stderr, "%s failed\n", name);
            std::exit(1);
        }
        times.push_back(cpuMilliseconds() - start);
    }
    std::sort(times.begin(), times.end());
    // Median of the sorted times; with 7 runs it is the 4th fastest.
    const double median = times[times.size() / 2];
    // Pixels ÷ milliseconds ÷ 1000 gives megapixels a second. Example: 12,000,000 pixels in 100 ms
    // gives 120.
    std::printf("%-34s %10.1f %10.1f %10.1f\n", name, median, times.front(),
                double(kWidth) * kHeight / median / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    // A RUNS argument that is not a number, or is below 1, gives 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const Picture rgb = makeNoise(false), rgba = makeNoise(true);
    std::vector<std::uint8_t> bmp24, bmp32;
    qelvar::kit::Error error;
    // The BMP bytes read back later are made here, once, outside any timing.
    encode(rgb, bmp24, Format::Bmp, error);
    encode(rgba, bmp32, Format::Bmp, error);
    const auto tga = writeTga(rgb), pcx = writePcx(rgb), ppm = writePpm(rgb);

    std::printf("%ux%u noise\n%-34s %10s %10s %10s\n", kWidth, kHeight, "case", "median ms", "min ms", "MPix/s");
    std::vector<std::uint8_t> out;
    report("BMP write, 24 bits", runs, [&] { return encode(rgb, out, Format::Bmp, error); });
    report("BMP write, 32 bits (alpha)", runs, [&] { return encode(rgba, out, Format::Bmp, error); });
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        Format format;
    } reads[] = {
        {"BMP read, 24 bits", bmp24, Format::Bmp},   {"BMP read, 32 bits (alpha)", bmp32, Format::Bmp},
        {"TGA read, raw 24 bits", tga, Format::Tga}, {"PCX read, RLE 3 planes", pcx, Format::Pcx},
        {"PNM read, P6", ppm, Format::Pnm},
    };
    for (const auto& r : reads) {
        // One picture is reused across the runs, and each run loads into it again.
        Picture p;
        report(r.name, runs, [&] { return loadFromMemory(p, r.bytes.data(), r.bytes.size(), r.format); });
    }
    return 0;
}
