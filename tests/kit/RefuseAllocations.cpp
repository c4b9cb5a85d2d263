#include "RefuseAllocations.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t t_largestAllowed = SIZE_MAX;
}

namespace qelvar::test {

RefuseAllocationsAbove::RefuseAllocationsAbove(std::size_t bytes) : m_previous(t_largestAllowed) { t_largestAllowed = bytes; }
RefuseAllocationsAbove::~RefuseAllocationsAbove() { t_largestAllowed = m_previous; }

}  // namespace qelvar::test

// The replaceable global forms; the array and nothrow forms of the standard
// library call these.
void* operator new(std::size_t bytes) {
    if (bytes > t_largestAllowed) throw std::bad_alloc();
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
