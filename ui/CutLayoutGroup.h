// The window's settings beyond equal strips: a grid, pieces of a set size,
// smart cuts and the first picture number, in a group of their own beside
// the template's groups. Every control is off or at its default at first,
// and then a run is the equal strips the other settings ask for.
#pragma once

#include "engine/StartChecks.h"
#include "ui/DialogUnits.h"

#include <QObject>

class QCheckBox;
class QDialog;
class QLineEdit;
class QWidget;

namespace qelvar::ui {

// Their numbers, after the template's.
enum CutLayoutId : int {
    IdGrid = 1030,
    IdGridColumns = 1031,
    IdGridRows = 1032,
    IdPieceSize = 1033,
    IdPieceSizeValue = 1034,
    IdSmartCuts = 1035,
    IdTolerance = 1036,
    IdFirstNumber = 1037,
    IdStop = 1038,
    IdShowCutLines = 1039,
};

// The group's place in dialog units; the dialog is this much wider.
inline constexpr int kCutLayoutGroupX = 411, kCutLayoutGroupWidth = 100;

class CutLayoutGroup : public QObject {
    Q_OBJECT
public:
    // Creates the controls on the dialog, after every control made so far.
    CutLayoutGroup(QDialog& dialog, const DialogUnits& units);

    void fill(RunSettings& settings) const;
    // Cut lines over the preview, off at first so the preview shows the
    // picture alone until asked.
    bool showCutLines() const;
    // The edit a refusal about `field` is about, or null when not ours.
    QWidget* controlFor(SettingField field) const;

signals:
    void changed();

private:
    void applyRules();

    QCheckBox* m_grid;
    QLineEdit* m_columns;
    QLineEdit* m_rows;
    QCheckBox* m_pieceSize;
    QLineEdit* m_pieceSizeValue;
    QCheckBox* m_smart;
    QLineEdit* m_tolerance;
    QLineEdit* m_firstNumber;
    QCheckBox* m_showLines;
};

}  // namespace qelvar::ui
