/*
 * Wires the dialog's cut-layout controls, found by their number as object name, to RunSettings.
 * The constructor fills the combos and edits before any connect, so setup emits no changed. After
 * that, any checkbox toggle reruns applyRules and emits changed, and the edits and the pyramid
 * kind emit changed directly. fill copies the controls into the settings, and controlFor maps a
 * refused field to its control; both pass the spread and border fields on to PageGroup.
 */
#include "ui/CutLayoutGroup.h"

#include "ui/PageGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

namespace qelvar::ui {

namespace {

// Null when no child carries that number, so every control the constructor asks for must already
// be on the dialog; each is used without a check.
template <typename W>
W* find(QDialog& dialog, int id) {
    return dialog.findChild<W*>(controlName(id));
}

}  // namespace

CutLayoutGroup::CutLayoutGroup(QDialog& dialog)
    : QObject(&dialog), m_grid(find<QCheckBox>(dialog, IdGrid)), m_columns(find<QLineEdit>(dialog, IdGridColumns)),
      m_rows(find<QLineEdit>(dialog, IdGridRows)), m_pieceSize(find<QCheckBox>(dialog, IdPieceSize)),
      m_pieceSizeValue(find<QLineEdit>(dialog, IdPieceSizeValue)), m_smart(find<QCheckBox>(dialog, IdSmartCuts)),
      m_tolerance(find<QLineEdit>(dialog, IdTolerance)), m_firstNumber(find<QLineEdit>(dialog, IdFirstNumber)),
      m_showLines(find<QCheckBox>(dialog, IdShowCutLines)), m_overlap(find<QLineEdit>(dialog, IdOverlap)),
      m_archive(find<QComboBox>(dialog, IdArchive)), m_join(find<QCheckBox>(dialog, IdJoin)),
      m_pyramid(find<QCheckBox>(dialog, IdPyramid)), m_pyramidKind(find<QComboBox>(dialog, IdPyramidKind)),
      m_tileSize(find<QLineEdit>(dialog, IdTileSize)), m_pages(new PageGroup(dialog)) {
    // PageGroup's changes go out as this group's own, so a listener needs only this one signal.
    connect(m_pages, &PageGroup::changed, this, &CutLayoutGroup::changed);
    // In the order of the archive kinds; the first, no archive, at first.
    for (const char* kind : {QT_TRANSLATE_NOOP("qelvar::ui::CutLayoutGroup", "不打包"), "CBZ", "ZIP"})
        m_archive->addItem(tr(kind));
    m_archive->setCurrentIndex(0);
    // In the order of the pyramid kinds, DeepZoom first.
    for (const char* kind : {"DeepZoom", "IIIF 2", "IIIF 3", "Zoomify", "XYZ"}) m_pyramidKind->addItem(kind);
    m_pyramidKind->setCurrentIndex(0);
    // A default-made RunSettings supplies the starting text, so the edits begin at the values an
    // untouched run would use.
    const RunSettings defaults;
    m_columns->setText(QString::fromStdString(defaults.gridColumnsText));
    m_rows->setText(QString::fromStdString(defaults.gridRowsText));
    m_pieceSizeValue->setText(QString::fromStdString(defaults.pieceSizeText));
    m_tolerance->setText(QString::fromStdString(defaults.toleranceText));
    m_firstNumber->setText(QString::fromStdString(defaults.firstNumberText));
    m_overlap->setText(QString::fromStdString(defaults.overlapText));

    // A grid and a piece size each replace the cut count: one at a time.
    connect(m_grid, &QCheckBox::clicked, this, [this](bool on) {
        if (on) m_pieceSize->setChecked(false);
    });
    connect(m_pieceSize, &QCheckBox::clicked, this, [this](bool on) {
        if (on) m_grid->setChecked(false);
    });
    // DeepZoom's viewers expect tiles that overlap by a pixel; the other
    // layouts' tiles cannot overlap at all.
    const auto pyramidOverlap = [this] {
        if (!m_pyramid->isChecked()) return;
        // The combo index is one below the stored kind, the same +1 that fill uses, so index 0,
        // DeepZoom, is compared here.
        const bool deepZoom = m_pyramidKind->currentIndex() + 1 == int(PyramidKind::DeepZoom);
        // Only the untouched values swap: "0" becomes "1" for DeepZoom and back again, while other
        // text such as "3" is left as typed.
        if (deepZoom && m_overlap->text() == "0") m_overlap->setText("1");
        if (!deepZoom && m_overlap->text() == "1") m_overlap->setText("0");
    };
    // Tied to clicked, so only a person's click on the box adjusts the overlap; its toggled
    // handler below still reruns applyRules.
    connect(m_pyramid, &QCheckBox::clicked, this, pyramidOverlap);
    connect(m_pyramidKind, &QComboBox::currentIndexChanged, this, [this, pyramidOverlap] {
        pyramidOverlap();
        emit changed();
    });
    for (QCheckBox* box : {m_grid, m_pieceSize, m_smart, m_showLines, m_join, m_pyramid})
        connect(box, &QCheckBox::toggled, this, [this] {
            applyRules();
            emit changed();
        });
    for (QLineEdit* edit : {m_columns, m_rows, m_pieceSizeValue, m_tolerance, m_firstNumber, m_overlap, m_tileSize})
        connect(edit, &QLineEdit::textChanged, this, &CutLayoutGroup::changed);
    // toggled fires only on a change, so this first call is what sets the edits' enabled state
    // from the boxes as they start.
    applyRules();
}

void CutLayoutGroup::applyRules() {
    m_columns->setEnabled(m_grid->isChecked());
    m_rows->setEnabled(m_grid->isChecked());
    m_pieceSizeValue->setEnabled(m_pieceSize->isChecked());
    m_tolerance->setEnabled(m_smart->isChecked());
    m_pyramidKind->setEnabled(m_pyramid->isChecked());
    m_tileSize->setEnabled(m_pyramid->isChecked());
}

void CutLayoutGroup::fill(RunSettings& s) const {
    s.gridEnabled = m_grid->isChecked();
    s.gridColumnsText = m_columns->text().toStdString();
    s.gridRowsText = m_rows->text().toStdString();
    s.pieceSizeEnabled = m_pieceSize->isChecked();
    s.pieceSizeText = m_pieceSizeValue->text().toStdString();
    s.smartCuts = m_smart->isChecked();
    s.toleranceText = m_tolerance->text().toStdString();
    s.firstNumberText = m_firstNumber->text().toStdString();
    s.overlapText = m_overlap->text().toStdString();
    s.archiveIndex = m_archive->currentIndex();
    s.join = m_join->isChecked();
    // 0 means no pyramid; otherwise it is the combo index plus one, so Zoomify at index 3 is
    // stored as 4.
    s.pyramidIndex = m_pyramid->isChecked() ? m_pyramidKind->currentIndex() + 1 : 0;
    // Only the tile size is trimmed, so blank text reads as empty, the kind's own size.
    s.tileSizeText = m_tileSize->text().trimmed().toStdString();
    m_pages->fill(s);
}

bool CutLayoutGroup::showCutLines() const { return m_showLines->isChecked(); }

QWidget* CutLayoutGroup::controlFor(SettingField field) const {
    switch (field) {
    case SettingField::Grid: return m_grid;
    case SettingField::GridColumns: return m_columns;
    case SettingField::GridRows: return m_rows;
    case SettingField::PieceSize: return m_pieceSizeValue;
    case SettingField::Tolerance: return m_tolerance;
    case SettingField::FirstNumber: return m_firstNumber;
    case SettingField::Overlap: return m_overlap;
    case SettingField::Pyramid: return m_pyramid;
    case SettingField::TileSize: return m_tileSize;
    // Fields outside this group go to PageGroup, and its answer, null included, is returned as it
    // is.
    default: return m_pages->controlFor(field);
    }
}

}  // namespace qelvar::ui
