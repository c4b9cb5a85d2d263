// The window's choices of which parts of a picture are pages: spreads split
// down their middle (the whole spread kept too, when asked) and borders
// trimmed. The controls are the template's; all off at first, and then
// every picture is cut whole as before.
#pragma once

#include "engine/job/StartChecks.h"

#include <QObject>

class QCheckBox;
class QDialog;
class QLineEdit;
class QWidget;

namespace qelvar::ui {

class PageGroup : public QObject {
    Q_OBJECT
public:
    // Takes over the group's controls, already made on the dialog.
    explicit PageGroup(QDialog& dialog);

    void fill(RunSettings& settings) const;
    // The control a refusal about `field` is about, or null when not ours.
    QWidget* controlFor(SettingField field) const;

signals:
    void changed();

private:
    void applyRules();

    QCheckBox* m_split;
    QLineEdit* m_ratio;
    QCheckBox* m_keep;
    QCheckBox* m_trim;
    QLineEdit* m_tolerance;
    QLineEdit* m_margin;
};

}  // namespace qelvar::ui
