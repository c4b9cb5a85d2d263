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

// Makes operator new refuse, on every thread, the first request of `low` to
// `high` bytes made while it lives, and nothing after it: memory that ran
// short once, beside whatever else was held at that moment, and is there
// again for a second try.
class RefuseOneAllocation {
public:
    RefuseOneAllocation(std::size_t low, std::size_t high);
    ~RefuseOneAllocation();
    RefuseOneAllocation(const RefuseOneAllocation&) = delete;
    RefuseOneAllocation& operator=(const RefuseOneAllocation&) = delete;

    // Whether the request was made, and so refused.
    bool refused() const;
};

}  // namespace qelvar::test
