#include "ui/CutLayoutGroup.h"

#include "ui/ControlIds.h"
#include "ui/DialogTemplate.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace qelvar::ui {

namespace {

constexpr int kX = kCutLayoutGroupX + 6;   // the group's inner left edge

QLineEdit* digitsEdit(QDialog& dialog, const DialogUnits& units, const QRect& place, int id, const QString& text) {
    auto* edit = new QLineEdit(text, &dialog);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    placeControl(*edit, units, place, id);
    return edit;
}

QCheckBox* checkBox(QDialog& dialog, const DialogUnits& units, const char* text, const QRect& place, int id) {
    auto* box = new QCheckBox(QString::fromUtf8(text), &dialog);
    placeControl(*box, units, place, id);
    return box;
}

}  // namespace

CutLayoutGroup::CutLayoutGroup(QDialog& dialog, const DialogUnits& units) : QObject(&dialog) {
    auto* group = new QGroupBox(QString::fromUtf8("分割方式"), &dialog);
    group->setObjectName(QStringLiteral("groupCutLayout"));
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeControl(*group, units, {kCutLayoutGroupX, 7, kCutLayoutGroupWidth, 138});
    group->lower();

    const RunSettings defaults;
    m_grid = checkBox(dialog, units, "网格切割", {kX, 19, 60, 10}, IdGrid);
    addStaticText(dialog, units, QString::fromUtf8("列:"), {kX + 10, 33, 12, 8});
    m_columns = digitsEdit(dialog, units, {kX + 23, 31, 22, 12}, IdGridColumns,
                           QString::fromStdString(defaults.gridColumnsText));
    addStaticText(dialog, units, QString::fromUtf8("行:"), {kX + 51, 33, 12, 8});
    m_rows = digitsEdit(dialog, units, {kX + 64, 31, 22, 12}, IdGridRows, QString::fromStdString(defaults.gridRowsText));

    m_pieceSize = checkBox(dialog, units, "限定每块的大小", {kX, 49, 84, 10}, IdPieceSize);
    addStaticText(dialog, units, QString::fromUtf8("最大高(宽):"), {kX + 10, 63, 44, 8});
    m_pieceSizeValue = digitsEdit(dialog, units, {kX + 55, 61, 31, 12}, IdPieceSizeValue,
                                  QString::fromStdString(defaults.pieceSizeText));

    m_smart = checkBox(dialog, units, "智能切刀(避开画格)", {kX, 79, 86, 10}, IdSmartCuts);
    addStaticText(dialog, units, QString::fromUtf8("容差:"), {kX + 10, 93, 22, 8});
    m_tolerance = digitsEdit(dialog, units, {kX + 35, 91, 22, 12}, IdTolerance,
                             QString::fromStdString(defaults.toleranceText));

    addStaticText(dialog, units, QString::fromUtf8("起始图片编号:"), {kX, 111, 52, 8});
    m_firstNumber = digitsEdit(dialog, units, {kX + 53, 109, 33, 12}, IdFirstNumber,
                               QString::fromStdString(defaults.firstNumberText));

    m_showLines = checkBox(dialog, units, "在预览中显示切线", {kX, 127, 86, 10}, IdShowCutLines);

    // A grid and a piece size each replace the cut count: one at a time.
    connect(m_grid, &QCheckBox::clicked, this, [this](bool on) {
        if (on) m_pieceSize->setChecked(false);
    });
    connect(m_pieceSize, &QCheckBox::clicked, this, [this](bool on) {
        if (on) m_grid->setChecked(false);
    });
    for (QCheckBox* box : {m_grid, m_pieceSize, m_smart, m_showLines})
        connect(box, &QCheckBox::toggled, this, [this] {
            applyRules();
            emit changed();
        });
    for (QLineEdit* edit : {m_columns, m_rows, m_pieceSizeValue, m_tolerance, m_firstNumber})
        connect(edit, &QLineEdit::textChanged, this, &CutLayoutGroup::changed);
    applyRules();
}

void CutLayoutGroup::applyRules() {
    m_columns->setEnabled(m_grid->isChecked());
    m_rows->setEnabled(m_grid->isChecked());
    m_pieceSizeValue->setEnabled(m_pieceSize->isChecked());
    m_tolerance->setEnabled(m_smart->isChecked());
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
    default: return nullptr;
    }
}

}  // namespace qelvar::ui
