// What a run reads and what it reports: the picture list it walks and the
// sink its lines and progress go to. The window and the command line each
// provide both; CutWorker.h says from which thread they are called.
#pragma once

#include "engine/job/Texts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

// The picture list, read live: the count is asked again after every picture
// and a row's path at each use, as rows can be removed during a run.
class LivePictureList {
public:
    virtual ~LivePictureList() = default;
    virtual int rowCount() = 0;
    virtual std::string rowPath(int row) = 0;  // UTF-8; empty when the row is gone
    // The folder, under the destination, of the batch the row belongs to
    // (the pictures of one folder of a tree); empty for the destination
    // itself. Consecutive rows with the same folder are one batch.
    virtual std::string rowFolder(int /*row*/) { return {}; }
    // The row's own hand-placed cut lines, in its source picture's pixels
    // (rows, or columns when the job cuts vertically), read when the row's
    // picture is cut: when not empty they replace CutJob::cutsAt and the
    // cut count or piece size for that picture. Empty: the job's settings.
    // A joined run cuts chapters, not pictures: it takes CutJob::cutsAt
    // (counted in the chapter as joined) and no row's own lines.
    virtual std::vector<std::int64_t> rowCuts(int /*row*/) { return {}; }
};

// What a run came to: the window's summary line and the command line's
// status are made from it.
struct RunReport {
    int picturesDone = 0;    // pictures taken from the list, failed ones included
    int picturesFailed = 0;  // pictures that gave no pieces
    int piecesSaved = 0;
    int piecesFailed = 0;   // pieces not saved
    int piecesSkipped = 0;  // left alone as their names were taken (CutJob::skipExisting)
    bool stopped = false;   // stop() ended it with work left to do
    bool anyFailure() const { return picturesFailed > 0 || piecesFailed > 0; }
};

class RunSink {
public:
    virtual ~RunSink() = default;
    virtual void setProgressRange(int rows) = 0;  // range 0..rows, step 1
    virtual void stepProgress() = 0;              // before each picture is loaded
    virtual void infoLine(const std::string& line) = 0;
    // A failure line, with the picture's path and what went wrong in words;
    // the line itself reads like any other info line.
    virtual void failureLine(const std::string& line, const std::string& picturePath, const std::string& reason) = 0;
    // Something said of a picture that is no failure (a lossless run that
    // had to re-encode it), for the sinks that have a place for it.
    virtual void noticeLine(const std::string& picturePath, const std::string& note) {
        (void)picturePath;
        (void)note;
    }
    // Keep-name runs: called with the bare file name before each save; the
    // worker goes on when it returns (the window shows a box and waits).
    virtual void confirmKeepName(const std::string& fileName) = 0;
    // A piece not written, as a file of its name was there already and the
    // job asked to skip those; no info line stands for it.
    virtual void pieceSkipped(const std::string& outputPath) = 0;
    virtual void runFinished(const RunReport& report) = 0;  // after "任务结束"
};

// Info lines, with the numbers a run fills in.
std::string LoadFailedLine(int row);             // kLoadFailedPattern
std::string PieceSavedLine(int row, int piece);  // kPieceSavedPattern, piece counted from 1
std::string SaveFailedLine(int row);             // kSaveFailedPattern
inline constexpr const char* kLoadFailedPattern = QT_TRANSLATE_NOOP("qelvar::Engine", "转换第ID:%d张图片失败");
inline constexpr const char* kPieceSavedPattern = QT_TRANSLATE_NOOP("qelvar::Engine", "转换第%d张图片第%d部份成功");
inline constexpr const char* kSaveFailedPattern = QT_TRANSLATE_NOOP("qelvar::Engine", "保存第%d张图片失败");
inline constexpr const char* kInfoLinePatterns[] = {kLoadFailedPattern, kPieceSavedPattern, kSaveFailedPattern};
inline constexpr const char* kRunFinishedLine = QT_TRANSLATE_NOOP("qelvar::Engine", "任务结束");
// Stands before "任务结束" when a run was stopped with work left, so a stopped
// run does not read like a finished one.
inline constexpr const char* kRunStoppedLine = QT_TRANSLATE_NOOP("qelvar::Engine", "已停止");

}  // namespace qelvar
