#include "RefuseAllocations.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_largestAllowed{SIZE_MAX};
}

namespace qelvar::test {

RefuseAllocationsAbove::RefuseAllocationsAbove(std::size_t bytes) : m_previous(g_largestAllowed.exchange(bytes)) {}
RefuseAllocationsAbove::~RefuseAllocationsAbove() { g_largestAllowed = m_previous; }

}  // namespace qelvar::test

namespace {
void* allocate(std::size_t bytes) noexcept {
    if (bytes > g_largestAllowed.load(std::memory_order_relaxed)) return nullptr;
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
