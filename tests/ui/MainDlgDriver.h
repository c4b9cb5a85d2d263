// Driving the main window as a person would, for the window's tests: the
// platform dialogs answered by the test, message boxes answered and noted,
// controls found by their numbers.
#pragma once

#include "engine/kit/Io.h"
#include "ui/CMainDlg.h"
#include "ui/ControlIds.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace qelvar::ui;

namespace {

// The window with its platform dialogs answered by the test.
class TestMainDlg : public CMainDlg {
public:
    QStringList nextFiles;
    QString nextFolder;
    int fileDialogs = 0;

protected:
    QStringList choosePictureFiles() override {
        ++fileDialogs;
        return nextFiles;
    }
    QString chooseFolder() override { return nextFolder; }
};

struct SeenBox {
    QString caption, text;
    bool plain = false;        // no icon and only an OK button
    bool captionFits = false;  // wide enough for the window manager to show its caption
};

// Answers every message box the window opens, as a person pressing OK, and
// notes what it said. `onBox` may act before OK is pressed.
class BoxAnswerer : public QObject {
public:
    QList<SeenBox> boxes;
    std::function<void(QMessageBox&)> onBox;

    BoxAnswerer() {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_timer.start(5);
    }

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        boxes.append({box->windowTitle(), box->text(),
                      box->icon() == QMessageBox::NoIcon && box->standardButtons() == QMessageBox::Ok,
                      box->width() >= CaptionWidth(*box)});
        if (onBox) onBox(*box);
        // A box with other buttons is answered by onBox.
        if (box->isVisible())
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    }
    QTimer m_timer;
};

template <typename W = QWidget>
inline W* control(const QWidget& dlg, int id) {
    auto* w = dlg.findChild<W*>(controlName(id));
    if (!w) qFatal("control %d missing", id);
    return w;
}

inline QStringList infoLines(const QWidget& dlg) {
    QStringList lines;
    auto* list = control<QListWidget>(dlg, IdInfoList);
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

inline QString cell(const QWidget& dlg, int row, int column) {
    return control<QTableWidget>(dlg, IdPictureList)->item(row, column)->text();
}

inline QString writePicture(const QDir& dir, const QString& name, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    if (!image.save(path)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline void click(const QWidget& dlg, int id) { QTest::mouseClick(control(dlg, id), Qt::LeftButton); }

// Types the text over what the edit holds, key by key.
inline void type(const QWidget& dlg, int id, const QString& text) {
    auto* edit = control<QLineEdit>(dlg, id);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Adds the files through "+" and waits until they are decoded and listed.
inline void addPictures(TestMainDlg& dlg, const QStringList& files) {
    dlg.nextFiles = files;
    click(dlg, IdAddPictures);
    QTRY_VERIFY(!dlg.isAddingPictures());
}

inline void selectRows(const QWidget& dlg, std::initializer_list<int> rows) {
    auto* list = control<QTableWidget>(dlg, IdPictureList);
    list->clearSelection();
    for (int row : rows)
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The box a start shows, answered; empty when none came.
inline QString startAndAnswer(TestMainDlg& dlg) {
    QString said;
    QTimer::singleShot(50, [&said] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    click(dlg, IdStart);
    return said;
}

// A PNG written as its rows come, so that it may be too large to hold whole:
// row y's RGB bytes from `rowAt`.
inline QString writeRowsAsPng(const QDir& dir, const QString& name, QSize size,
                              const std::function<const std::uint8_t*(int y)>& rowAt) {
    const auto encoder = qelvar::kit::largePieceEncoder(qelvar::kit::Format::Png);
    qelvar::kit::PictureView settings;
    settings.width = std::uint32_t(size.width());
    settings.height = std::uint32_t(size.height());
    std::vector<std::uint8_t> bytes;
    qelvar::kit::Error error;
    bool ok = encoder && encoder->start(settings, bytes, error);
    for (int y = 0; ok && y < size.height(); ++y) ok = encoder->addRow(rowAt(y), error);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!ok || !encoder->finish(error) || !file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QString appName() { return QCoreApplication::applicationName(); }

// Answers the question asked on leaving during a run, once it stands. A timer
// of its own: the question opens inside whatever handler left the window,
// and a timer never fires again inside its own handler.
inline void answerLeaveQuestionSoon(QMessageBox::StandardButton answer, QStringList* texts = nullptr) {
    QTimer::singleShot(10, qApp, [answer, texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->button(QMessageBox::Yes)) return answerLeaveQuestionSoon(answer, texts);
        if (texts) texts->append(box->text());
        box->button(answer)->click();
    });
}

}  // namespace
