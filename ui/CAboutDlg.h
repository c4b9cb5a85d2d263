// The About dialog: product, rights, the maker's lines and a link to the
// maker's web site.
#pragma once

#include "ui/CHyperLink.h"

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

private:
    void DoDataExchange();

    CHyperLink m_moreLink;  // 1028, kept hidden
    CHyperLink m_siteLink;  // 1027
};
