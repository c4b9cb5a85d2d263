// Every picture takes one road: a picture held whole and the same picture
// streamed meet every failure the same way, with the same lines, reasons
// and files.
#include "EngineTestUtils.h"

#include "engine/kit/Io.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

using namespace qelvar;
using qelvar::test::HookedSink;
using qelvar::test::ListSource;
using qelvar::test::RecordingSink;
using qelvar::test::TempDir;

namespace {

// Holds what a run leaves behind, compared between held and streamed runs: the sink's events and
// reasons, made independent of the temporary output folder, and the names of the files in that
// folder.
struct Road {
    std::vector<std::string> events;
    std::vector<std::string> reasons;
    std::vector<std::string> files;
};

// Describes one way for a run to go wrong: prepare builds the picture and readies both folders,
// and set adjusts the job before the run starts.
struct Failure {
    const char* name;
    // Readies the picture and the destination; answers the picture's path.
    std::function<std::string(const TempDir& in, const TempDir& out)> prepare;
    std::function<void(CutJob&)> set;
    bool stopBeforeSecond = false;  // the run is stopped as its second picture comes up
};

// Writes a 24-bit PNG whose pixels vary with both x and y. An ASSERT failing inside returns from
// this helper only, not from the test.
void writePng(const std::string& path, std::uint32_t width, std::uint32_t height) {
    kit::Picture picture;
    ASSERT_TRUE(picture.create(width, height, 24, false));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = picture.row(y) + 3 * x;
            p[0] = std::uint8_t(x * 7 + y), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t(x ^ y);
        }
    kit::Error error;
    ASSERT_TRUE(kit::save(picture, path, kit::Format::Png, error)) << error.detail;
}

// Runs a BMP job with three cuts over two rows naming the same picture. With holdWholeBytes at its
// maximum every picture is held whole; at zero it is streamed.
Road travel(const Failure& failure, std::uint64_t holdWholeBytes, unsigned threads) {
    TempDir in, out;
    const std::string picture = failure.prepare(in, out);
    CutJob job;
    job.format = OutputFormat::Bmp;
    job.cutCount = 3;
    job.destFolder = out.path().string();
    failure.set(job);
    ListSource rows;
    rows.rows = {picture, picture};
    HookedSink sink;
    CutWorker worker(job, rows, sink, threads);
    worker.setHoldWholeBytes(holdWholeBytes);
    if (failure.stopBeforeSecond)
        sink.onStep = [&](int step) {
            if (step == 2) worker.stop();
        };
    worker.run();
    Road road{sink.events, sink.reasons, {}};
    // Each run gets its own TempDir, so everything up to the first ": " is cut from a reason and
    // the output folder's path becomes OUT, leaving texts that can match across runs.
    for (std::string& reason : road.reasons) {
        reason = reason.substr(reason.find(": ") + 2);
        if (const auto at = reason.find(out.path().string()); at != std::string::npos)
            reason.replace(at, out.path().string().size(), "OUT");
    }
    for (std::string& event : road.events)
        if (const auto at = event.find(out.path().string()); at != std::string::npos)
            event.replace(at, out.path().string().size(), "OUT");
    for (const std::string& name : out.files()) road.files.push_back(name);
    ::chmod(out.path().c_str(), 0755);
    return road;
}

const Failure kFailures[] = {
    {"destination taken",
     [](const TempDir& in, const TempDir& out) {
         // A file already holds the name of picture 0's piece 1, and skipExisting is set, so that
         // piece meets a taken destination.
         std::ofstream(out / "0000001.bmp") << "taken";
         writePng(in / "p.png", 40, 80);
         return in / "p.png";
     },
     [](CutJob& job) { job.skipExisting = true; }},
    {"would replace a picture of the run",
     [](const TempDir&, const TempDir& out) {
         // The picture is placed in the destination under the name the run would give piece 2 of
         // picture 0; loading and saving it again makes it a real BMP there.
         writePng(out / "0000002.bmp", 40, 80);
         kit::Picture picture;
         kit::Error error;
         EXPECT_TRUE(kit::load(picture, out / "0000002.bmp"));
         EXPECT_TRUE(kit::save(picture, out / "0000002.bmp", kit::Format::Bmp, error));
         return out / "0000002.bmp";
     },
     [](CutJob&) {}},
    {"destination unwritable",
     [](const TempDir& in, const TempDir& out) {
         writePng(in / "p.png", 40, 80);
         ::chmod(out.path().c_str(), 0555);
         return in / "p.png";
     },
     [](CutJob&) {}},
    {"too many pieces",
     [](const TempDir& in, const TempDir&) {
         // Six rows cannot give the ten pieces that nine cuts ask for.
         writePng(in / "p.png", 40, 6);
         return in / "p.png";
     },
     [](CutJob& job) { job.cutCount = 9; }},
    {"damaged midway",
     [](const TempDir& in, const TempDir&) {
         writePng(in / "p.png", 40, 80);
         // Cut to two thirds of its length, the file fails partway through decoding.
         std::filesystem::resize_file(in / "p.png", std::filesystem::file_size(in / "p.png") * 2 / 3);
         return in / "p.png";
     },
     [](CutJob&) {}},
    {"stopped as the second picture comes up",
     [](const TempDir& in, const TempDir&) {
         writePng(in / "p.png", 40, 80);
         return in / "p.png";
     },
     [](CutJob&) {}, true},
};

}  // namespace

TEST(OneRoad, HeldAndStreamedPicturesMeetEveryFailureAlike) {
    for (const Failure& failure : kFailures) {
        // Root reads an unwritable folder as writable; that case proves nothing then.
        if (::geteuid() == 0 && std::string(failure.name) == "destination unwritable") continue;
        const Road held = travel(failure, std::numeric_limits<std::uint64_t>::max(), 1);
        // The stop event must appear exactly once when this failure stops the run, and never
        // otherwise.
        const bool saysStopped = std::count(held.events.begin(), held.events.end(), "line 已停止") == 1;
        EXPECT_EQ(saysStopped, failure.stopBeforeSecond) << failure.name;
        // The held run is the reference; the streamed run must match it with one thread and with
        // two.
        for (const unsigned threads : {1u, 2u}) {
            const Road streamed = travel(failure, 0, threads);
            SCOPED_TRACE(std::string(failure.name) + ", " + std::to_string(threads) + " threads");
            EXPECT_EQ(streamed.events, held.events);
            EXPECT_EQ(streamed.reasons, held.reasons);
            EXPECT_EQ(streamed.files, held.files);
        }
    }
}
