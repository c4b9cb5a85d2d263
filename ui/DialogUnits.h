// Dialog templates are laid out in dialog units, which follow the dialog
// font: a horizontal unit is a quarter of the font's average letter width,
// a vertical unit an eighth of its height. Every window converts through
// this one class, so the arrangement scales with the font and clips no text.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace qelvar::ui {

// The templates ask for "宋体" 9 pt, which this platform does not have; the
// CJK font we ship with gives Chinese text the same role and size.
QFont dialogFont();

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font = dialogFont());

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

    int toPixelsX(int du) const;
    int toPixelsY(int du) const;
    QSize size(int width, int height) const;
    QRect rect(int x, int y, int width, int height) const;

private:
    int m_baseX;  // average width of the 52 letters, rounded
    int m_baseY;  // font height
};

}  // namespace qelvar::ui
