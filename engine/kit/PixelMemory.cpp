#include "engine/kit/PixelMemory.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace qelvar::kit {

namespace {

// Smaller buffers are served well by the allocator's own free lists.
constexpr std::size_t kSmallestKept = std::size_t(4) << 20;
// Enough for the pictures in flight of a batch of photos; a run of larger
// pictures keeps nothing, so memory never grows much beyond them.
constexpr std::size_t kMostKeptBytes = std::size_t(128) << 20;
constexpr std::size_t kMostKeptBuffers = 2;

struct Kept {
    std::size_t bytes;
    std::unique_ptr<std::uint8_t[]> buffer;
};

std::mutex g_mutex;
std::vector<Kept> g_kept;  // oldest first

std::size_t keptBytes() {
    std::size_t total = 0;
    for (const Kept& k : g_kept) total += k.bytes;
    return total;
}

}  // namespace

std::unique_ptr<std::uint8_t[]> allocatePixelBytes(std::size_t bytes) {
    if (bytes >= kSmallestKept) {
        const std::lock_guard lock(g_mutex);
        const auto same =
            std::find_if(g_kept.rbegin(), g_kept.rend(), [bytes](const Kept& k) { return k.bytes == bytes; });
        if (same != g_kept.rend()) {
            std::unique_ptr<std::uint8_t[]> buffer = std::move(same->buffer);
            g_kept.erase(std::next(same).base());
            return buffer;
        }
    }
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
}

void recyclePixelBytes(std::unique_ptr<std::uint8_t[]> buffer, std::size_t bytes) noexcept {
    if (!buffer || bytes < kSmallestKept || bytes > kMostKeptBytes) return;
    std::vector<Kept> dropped;  // freed outside the lock
    {
        const std::lock_guard lock(g_mutex);
        // Keeping a buffer is a favour: short of memory for the list, it is freed.
        try {
            g_kept.reserve(kMostKeptBuffers + 1);
            dropped.reserve(kMostKeptBuffers + 1);
        } catch (const std::bad_alloc&) {
            return;
        }
        g_kept.push_back({bytes, std::move(buffer)});
        while (g_kept.size() > kMostKeptBuffers || keptBytes() > kMostKeptBytes) {
            dropped.push_back(std::move(g_kept.front()));
            g_kept.erase(g_kept.begin());
        }
    }
}

void releaseKeptPixelBytes() {
    std::vector<Kept> dropped;
    {
        const std::lock_guard lock(g_mutex);
        dropped.swap(g_kept);
    }
}

}  // namespace qelvar::kit
