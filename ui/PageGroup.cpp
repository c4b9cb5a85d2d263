/*
 * Binds six controls found by name on the dialog to a run's page settings and fills the three text
 * fields from a default RunSettings. Each text field is enabled only while its check box is
 * ticked, and every toggle or edit is reported through changed(). fill() copies the controls into
 * a RunSettings, and controlFor() maps a refused setting back to its edit.
 */
#include "ui/PageGroup.h"

#include "ui/ControlIds.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

namespace qelvar::ui {

PageGroup::PageGroup(QDialog& dialog)
    : QObject(&dialog), m_split(dialog.findChild<QCheckBox*>(controlName(IdSplitSpreads))),
      m_ratio(dialog.findChild<QLineEdit*>(controlName(IdSpreadRatio))),
      m_keep(dialog.findChild<QCheckBox*>(controlName(IdKeepSpreads))),
      m_trim(dialog.findChild<QCheckBox*>(controlName(IdTrim))),
      m_tolerance(dialog.findChild<QLineEdit*>(controlName(IdTrimTolerance))),
      m_margin(dialog.findChild<QLineEdit*>(controlName(IdTrimMargin))) {
    // A default-built RunSettings supplies the starting texts; the check boxes keep whatever state
    // the template gave them.
    const RunSettings defaults;
    m_ratio->setText(QString::fromStdString(defaults.spreadRatioText));
    m_tolerance->setText(QString::fromStdString(defaults.trimToleranceText));
    m_margin->setText(QString::fromStdString(defaults.trimMarginText));
    // The rules run before changed() is emitted, so a listener already sees the enabled states
    // that match the boxes.
    for (QCheckBox* box : {m_split, m_keep, m_trim})
        connect(box, &QCheckBox::toggled, this, [this] {
            applyRules();
            emit changed();
        });
    for (QLineEdit* edit : {m_ratio, m_tolerance, m_margin})
        connect(edit, &QLineEdit::textChanged, this, &PageGroup::changed);
    // Run once here so the initial enabled states follow the boxes before any toggle happens.
    applyRules();
}

void PageGroup::applyRules() {
    m_ratio->setEnabled(m_split->isChecked());
    m_keep->setEnabled(m_split->isChecked());
    m_tolerance->setEnabled(m_trim->isChecked());
    m_margin->setEnabled(m_trim->isChecked());
}

// The texts are copied as typed, even from disabled edits; nothing here parses or checks them.
void PageGroup::fill(RunSettings& s) const {
    s.splitSpreads = m_split->isChecked();
    s.spreadRatioText = m_ratio->text().toStdString();
    s.keepSpreads = m_keep->isChecked();
    s.trim = m_trim->isChecked();
    s.trimToleranceText = m_tolerance->text().toStdString();
    s.trimMarginText = m_margin->text().toStdString();
}

QWidget* PageGroup::controlFor(SettingField field) const {
    switch (field) {
    case SettingField::SpreadRatio: return m_ratio;
    case SettingField::TrimTolerance: return m_tolerance;
    case SettingField::TrimMargin: return m_margin;
    // Any other field belongs to another group, so null lets the caller ask the next group.
    default: return nullptr;
    }
}

}  // namespace qelvar::ui
