// Temporary files and the step that puts them in place: a name taken by then
// is never replaced when the caller said so, modes come from the umask the
// process started with, and a clean-up never mistakes a live file for a
// stale one nor keeps a stale one.
#include "engine/kit/Files.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Every call of umask in this program is counted: setting it, even for a
// moment, hands its value to every file another thread makes meanwhile.
std::atomic<int> g_umaskCalls{0};

}  // namespace

extern "C" mode_t umask(mode_t mask) noexcept {
    ++g_umaskCalls;
    return mode_t(::syscall(SYS_umask, mask));
}

namespace {

namespace fs = std::filesystem;
using namespace qelvar;

struct Folder {
    fs::path path = qelvar::test::tempPath("files");
    Folder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(path)) all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::vector<std::uint8_t> kBytes{'n', 'e', 'w'};

TEST(Files, ReplaceNeverRefusesANameTakenAndLeavesNoTemporaryFile) {
    struct Case {
        const char* what;
        bool aside;  // through writeTemporaryFile and commitTemporaryFile
    };
    for (const Case c : {Case{"written at once", false}, Case{"written aside", true}}) {
        SCOPED_TRACE(c.what);
        Folder folder;
        const std::string path = folder / "0000000.png";
        std::ofstream(path) << "theirs";
        kit::Error error;
        bool done = false;
        if (c.aside) {
            kit::TemporaryFile aside;
            ASSERT_TRUE(kit::writeTemporaryFile(path, kBytes, aside, error)) << error.text();
            done = kit::commitTemporaryFile(aside, path, error, kit::Replace::Never);
        } else {
            done = kit::writeFileAtomically(path, kBytes, error, kit::Replace::Never);
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(error.code, kit::ErrorCode::NameTaken);
        EXPECT_EQ(contents(path), "theirs");
        EXPECT_EQ(folder.names(), std::vector<std::string>{"0000000.png"});

        // A free name is written; Always replaces as before.
        error.clear();
        EXPECT_TRUE(kit::writeFileAtomically(folder / "free.png", kBytes, error, kit::Replace::Never)) << error.text();
        EXPECT_TRUE(kit::writeFileAtomically(path, kBytes, error)) << error.text();
        EXPECT_EQ(contents(path), "new");
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"0000000.png", "free.png"}));
    }
}

TEST(Files, ModesFollowTheStartUmaskWhichIsNeverSet) {
    Folder folder;
    const unsigned mask = kit::startUmask();
    g_umaskCalls = 0;
    kit::Error error;
    ASSERT_TRUE(kit::writeFileAtomically(folder / "a.png", kBytes, error)) << error.text();
    kit::TemporaryFile aside;
    ASSERT_TRUE(kit::writeTemporaryFileAt(folder / "b.png", kBytes, 0, aside, error)) << error.text();
    ASSERT_TRUE(kit::commitTemporaryFile(aside, folder / "b.png", error)) << error.text();
    std::string made;
    const int lock = kit::createTempFolder(folder.path.string(), made);
    ASSERT_GE(lock, 0);
    ::close(lock);
    EXPECT_EQ(g_umaskCalls.load(), 0) << "the umask was set while files were made";

    // The mask the kernel applies is the one read at start.
    const mode_t now = ::umask(0);
    ::umask(now);
    EXPECT_EQ(mask, unsigned(now));
    for (const char* name : {"a.png", "b.png"}) {
        struct stat st {};
        ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~now) << name;
    }
}

TEST(Files, CleanUpTakesAnUnlockedFileAtOnceAndNeverALockedOne) {
    Folder folder;
    std::string live;
    const int held = kit::createTempFile(folder.path.string(), live);
    ASSERT_GE(held, 0);
    EXPECT_TRUE(kit::isTempFileName(fs::path(live).filename().string()));
    std::string liveFolder;
    const int heldFolder = kit::createTempFolder(folder.path.string(), liveFolder);
    ASSERT_GE(heldFolder, 0);
    // What a run killed a moment ago leaves: empty and unlocked.
    std::ofstream(folder / ".qelvar-k1lled.tmp");
    fs::create_directory(folder / ".qelvar-pieces-k1lled");

    const std::vector<kit::RemovedTemp> removed = kit::removeStaleTempFiles(folder.path.string());
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].path, folder / ".qelvar-k1lled.tmp");
    EXPECT_EQ(removed[1].path, folder / ".qelvar-pieces-k1lled");
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(liveFolder));
    ::close(held);
    ::close(heldFolder);
}

}  // namespace
