// Faults on disk in the middle of a run: the destination folder vanishes,
// turns into a file or read-only, fills up; a source picture is deleted or
// replaced after it was added. Each fault costs the pictures and pieces it
// touches their failure lines, the run goes on, no partial piece or temporary
// file stays behind and no file that was there is destroyed.
//
// Tests run as root in CI, where permission bits stop nothing: read-only and
// full disks are small tmpfs mounts, and those tests skip when mounting is
// not permitted.
#include "EngineTestUtils.h"
#include "engine/kit/Io.h"

#include "engine/kit/Picture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

using namespace qelvar;
using qelvar::test::ListSource;
using qelvar::test::RecordingSink;
using qelvar::test::TempDir;
using qelvar::test::writeCoordinatePpm;

namespace {

namespace fs = std::filesystem;

// A sink that lets a test strike between two steps of a run: before the n-th
// picture is loaded (counted from 1) or after the n-th info line.
class FaultSink : public RecordingSink {
public:
    std::function<void(int)> beforePicture;
    std::function<void(int)> afterLine;
    void stepProgress() override {
        RecordingSink::stepProgress();
        if (beforePicture) beforePicture(++m_steps);
    }
    void infoLine(const std::string& line) override {
        RecordingSink::infoLine(line);
        if (afterLine) afterLine(int(lines.size()));
    }

private:
    int m_steps = 0;
};

// A tmpfs mounted over a folder for the life of the object.
class Tmpfs {
public:
    Tmpfs(const std::string& folder, const std::string& options) : m_folder(folder) {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~Tmpfs() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }
    bool makeReadOnly() const {
        return ::mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_error;
};

#define MOUNT_TMPFS_OR_SKIP(var, folder, options) \
    Tmpfs var(folder, options);                   \
    if (!var.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << var.error() << ")"

CutJob bmpJob(const std::string& dest, int cuts) {
    CutJob job;
    job.format = OutputFormat::Bmp;
    job.cutCount = cuts;
    job.destFolder = dest;
    return job;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// No temporary file is left, and every piece there is a whole picture.
void expectOnlyWholePieces(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind(".qelvar-", 0), 0u) << "temporary file left: " << name;
        if (entry.path().extension() != ".bmp" || !entry.is_regular_file()) continue;
        kit::Picture piece;
        EXPECT_TRUE(load(piece, entry.path().string(), kit::Format::Bmp)) << name << ": " << piece.lastError();
    }
}

// A piece left by an earlier run, of a size no piece of these runs has.
void writeOlderPiece(const std::string& path) {
    kit::Picture older;
    ASSERT_TRUE(older.create(3, 5, 24));
    kit::Error error;
    ASSERT_TRUE(save(older, path, kit::Format::Bmp, error)) << error.detail;
}

void expectOlderPiece(const std::string& path) {
    kit::Picture older;
    ASSERT_TRUE(load(older, path, kit::Format::Bmp)) << path << ": " << older.lastError();
    EXPECT_EQ(older.width(), 3u);
    EXPECT_EQ(older.height(), 5u);
}

const std::string kSaved1 = PieceSavedLine(0, 1);

}  // namespace

TEST(DiskFault, DestinationVanishesThenIsAFileThenComesBack) {
    TempDir in, out;
    const std::string dest = out / "dest";
    fs::create_directory(dest);
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) writeCoordinatePpm(in / name, 6, 9);
    ListSource rows;
    rows.rows = {in / "a.ppm", in / "b.ppm", in / "c.ppm"};

    FaultSink sink;
    sink.afterLine = [&](int line) {
        if (line == 1) fs::remove_all(dest);  // after the first piece
    };
    sink.beforePicture = [&](int picture) {
        if (picture == 2) std::ofstream(dest) << "not a folder";
        if (picture == 3) {
            fs::remove(dest);
            fs::create_directory(dest);
        }
    };
    CutWorker(bmpJob(dest, 2), rows, sink, 1).run();

    const std::string failed0 = SaveFailedLine(0), failed1 = SaveFailedLine(1);
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{kSaved1, failed0, failed0, failed1, failed1, failed1, PieceSavedLine(2, 1),
                                        PieceSavedLine(2, 2), PieceSavedLine(2, 3), kRunFinishedLine}));
    EXPECT_EQ(sink.events.back(), "finished");
    EXPECT_EQ(out.files(), std::vector<std::string>{"dest"});
    EXPECT_EQ(filesIn(dest), (std::vector<std::string>{"0000200.bmp", "0000201.bmp", "0000202.bmp"}));
    expectOnlyWholePieces(dest);
}

TEST(DiskFault, DestinationFileInTheWayIsKept) {
    TempDir in, out;
    writeCoordinatePpm(in / "a.ppm", 6, 9);
    std::ofstream(out / "dest") << "not a folder";
    ListSource rows;
    rows.rows = {in / "a.ppm"};
    FaultSink sink;
    CutWorker(bmpJob(out / "dest", 1), rows, sink, 1).run();
    EXPECT_EQ(sink.lines, (std::vector<std::string>{SaveFailedLine(0), SaveFailedLine(0), kRunFinishedLine}));
    EXPECT_EQ(readFile(out / "dest"), "not a folder");
    EXPECT_EQ(out.files(), std::vector<std::string>{"dest"});
}

