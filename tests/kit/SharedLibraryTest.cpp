// The AVIF, HEIF, JPEG XL and camera raw libraries are opened when a file of theirs
// arrives, never at start-up nor while other files are told apart; and a
// library or function that cannot be had is reported, not crashed on.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/SharedLibrary.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using qelvar::kit::SharedLibrary;
using namespace qelvar::test;

namespace {

bool isMapped(const std::string& soname) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/" + soname) != std::string::npos;
}

bool decodes(const std::string& fixture, Format format) {
    const std::vector<std::uint8_t> bytes = readBytes(fixturePath(fixture));
    Picture p;
    return loadFromMemory(p, bytes.data(), bytes.size(), format);
}

// Runs in a process of its own (the death-test machinery starts the test
// program anew), so that nothing an earlier test decoded is mapped yet.
void openOnlyForTheirOwnFiles() {
    const auto check = [](bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "not as expected: %s\n", what);
            std::exit(1);
        }
    };
    const char* sonames[] = {QELVAR_AVIF_SONAME, QELVAR_HEIF_SONAME, QELVAR_JXL_SONAME, QELVAR_RAW_SONAME};
    for (const char* soname : sonames) check(!isMapped(soname), "a library mapped at start-up");
    check(decodes("jpeg/gray.jpg", Format::Jpg) && decodes("jpeg/cmyk.jpg", Format::Unknown), "JPEG decodes");
    for (const char* soname : sonames) check(!isMapped(soname), "a library mapped for other files");
    // Data no decoder knows reaches camera raw, the last one asked, and no other.
    const std::vector<std::uint8_t> noise(64, 0x5A);
    Picture p;
    check(!loadFromMemory(p, noise.data(), noise.size()), "noise refused");
    check(isMapped(QELVAR_RAW_SONAME), "LibRaw mapped for unknown data");
    check(!isMapped(QELVAR_AVIF_SONAME) && !isMapped(QELVAR_HEIF_SONAME) && !isMapped(QELVAR_JXL_SONAME),
          "only LibRaw mapped for unknown data");

    check(decodes("jxl/lossless.jxl", Format::Unknown), "JPEG XL decodes");
    check(isMapped(QELVAR_JXL_SONAME), "libjxl mapped for its file");
    check(!isMapped(QELVAR_AVIF_SONAME) && !isMapped(QELVAR_HEIF_SONAME), "only the library of the file mapped");
    check(decodes("avif/alpha.avif", Format::Avif) && decodes("heif/lossy.heic", Format::Heif), "AVIF, HEIF decode");
    check(isMapped(QELVAR_AVIF_SONAME) && isMapped(QELVAR_HEIF_SONAME), "libavif, libheif mapped for their files");
    std::exit(0);
}

TEST(SharedCodecLibraries, OpenOnlyWhenAFileOfTheirsArrives) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(openOnlyForTheirOwnFiles(), ::testing::ExitedWithCode(0), "");
}

TEST(SharedCodecLibraries, WhatCannotBeOpenedIsReported) {
    SharedLibrary missing("libqelvar-no-such-library.so.1");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("libqelvar-no-such-library.so.1"), std::string::npos) << missing.error();
    EXPECT_EQ(missing.function<void (*)()>("anything"), nullptr);

    SharedLibrary zlib("libz.so.1");
    ASSERT_TRUE(zlib.ok()) << zlib.error();
    const auto version = zlib.function<const char* (*)()>("zlibVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version()), "");
    EXPECT_TRUE(zlib.ok());
    EXPECT_EQ(zlib.function<void (*)()>("qelvarNoSuchFunction"), nullptr);
    EXPECT_FALSE(zlib.ok());
    EXPECT_NE(zlib.error().find("qelvarNoSuchFunction"), std::string::npos) << zlib.error();
}

}  // namespace
