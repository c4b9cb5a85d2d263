#include "RefuseAllocations.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_largestAllowed{SIZE_MAX};
// The one request to refuse: its bounds while armed; the upper bound drops
// to 0 (nothing matches) once it has been refused.
std::atomic<std::size_t> g_refuseOnceLow{SIZE_MAX}, g_refuseOnceHigh{0};
std::atomic<bool> g_refusedOnce{false};
}  // namespace

namespace qelvar::test {

RefuseAllocationsAbove::RefuseAllocationsAbove(std::size_t bytes) : m_previous(g_largestAllowed.exchange(bytes)) {}
RefuseAllocationsAbove::~RefuseAllocationsAbove() { g_largestAllowed = m_previous; }

RefuseOneAllocation::RefuseOneAllocation(std::size_t low, std::size_t high) {
    g_refusedOnce = false;
    g_refuseOnceLow = low;
    g_refuseOnceHigh = high;
}
RefuseOneAllocation::~RefuseOneAllocation() {
    g_refuseOnceHigh = 0;
    g_refuseOnceLow = SIZE_MAX;
}
bool RefuseOneAllocation::refused() const { return g_refusedOnce; }

}  // namespace qelvar::test

namespace {
void* allocate(std::size_t bytes) noexcept {
    if (bytes > g_largestAllowed.load(std::memory_order_relaxed)) return nullptr;
    // Of requests made at the same moment on several threads, exactly one wins the refusal.
    if (bytes >= g_refuseOnceLow.load(std::memory_order_relaxed) &&
        bytes <= g_refuseOnceHigh.load(std::memory_order_relaxed) && !g_refusedOnce.exchange(true)) {
        g_refuseOnceHigh = 0;
        return nullptr;
    }
    return std::malloc(bytes ? bytes : 1);
}
void* allocateOrThrow(std::size_t bytes) {
    if (void* p = allocate(bytes)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every replaceable global form, so that each new is paired with its delete
// (a sanitizer reports a nothrow new of the runtime freed here otherwise).
void* operator new(std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
