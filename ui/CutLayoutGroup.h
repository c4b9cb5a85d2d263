// The window's settings beyond equal strips: a grid, pieces of a set size,
// smart cuts, the first picture number, the overlap and joining the pictures
// into one, and a zoomable pyramid of tiles in place of pieces, in a group
// of their own beside
// the first template's groups (the controls are the template's). Every
// control is off or at its default at first, and then a run is the equal
// strips the other settings ask for.
#pragma once

#include "engine/job/StartChecks.h"
#include "ui/ControlIds.h"

#include <QObject>

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QWidget;

namespace qelvar::ui {

class CutLayoutGroup : public QObject {
    Q_OBJECT
public:
    // Takes over the group's controls, already made on the dialog.
    explicit CutLayoutGroup(QDialog& dialog);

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
    QLineEdit* m_overlap;
    QComboBox* m_archive;
    QCheckBox* m_join;
    QCheckBox* m_pyramid;
    QComboBox* m_pyramidKind;
    QLineEdit* m_tileSize;
    class PageGroup* m_pages;  // spreads and borders, in a group of their own
};

}  // namespace qelvar::ui
