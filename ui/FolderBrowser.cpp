#include "ui/FolderBrowser.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace qelvar::ui {

FolderBrowser::FolderBrowser(const QString& title, QWidget* parent)
    : QDialog(parent), m_title(new QLabel(title, this)), m_view(new QFileDialog(this)) {
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);

    // Qt's own folder view, embedded: a platform dialog has no place for a
    // text of ours, and a window caption cannot break a line.
    m_view->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    m_view->setFileMode(QFileDialog::Directory);
    m_view->setWindowFlags(Qt::Widget);
    m_view->setDirectory(QDir::homePath());
    connect(m_view, &QDialog::finished, this, &QDialog::done);
    // The platform's own caption for such a dialog, in the user's language.
    setWindowTitle(m_view->windowTitle());

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_view, 1);
    resize(m_view->sizeHint().width(), m_view->sizeHint().height() + m_title->sizeHint().height());
}

QString FolderBrowser::folder() const {
    return result() == QDialog::Accepted ? m_view->selectedFiles().value(0) : QString();
}

QString BrowseForFolder(QWidget* owner, const QString& title) {
    FolderBrowser browser(title, owner);
    browser.exec();
    return browser.folder();
}

}  // namespace qelvar::ui
