// The Help dialog: the program's picture and a link to the help file that
// was installed beside the program.
#pragma once

#include "ui/CHyperLink.h"

#include <QDialog>
#include <QFrame>

class CHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHelpDlg(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DoDataExchange();
    void OnInitDialog();

    CHyperLink m_helpLink;  // 1019
    QFrame m_picture;       // 1023
};