TEST(DiskFault, DestinationTurnsReadOnlyMidRun) {
    TempDir in, out;
    MOUNT_TMPFS_OR_SKIP(disk, out.path().string(), "size=1m");
    writeCoordinatePpm(in / "a.ppm", 6, 9);
    writeCoordinatePpm(in / "b.ppm", 6, 9);
    // The third piece of the first picture would replace this one.
    writeOlderPiece(out / "0000002.bmp");
    ListSource rows;
    rows.rows = {in / "a.ppm", in / "b.ppm"};

    FaultSink sink;
    sink.afterLine = [&](int line) {
        if (line == 1) {
            ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);
        }
    };
    CutWorker(bmpJob(out.path().string(), 2), rows, sink, 1).run();

    const std::string failed0 = SaveFailedLine(0), failed1 = SaveFailedLine(1);
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{kSaved1, failed0, failed0, failed1, failed1, failed1, kRunFinishedLine}));
    EXPECT_EQ(out.files(), (std::vector<std::string>{"0000000.bmp", "0000002.bmp"}));
    expectOlderPiece(out / "0000002.bmp");
    kit::Picture piece;
    EXPECT_TRUE(load(piece, out / "0000000.bmp")) << piece.lastError();
}

TEST(DiskFault, FullDiskLeavesNoPartialPieceAndTheRunGoesOn) {
    TempDir in, out;
    MOUNT_TMPFS_OR_SKIP(disk, out.path().string(), "size=64k");
    // Two pieces of 120x100 at 24 bits, 36,054 bytes each as BMP: the first
    // fits in what the disk has left, the second does not.
    writeCoordinatePpm(in / "big.ppm", 120, 200);
    writeCoordinatePpm(in / "small.ppm", 8, 8);
    writeOlderPiece(out / "0000001.bmp");
    ListSource rows;
    rows.rows = {in / "big.ppm", in / "small.ppm"};

    FaultSink sink;
    CutWorker(bmpJob(out.path().string(), 1), rows, sink, 1).run();

    EXPECT_EQ(sink.lines, (std::vector<std::string>{kSaved1, SaveFailedLine(0), PieceSavedLine(1, 1),
                                                    PieceSavedLine(1, 2), kRunFinishedLine}));
    expectOlderPiece(out / "0000001.bmp");
    EXPECT_EQ(out.files(), (std::vector<std::string>{"0000000.bmp", "0000001.bmp", "0000100.bmp", "0000101.bmp"}));
    expectOnlyWholePieces(out.path().string());
}

TEST(DiskFault, FullDiskWithParallelWritesLeavesOnlyWholePieces) {
    TempDir in, out;
    MOUNT_TMPFS_OR_SKIP(disk, out.path().string(), "size=64k");
    writeCoordinatePpm(in / "big.ppm", 120, 400);
    ListSource rows;
    rows.rows = {in / "big.ppm", in / "big.ppm"};
    FaultSink sink;
    CutWorker(bmpJob(out.path().string(), 3), rows, sink, 4).run();

    // Which pieces win the race for the space is up to the threads; every
    // piece has its line either way, and what is on disk is whole.
    ASSERT_EQ(sink.lines.size(), 9u);
    EXPECT_EQ(sink.lines.back(), kRunFinishedLine);
    int saved = 0;
    for (const std::string& line : sink.lines) saved += line.find("成功") != std::string::npos;
    EXPECT_GE(saved, 1);
    EXPECT_LT(saved, 8);
    expectOnlyWholePieces(out.path().string());
}

TEST(DiskFault, SourceDeletedOrReplacedAfterItWasAdded) {
    TempDir in, out;
    const char* names[] = {"deleted.ppm", "other.ppm", "folder.ppm", "pipe.ppm", "garbage.ppm", "kept.ppm"};
    for (const char* name : names) writeCoordinatePpm(in / name, 6, 9);
    ListSource rows;
    for (const char* name : names) rows.rows.push_back(in / name);

    FaultSink sink;
    sink.beforePicture = [&](int picture) {
        const std::string path = rows.rows[std::size_t(picture - 1)];
        switch (picture) {
        case 1: fs::remove(path); break;
        case 2: writeCoordinatePpm(path, 4, 2); break;  // another picture under the same name
        case 3:
            fs::remove(path);
            fs::create_directory(path);
            break;
        case 4:
            fs::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case 5: std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a picture at all"; break;
        }
    };
    // A reader that waits for a writer on the pipe would never return: the run
    // gets a deadline, and a writer unblocks it if it is missed.
    auto run = std::async(std::launch::async, [&] { CutWorker(bmpJob(out.path().string(), 1), rows, sink, 1).run(); });
    if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        const int fd = ::open((in / "pipe.ppm").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        run.wait();
        FAIL() << "the run hung on a source replaced by a pipe";
    }

    EXPECT_EQ(sink.lines, (std::vector<std::string>{LoadFailedLine(0), PieceSavedLine(1, 1), PieceSavedLine(1, 2),
                                                    LoadFailedLine(2), LoadFailedLine(3), LoadFailedLine(4),
                                                    PieceSavedLine(5, 1), PieceSavedLine(5, 2), kRunFinishedLine}));
    kit::Picture piece;
    ASSERT_TRUE(load(piece, out / "0000100.bmp")) << piece.lastError();
    EXPECT_EQ(piece.width(), 4u);  // cut from the picture found there at its turn
    EXPECT_EQ(piece.height(), 1u);
    expectOnlyWholePieces(out.path().string());
}
