// The folder browser of the "..." button: a folder view under a title text
// of the caller's, shown inside the dialog as the caller wrote it (line
// breaks kept), starting at the user's home folder.
#pragma once

#include <QDialog>

class QFileDialog;
class QLabel;

namespace qelvar::ui {

class FolderBrowser : public QDialog {
    Q_OBJECT
public:
    FolderBrowser(const QString& title, QWidget* parent = nullptr);

    // The chosen folder; empty until one is chosen.
    QString folder() const;

    QLabel* titleLabel() const { return m_title; }
    QFileDialog* folderView() const { return m_view; }

private:
    QLabel* m_title;
    QFileDialog* m_view;
};

// Shows the browser owned by `owner`; the chosen folder, or an empty text when cancelled.
QString BrowseForFolder(QWidget* owner, const QString& title);

}  // namespace qelvar::ui
