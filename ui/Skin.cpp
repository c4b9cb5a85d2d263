/*
 * Keeps one loaded skin, split into named looks, in a single process-wide State. Init must succeed
 * before LoadFromResource will read anything, and only a file that yields at least one look
 * replaces the skin already loaded. SetWindowSkin and SetDialogSkin then put a look's sheet on one
 * window or on the whole application, and both refuse a look that was not loaded.
 */
#include "ui/Skin.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QWidget>

namespace qelvar::ui::Skin {

namespace {

struct State {
    bool initialised = false;
    QHash<QString, QString> looks;  // look name -> its sheet, the common part included
};

State& state() {
    static State s;
    return s;
}

// A marker is a whole line holding only a look comment. With lines A, marker X, B, marker Y, C,
// look X gets A+B and look Y gets A+C, because the text before the first marker goes to every
// look; a name used twice collects both of its parts.
QHash<QString, QString> splitLooks(const QString& text) {
    static const QRegularExpression marker(QStringLiteral(R"(^[ \t]*/\*[ \t]*look:[ \t]*(\S+)[ \t]*\*/[ \t]*$)"),
                                           QRegularExpression::MultilineOption);
    QHash<QString, QString> looks;
    QString common;
    QString current;
    qsizetype from = 0;
    auto it = marker.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString part = text.mid(from, match.capturedStart() - from);
        if (current.isEmpty())
            common = part;
        else
            looks[current] += part;
        current = match.captured(1);
        from = match.capturedEnd();
    }
    // Text with no marker at all gives no looks, and LoadFromResource treats that as failure.
    if (!current.isEmpty()) looks[current] += text.mid(from);
    for (QString& sheet : looks) sheet.prepend(common);
    return looks;
}

}  // namespace

bool Init(const QString&) {
    // One kind of program only (a single main window), so the kind changes nothing.
    if (!qApp) return false;
    state().initialised = true;
    return true;
}

bool LoadFromResource(const QString& name, const QString& type) {
    if (!state().initialised) return false;
    QFile file(QStringLiteral(":/%1/%2").arg(type, name));
    if (!file.open(QIODevice::ReadOnly)) return false;
    QHash<QString, QString> looks = splitLooks(QString::fromUtf8(file.readAll()));
    if (looks.isEmpty()) return false;
    state().looks = std::move(looks);
    return true;
}

QString LookSheet(const QString& look) { return state().looks.value(look); }

bool SetWindowSkin(QWidget* window, const QString& look) {
    if (!window || !state().looks.contains(look)) return false;
    window->setStyleSheet(LookSheet(look));
    return true;
}

bool SetDialogSkin(const QString& look) {
    if (!state().looks.contains(look)) return false;
    // Fusion draws the same everywhere, so the sheet looks alike on every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    qApp->setStyleSheet(LookSheet(look));
    return true;
}

}  // namespace qelvar::ui::Skin
