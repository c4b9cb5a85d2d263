// Makes operator new refuse, on every thread, every request larger than
// a limit, as a process short of address space would: a deterministic way to
// reach the code that handles std::bad_alloc and failed nothrow allocations.
// Allocations by the C libraries (malloc) are not affected.
#pragma once

#include <cstddef>

namespace qelvar::test {

class RefuseAllocationsAbove {
public:
    explicit RefuseAllocationsAbove(std::size_t bytes);
    ~RefuseAllocationsAbove();
    RefuseAllocationsAbove(const RefuseAllocationsAbove&) = delete;
    RefuseAllocationsAbove& operator=(const RefuseAllocationsAbove&) = delete;

private:
    std::size_t m_previous;
};

}  // namespace qelvar::test
