// Placeholder until the About dialog is written.
#pragma once
#include <QDialog>
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr) : QDialog(parent) {}
};
