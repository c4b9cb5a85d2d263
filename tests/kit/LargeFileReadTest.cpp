// A large file is read only as far as its picture goes: a gigabyte that is
// no picture, or a small picture followed by a gigabyte of anything, costs a
// few megabytes. The files are sparse, so they cost the disk nothing either.
#include "CodecTestUtils.h"
#include "RefuseAllocations.h"
#include "TestUtils.h"
#include "engine/kit/Io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qelvar::test {
namespace {

using kit::ErrorCode;
using kit::Format;

constexpr off_t kGiB = off_t(1) << 30;

// `bytes`, then zeros up to a gigabyte.
std::string writeWithTail(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = tempPath(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_EQ(::ftruncate(fd, kGiB), 0);
    ::close(fd);
    return path;
}

// Well under the gigabyte, well over what the pictures and a file's start need.
constexpr std::size_t kAllocationLimit = std::size_t(64) << 20;

TEST(LargeFileRead, AGigabyteThatIsNoPictureIsRefusedUnread) {
    const std::string path = writeWithTail("zeros.jpg", {});
    RefuseAllocationsAbove limit(kAllocationLimit);
    kit::Picture p;
    EXPECT_FALSE(load(p, path));
    EXPECT_EQ(p.error().code, ErrorCode::NotThisFormat) << p.lastError();
    EXPECT_EQ(p.lastError(), "Decode: Unknown or wrong format");
    std::remove(path.c_str());
}

TEST(LargeFileRead, APictureWithAHugeTailCostsOnlyThePicture) {
    const kit::Picture source = makeGradient(64, 48);
    for (const Format format : {Format::Jpg, Format::Png, Format::Gif, Format::Webp, Format::Jp2}) {
        SCOPED_TRACE(int(format));
        std::vector<std::uint8_t> bytes;
        kit::Error error;
        ASSERT_TRUE(encode(source, bytes, format, error)) << error.detail;
        const std::string path = writeWithTail("tail", bytes);
        kit::Picture decoded, expected;
        ASSERT_TRUE(loadFromMemory(expected, bytes.data(), bytes.size()));
        {
            RefuseAllocationsAbove limit(kAllocationLimit);
            EXPECT_TRUE(load(decoded, path)) << decoded.lastError();
        }
        EXPECT_TRUE(maxDifferenceAtMost(expected, decoded, 0));
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace qelvar::test
