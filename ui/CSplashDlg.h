// The splash: the program's picture, without a frame, for three ticks of
// 250 ms while the main window is being made; Enter or Escape ends it early.
#pragma once

#include <QDialog>

#include <cstdint>

class CSplashDlg : public QDialog {
    Q_OBJECT
public:
    // Ticks left before the splash ends, one count for the whole process:
    // only one splash is shown in the life of the program.
    static std::int32_t s_ticksLeft;
    static constexpr int kTickMs = 250;

    explicit CSplashDlg(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
