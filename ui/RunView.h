// What a cutting run may do with the window.
#pragma once

#include "engine/run/RunSink.h"

#include <QString>

namespace qelvar::ui {

// Called on the window's thread only (WindowRunSink hands every call there).
class RunView {
public:
    virtual ~RunView() = default;
    virtual void setProgressRange(int rows) = 0;
    virtual void stepProgress() = 0;
    virtual void addInfoLine(const QString& line) = 0;
    // A failure line; `reason` names the picture and what went wrong.
    virtual void addFailureLine(const QString& line, const QString& reason) = 0;
    virtual void confirmKeepName(const QString& fileName) = 0;
    virtual void runEnded(const qelvar::RunReport& report) = 0;
};

}  // namespace qelvar::ui
