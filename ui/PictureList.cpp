/*
 * Runs a QTableWidget as the list of pictures to cut, with one row per file: a number, a "w*h"
 * size and a path. Paths from add() or from a drop are expanded by PicturePathsFrom and decoded by
 * a PictureAdder, whose in-order results arrive as appended rows. Unreadable files are gathered
 * and reported in one batch when the adder finishes. The rows also carry hidden data: a batch
 * folder on the path item and manual cut lines on the number item. Worker reads go through the
 * LivePictureList overrides.
 */
#include "ui/PictureList.h"

#include "engine/job/StartChecks.h"
#include "ui/EnginePath.h"
#include "ui/PictureAdder.h"
#include "ui/PicturePaths.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTableWidget>

#include <algorithm>
#include <functional>
#include <utility>

namespace qelvar::ui {

namespace {

// Marked with QT_TRANSLATE_NOOP so the text is only translated when tr() is applied at display
// time.
inline constexpr const char* kCountFormat = QT_TRANSLATE_NOOP("qelvar::ui::PictureList", "图片总数:%1");
enum Column { NumberColumn, SizeColumn, PathColumn, ColumnCount };
// Both roles sit on different items: the folder on the path item and the cut lines on the number
// item.
constexpr int kFolderRole = Qt::UserRole;
constexpr int kCutsRole = Qt::UserRole + 1;  // QList<qint64>, on the number column
inline constexpr const char* kOwnCutsTip = QT_TRANSLATE_NOOP("qelvar::ui::PictureList", "按手动放置的分割线切割");

// The mark of a row cut at lines of its own: a picture crossed by two cuts.
QIcon ownCutsMark(int size) {
    // The mark is a square outline with two horizontal lines at one and two thirds of its height,
    // and its pen width is at least 1 pixel.
    QPixmap mark(size, size);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setPen(QPen(QColor(255, 0, 64), std::max(1, size / 8)));
    painter.drawRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    for (int y : {size / 3, 2 * size / 3}) painter.drawLine(0, y, size, y);
    return QIcon(mark);
}

}  // namespace

PictureList::PictureList(QTableWidget& table, QLabel& countLabel, QObject* parent)
    : QObject(parent), m_table(table), m_countLabel(countLabel), m_adder(new PictureAdder(this)) {
    // A report of three columns, the whole row selected.
    m_table.setColumnCount(ColumnCount);
    // The column widths come from the table's width at construction and split it 1:2:7. For
    // example, a 500-pixel table gives columns of 50, 100 and 350.
    const int width = m_table.width();
    const char* headings[] = {QT_TRANSLATE_NOOP("qelvar::ui::PictureList", "编号"),
                              QT_TRANSLATE_NOOP("qelvar::ui::PictureList", "分辨率"),
                              QT_TRANSLATE_NOOP("qelvar::ui::PictureList", "磁盘路径")};
    const int widths[] = {width / 10, 2 * width / 10, 7 * width / 10};
    for (int column = 0; column < ColumnCount; ++column) {
        auto* heading = new QTableWidgetItem(tr(headings[column]));
        heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_table.setHorizontalHeaderItem(column, heading);
        m_table.setColumnWidth(column, widths[column]);
    }
    m_table.verticalHeader()->hide();
    m_table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows get a fixed height of one text line plus 2 pixels; setCuts() sizes the mark 4 pixels
    // below that height.
    m_table.verticalHeader()->setDefaultSectionSize(m_table.fontMetrics().height() + 2);
    m_table.horizontalHeader()->setHighlightSections(false);
    m_table.setShowGrid(true);
    m_table.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With Tab key navigation off, Tab leaves the table and follows the dialog's Tab order instead
    // of moving between cells.
    m_table.setTabKeyNavigation(false);
    m_table.setWordWrap(false);

    connect(m_adder, &PictureAdder::pictureReady, this, &PictureList::appendRow);
    connect(m_adder, &PictureAdder::pictureUnreadable, this, [this](const QString& path) { m_unreadable << path; });
    // added() is emitted on every finish. unreadable() follows only when something failed, and
    // std::exchange empties the list for the next batch.
    connect(m_adder, &PictureAdder::finished, this, [this] {
        emit added();
        if (m_unreadable.isEmpty()) return;
        emit unreadable(std::exchange(m_unreadable, {}));
    });
    connect(m_table.selectionModel(), &QItemSelectionModel::selectionChanged, this, &PictureList::selectionChanged);
    m_viewport = m_table.viewport();
    m_viewport->setAcceptDrops(true);
    m_viewport->installEventFilter(this);
}

void PictureList::add(const QStringList& paths) {
    QStringList folders;
    // The folders list runs parallel to the expanded files, so each file gets its batch folder at
    // the same index.
    const QStringList files = PicturePathsFrom(paths, &folders);
    m_adder->add(files, folders);
    showCount();
}

bool PictureList::isAdding() const { return m_adder->isBusy(); }

bool PictureList::removeSelected() {
    const QModelIndexList selected = m_table.selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        // Only the lowest-numbered selected row is removed, whatever order the selection lists
        // them in.
        const auto first =
            std::min_element(selected.begin(), selected.end(),
                             [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        m_table.removeRow(first->row());
    }
    showCount();
    return !selected.isEmpty();
}

bool PictureList::removeEverySelected() {
    QList<int> rows;
    for (const QModelIndex& index : m_table.selectionModel()->selectedRows()) rows << index.row();
    // From the bottom up, so the rows still to go keep their indexes.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int row : rows) m_table.removeRow(row);
    showCount();
    return !rows.isEmpty();
}

void PictureList::selectAll() { m_table.selectAll(); }

void PictureList::removeAll() {
    m_unreadable.clear();
    // Cancelling the adder drops files still waiting or in decode, so none of them appears as a
    // row after the table is cleared.
    m_adder->cancel();  // "all" includes the pictures still being added
    m_table.setRowCount(0);
    showCount();
}

int PictureList::count() const { return m_table.rowCount(); }

QString PictureList::path(int row) const {
    const QTableWidgetItem* item = row >= 0 && row < m_table.rowCount() ? m_table.item(row, PathColumn) : nullptr;
    return item ? item->text() : QString();
}

QSize PictureList::size(int row) const {
    const QTableWidgetItem* item = row >= 0 && row < m_table.rowCount() ? m_table.item(row, SizeColumn) : nullptr;
    // The size is parsed back from its shown text: "1200*800" splits into two parts and gives
    // QSize(1200, 800). Any other shape gives an invalid QSize.
    const QStringList size = item ? item->text().split(QLatin1Char('*')) : QStringList();
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
}

std::vector<std::int64_t> PictureList::cuts(int row) const {
    const QTableWidgetItem* item = row >= 0 && row < m_table.rowCount() ? m_table.item(row, NumberColumn) : nullptr;
    // A row with no lines of its own has no value stored in this role, which gives an empty list.
    const auto lines = item ? item->data(kCutsRole).value<QList<qint64>>() : QList<qint64>();
    return std::vector<std::int64_t>(lines.begin(), lines.end());
}

void PictureList::setCuts(int row, const std::vector<std::int64_t>& lines) {
    QTableWidgetItem* item = row >= 0 && row < m_table.rowCount() ? m_table.item(row, NumberColumn) : nullptr;
    if (!item) return;
    if (!lines.empty()) {
        // The icon is only made the first time; replacing the lines of a row that already has
        // lines keeps its icon.
        if (item->icon().isNull()) item->setIcon(ownCutsMark(m_table.verticalHeader()->defaultSectionSize() - 4));
        item->setData(kCutsRole, QVariant::fromValue(QList<qint64>(lines.begin(), lines.end())));
        item->setToolTip(tr(kOwnCutsTip));
    } else {
        item->setData(kCutsRole, QVariant());
        item->setIcon(QIcon());
        item->setToolTip(QString());
    }
}

QPersistentModelIndex PictureList::handle(int row) const {
    // A persistent index on the number column moves with its row as rows above it are removed, and
    // it turns invalid when that row goes.
    return row >= 0 && row < m_table.rowCount() ? QPersistentModelIndex(m_table.model()->index(row, NumberColumn))
                                                : QPersistentModelIndex();
}

int PictureList::rowOf(const QPersistentModelIndex& handle) const { return handle.isValid() ? handle.row() : -1; }

std::string PictureList::rowPath(int row) { return toEnginePath(path(row)); }

std::string PictureList::rowFolder(int row) {
    const QTableWidgetItem* item = row >= 0 && row < m_table.rowCount() ? m_table.item(row, PathColumn) : nullptr;
    return item ? toEnginePath(item->data(kFolderRole).toString()) : std::string();
}

void PictureList::appendRow(const QString& path, QSize size, const QString& folder) {
    // Numbered on from the last row as it is now; rows are never renumbered.
    const int row = m_table.rowCount();
    // The new number is the last row's number plus one, so numbers keep rising after removals. For
    // example, if rows 0 to 4 are listed and row 4 is removed, the next row is numbered 4 again,
    // since row 3 is now last.
    const qlonglong number =
        row == 0 ? 0 : qlonglong(AtoiLike(m_table.item(row - 1, NumberColumn)->text().toStdString())) + 1;
    m_table.insertRow(row);
    const QString texts[] = {QString::number(number), QStringLiteral("%1*%2").arg(size.width()).arg(size.height()),
                             path};
    for (int column = 0; column < ColumnCount; ++column)
        m_table.setItem(row, column, new QTableWidgetItem(texts[column]));
    // The row's batch: the folder of a dropped tree its pieces go to.
    m_table.item(row, PathColumn)->setData(kFolderRole, folder);
    showCount();
}

void PictureList::showCount() { m_countLabel.setText(tr(kCountFormat).arg(m_table.rowCount())); }

bool PictureList::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the viewport as it was at the start: while the table is
    // destroyed its viewport still sends events, and the table is no longer
    // one to ask.
    if (watched != m_viewport) return QObject::eventFilter(watched, event);
    // Drag-enter and drag-move are answered like the drop itself, so the cursor already shows
    // whether the drop would be taken.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Always a copy: a drop announced as a move would let a file
        // manager delete the originals once the list has taken them.
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = DroppedPaths(drop->mimeData());
        // A drag with no local paths, or one whose source does not offer a copy, is refused and
        // consumed.
        if (paths.isEmpty() || !(drop->possibleActions() & Qt::CopyAction)) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Paths are only added on the actual drop; the enter and move events just accept.
        if (event->type() == QEvent::Drop) add(paths);
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

}  // namespace qelvar::ui
