// The question asked before a run that would replace files already in its
// folder: replace them, skip their names, or do not start.
#pragma once

#include <QCoreApplication>

class QWidget;

namespace qelvar::ui {

enum class OverwriteAnswer { Replace, Skip, Cancel };

class OverwriteQuestion {
    Q_DECLARE_TR_FUNCTIONS(qelvar::ui::OverwriteQuestion)
public:
    // `existing`: how many of the run's files are there already (above 0).
    static OverwriteAnswer ask(QWidget* parent, int existing);
};

}  // namespace qelvar::ui
