// Times the kit's box shrink on pictures of the benchmark sizes and prints
// each case's median and fastest run, with a hash of the result so that two
// builds can be compared pixel for pixel. The times are the thread's own CPU
// time, which other work on a busy machine disturbs far less than the clock.
//
// usage: qelvar-shrink-bench [RUNS]   (default 9)
#include "engine/kit/Picture.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using qelvar::kit::Picture;

// Noise, so that no shortcut for flat areas can flatter the figures.
Picture makeNoise(std::uint32_t w, std::uint32_t h, bool withAlpha) {
    Picture p;
    if (!p.create(w, h, 24, withAlpha)) {
        std::fprintf(stderr, "cannot create %ux%u: %s\n", w, h, p.lastError().c_str());
        std::exit(1);
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint8_t(state >> 24);
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = p.row(y);
        for (std::size_t i = 0; i < p.stride(); ++i) row[i] = next();
        if (withAlpha)
            for (std::uint32_t x = 0; x < w; ++x) p.alphaRow(y)[x] = next();
    }
    return p;
}

std::uint64_t hashOf(const Picture& p) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        mix(p.row(y), p.stride());
        if (p.hasAlpha()) mix(p.alphaRow(y), p.width());
    }
    return h;
}

double cpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Case {
    const char* name;
    std::uint32_t w, h, nw, nh;
    bool alpha;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const Case cases[] = {
        {"photo 3000x4000 -> 1080 wide (W3)", 3000, 4000, 1080, 1440, false},
        {"photo with alpha, same sizes", 3000, 4000, 1080, 1440, true},
        {"9000x9000 -> 1080 wide", 9000, 9000, 1080, 1080, false},
        {"3000x4000 -> 2999x3999 (boxes of 1-2)", 3000, 4000, 2999, 3999, false},
        {"3000x4000 -> 10x10 (large boxes)", 3000, 4000, 10, 10, false},
    };
    std::printf("%-40s %10s %10s %10s  %s\n", "case", "median ms", "min ms", "MPix/s", "result hash");
    for (const Case& c : cases) {
        const Picture source = makeNoise(c.w, c.h, c.alpha);
        std::vector<double> times;
        std::uint64_t hash = 0;
        for (int i = 0; i < runs; ++i) {
            Picture p = source;
            const double start = cpuMilliseconds();
            if (!p.qiShrink(c.nw, c.nh)) {
                std::fprintf(stderr, "%s: %s\n", c.name, p.lastError().c_str());
                return 1;
            }
            times.push_back(cpuMilliseconds() - start);
            hash = hashOf(p);
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("%-40s %10.2f %10.2f %10.1f  %016llx\n", c.name, median, times.front(),
                    double(c.w) * c.h / median / 1000.0, static_cast<unsigned long long>(hash));
    }
    return 0;
}
