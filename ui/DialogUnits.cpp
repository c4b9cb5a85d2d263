#include "ui/DialogUnits.h"

#include <QFontMetrics>

namespace qelvar::ui {

namespace {

// Like the classic MulDiv: a * b / c rounded to the nearest integer, halves
// away from zero (all our values are non-negative dialog coordinates).
int mulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    return static_cast<int>((product >= 0 ? product + c / 2 : product - c / 2) / c);
}

}  // namespace

QFont dialogFont() {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(9);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    m_baseX = (letters / 26 + 1) / 2;  // the average of 52, rounded as Windows does it
    m_baseY = metrics.height();
}

int DialogUnits::toPixelsX(int du) const { return mulDiv(du, m_baseX, 4); }
int DialogUnits::toPixelsY(int du) const { return mulDiv(du, m_baseY, 8); }

QSize DialogUnits::size(int width, int height) const { return {toPixelsX(width), toPixelsY(height)}; }

QRect DialogUnits::rect(int x, int y, int width, int height) const {
    return {toPixelsX(x), toPixelsY(y), toPixelsX(width), toPixelsY(height)};
}

}  // namespace qelvar::ui
