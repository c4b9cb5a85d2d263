/*
 * Edits one picture's cut lines, stored in PictureList under a persistent row handle that follows
 * the picture when rows move. An empty stored list means the picture follows the settings' lines.
 * The first add or drag stores the settings' lines plus the edit as the picture's own, and clear
 * or removing the last line hands the picture back. press, dragTo and release form one gesture
 * over m_selected and m_dragging.
 */
#include "ui/CutLineEditor.h"

#include "ui/PictureList.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qelvar::ui {

CutLineEditor::CutLineEditor(PictureList& list, QObject* parent) : QObject(parent), m_list(list) {}

void CutLineEditor::setPicture(int row, std::int64_t length, bool columns) {
    const QPersistentModelIndex handle = m_list.handle(row);
    // A different picture, length or direction would leave the selection, drag and undo pointing
    // at other lines, so they are dropped.
    if (handle != m_row || length != m_length || columns != m_columns) {
        m_selected = -1;
        m_dragging = false;
        m_beforeAdd.reset();
    }
    m_row = handle;
    m_length = std::max<std::int64_t>(length, 0);
    m_columns = columns;
}

void CutLineEditor::setSettingsLines(Lines lines) {
    if (lines == m_settingsLines) return;
    m_settingsLines = std::move(lines);
    // With own lines, the selection indexes those, and they did not change; otherwise it indexed
    // the settings lines just replaced.
    if (!hasOwnLines()) m_selected = -1;
}

void CutLineEditor::setSnap(Snap snap) { m_snap = std::move(snap); }

void CutLineEditor::setEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        m_selected = -1;
        m_dragging = false;
    }
}

int CutLineEditor::row() const { return m_list.rowOf(m_row); }

// A length above 1 leaves room for a line, since placed keeps lines within 1 to length - 1; a
// 2-pixel side takes a line only at 1.
bool CutLineEditor::editable() const { return m_enabled && row() >= 0 && m_length > 1; }

CutLineEditor::Lines CutLineEditor::lines() const {
    Lines own = m_list.cuts(row());
    return own.empty() ? m_settingsLines : own;
}

std::optional<double> CutLineEditor::takenShare() const {
    const Lines all = lines();
    if (!editable() || m_selected < 0 || m_selected >= int(all.size())) return std::nullopt;
    return double(all[std::size_t(m_selected)]) / double(m_length);
}

bool CutLineEditor::hasOwnLines() const { return !m_list.cuts(row()).empty(); }

int CutLineEditor::lineAt(double pos, double reach) const {
    const Lines all = lines();
    int nearest = -1;
    double best = reach;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (const double off = std::abs(double(all[i]) - pos); off <= best) {
            best = off;
            nearest = int(i);
        }
    return nearest;
}

std::int64_t CutLineEditor::placed(double pos, double reach) const {
    const auto inside = [this](std::int64_t y) { return std::clamp<std::int64_t>(y, 1, m_length - 1); };
    const std::int64_t at = inside(std::llround(pos));
    // Rounded, then kept off both edges before and after snapping: on a side of 1000, 999.6 rounds
    // to 1000 and rests at 999.
    return m_snap ? inside(m_snap(at, reach)) : at;
}

void CutLineEditor::press(double pos, double reach) {
    // Cleared first, so undoLastAdd only ever takes back an add made by the latest press.
    m_beforeAdd.reset();
    if (!editable()) return;
    if (const int taken = lineAt(pos, reach); taken >= 0) {
        m_selected = taken;
    } else {
        m_beforeAdd = m_list.cuts(row());
        Lines all = lines();
        const std::int64_t at = placed(pos, reach);
        const auto where = std::lower_bound(all.begin(), all.end(), at);
        m_selected = int(where - all.begin());
        if (where == all.end() || *where != at) all.insert(where, at);
        store(all);
    }
    m_dragging = true;
    emit changed();
}

void CutLineEditor::dragTo(double pos, double reach) {
    Lines all = lines();
    if (!m_dragging || m_selected < 0 || m_selected >= int(all.size())) return;
    const std::int64_t at = placed(pos, reach);
    if (at == all[std::size_t(m_selected)]) return;
    // The first drag of a drawn line makes every drawn line the picture's own.
    all[std::size_t(m_selected)] = at;
    std::stable_sort(all.begin(), all.end());
    // This is the first line at the new place; a line dropped onto another stays beside it until
    // release merges them.
    m_selected = int(std::lower_bound(all.begin(), all.end(), at) - all.begin());
    m_beforeAdd.reset();
    store(all);
    emit changed();
}

void CutLineEditor::release() {
    if (!m_dragging) return;
    m_dragging = false;
    // Lines dragged onto each other are one line.
    if (Lines own = m_list.cuts(row()); !own.empty()) {
        const std::int64_t kept = m_selected >= 0 && m_selected < int(own.size()) ? own[std::size_t(m_selected)] : -1;
        // unique merges only neighbours, which works because press and dragTo keep the lines
        // sorted.
        own.erase(std::unique(own.begin(), own.end()), own.end());
        m_selected = int(std::find(own.begin(), own.end(), kept) - own.begin());
        if (m_selected >= int(own.size())) m_selected = -1;
        store(own);
    }
    emit changed();
}

void CutLineEditor::undoLastAdd() {
    if (!m_beforeAdd || row() < 0) return;
    m_list.setCuts(row(), *m_beforeAdd);
    m_beforeAdd.reset();
    m_selected = -1;
    m_dragging = false;
    emit changed();
}

void CutLineEditor::removeAt(double pos, double reach) {
    if (!editable()) return;
    // A miss sets the selection to -1, so removeSelected removes nothing, and the earlier
    // selection is lost.
    m_selected = lineAt(pos, reach);
    removeSelected();
}

void CutLineEditor::removeSelected() {
    Lines all = lines();
    if (!editable() || m_selected < 0 || m_selected >= int(all.size())) return;
    // Removing the last own line stores an empty list, which hands the picture back to the
    // settings' lines.
    all.erase(all.begin() + m_selected);
    m_selected = -1;
    m_dragging = false;
    store(all);
    emit changed();
}

void CutLineEditor::clear() {
    if (row() < 0) return;
    m_selected = -1;
    m_dragging = false;
    m_beforeAdd.reset();
    m_list.setCuts(row(), {});
    emit changed();
}

void CutLineEditor::store(const Lines& lines) { m_list.setCuts(row(), lines); }

}  // namespace qelvar::ui
