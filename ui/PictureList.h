// The picture list: the pictures waiting to be cut, one row each (number,
// size, path), with their count shown beside it. Files come in through
// "+", drops and the program's arguments and are decoded in the
// background; a run reads the rows live, as they stand when it asks.
#pragma once

#include "engine/run/RunSink.h"

#include <QItemSelection>
#include <QObject>
#include <QPersistentModelIndex>
#include <QSize>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QTableWidget;
class QWidget;

namespace qelvar::ui {

class PictureAdder;

class PictureList : public QObject, public LivePictureList {
    Q_OBJECT
public:
    // Sets up the template's report control and takes over its rows and the
    // count label.
    PictureList(QTableWidget& table, QLabel& countLabel, QObject* parent);

    // Decoded in the background and listed in this order; files no decoder
    // accepts are left out silently. A folder stands for every picture
    // under it, each folder of the tree a batch of its own (rowFolder).
    void add(const QStringList& paths);
    bool isAdding() const;
    // Removes the lowest of the selected rows; false when none is selected.
    bool removeSelected();
    // Every selected row; false when none is selected.
    bool removeEverySelected();
    // Selects every row.
    void selectAll();
    // Every row, and every file still being decoded.
    void removeAll();

    int count() const;
    QString path(int row) const;  // empty when the row is gone
    QSize size(int row) const;    // as listed

    // A row's own cut lines, in its picture's pixels (rows, or columns when
    // cutting into columns), kept with the row wherever it moves and gone
    // with it; none while the settings cut the picture. Rows with lines of
    // their own are marked.
    std::vector<std::int64_t> cuts(int row) const;
    void setCuts(int row, const std::vector<std::int64_t>& lines);
    // A handle that follows the row as other rows go; invalid once it is gone.
    QPersistentModelIndex handle(int row) const;
    int rowOf(const QPersistentModelIndex& handle) const;  // -1 once gone

    // The rows as the worker reads them; on the window's thread only
    // (WindowRunSink hands the worker's calls there).
    int rowCount() override { return count(); }
    std::string rowPath(int row) override;
    std::string rowFolder(int row) override;
    std::vector<std::int64_t> rowCuts(int row) override { return cuts(row); }

signals:
    // The files given so far have all been decoded and listed (or left out).
    void added();
    // The files of the last additions that no decoder accepted, told once
    // all of them are done; never empty.
    void unreadable(const QStringList& paths);
    // Rows were selected (a person's click, or code's).
    void selectionChanged(const QItemSelection& selected);

protected:
    // Files and folders dragged onto the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appendRow(const QString& path, QSize size, const QString& folder);
    void showCount();

    QTableWidget& m_table;
    QWidget* m_viewport = nullptr;  // the table's, where drops arrive
    QLabel& m_countLabel;
    PictureAdder* m_adder;
    QStringList m_unreadable;  // since the last additions were all done
};

}  // namespace qelvar::ui
