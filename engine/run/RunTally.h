// What a run has done so far, counted as it is told to the sink: every
// failure line, saved piece and skipped name goes through here, so that the
// counts and the lines never disagree.
#pragma once

#include "engine/run/RunSink.h"

#include <string>

namespace qelvar {

class RunTally {
public:
    explicit RunTally(RunSink& sink) : m_sink(sink) {}

    void pictureFailed(int row, const std::string& path, const std::string& reason) {
        ++m_report.picturesFailed;
        m_sink.failureLine(LoadFailedLine(row), path, reason);
    }
    void pieceFailed(int row, const std::string& path, const std::string& reason) {
        ++m_report.piecesFailed;
        m_sink.failureLine(SaveFailedLine(row), path, reason);
    }
    void pieceSaved(int row, int piece) {
        ++m_report.piecesSaved;
        m_sink.infoLine(PieceSavedLine(row, piece + 1));
    }
    void pieceSkipped(const std::string& outputPath) {
        ++m_report.piecesSkipped;
        m_sink.pieceSkipped(outputPath);
    }
    int piecesReported() const { return m_report.piecesSaved + m_report.piecesFailed + m_report.piecesSkipped; }
    int failures() const { return m_report.picturesFailed + m_report.piecesFailed; }

    RunSink& sink() { return m_sink; }
    RunReport& report() { return m_report; }

private:
    RunSink& m_sink;
    RunReport m_report;
};

}  // namespace qelvar
