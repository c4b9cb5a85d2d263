// A picture file's bytes as decoders that read in blocks take them: read
// where they are needed, never all held at once, so that a file of gigabytes
// costs no more memory than a small one. A file that shrinks under the read
// gives fewer bytes than asked, which the decoder meets as the data's end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelvar::kit {

class ByteInput {
public:
    virtual ~ByteInput() = default;
    // The size when opened.
    virtual std::uint64_t size() const = 0;
    // Up to n bytes from offset into dst; how many there were.
    virtual std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
};

// Bytes already in memory.
class MemoryInput final : public ByteInput {
public:
    MemoryInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        if (offset >= m_size) return 0;
        n = std::min<std::size_t>(n, m_size - std::size_t(offset));
        if (n) std::memcpy(dst, m_data + offset, n);
        return n;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace qelvar::kit
