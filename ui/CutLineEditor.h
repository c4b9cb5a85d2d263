// The cut lines of one picture as a person places them: added, taken,
// dragged and removed, in the picture's own pixels along the side the cuts
// cross (rows, or columns when cutting into columns). The lines are kept with
// the picture's row of the list; until the first edit the picture is cut by
// the settings, and the lines drawn for those are where editing starts.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qelvar::ui {

class PictureList;

class CutLineEditor : public QObject {
    Q_OBJECT
public:
    using Lines = std::vector<std::int64_t>;
    // Where a line placed at a position comes to rest, plain lines drawing
    // it from as far as `reach` picture pixels.
    using Snap = std::function<std::int64_t(std::int64_t line, double reach)>;

    CutLineEditor(PictureList& list, QObject* parent);

    // The picture shown: a row of the list and the length of the side its
    // lines lie along (columns: its width, else its height); row -1 for none.
    void setPicture(int row, std::int64_t length, bool columns);
    // The lines the settings cut the picture at, as drawn (none when they
    // are not drawn), and where a placed line snaps to.
    void setSettingsLines(Lines lines);
    void setSnap(Snap snap);
    // Off while the settings make no pieces to place lines between (a pyramid).
    void setEnabled(bool enabled);

    bool editable() const;
    int row() const;
    std::int64_t length() const { return m_length; }
    bool columns() const { return m_columns; }
    // The picture's own lines, or the settings' until it has its own.
    Lines lines() const;
    bool hasOwnLines() const;
    int selected() const { return m_selected; }
    // Where the line taken lies, as a share of the side; none when none is taken.
    std::optional<double> takenShare() const;
    bool dragging() const { return m_dragging; }

    // The line nearest `pos` within `reach`, both in picture pixels; -1 for none.
    int lineAt(double pos, double reach) const;
    // The left button went down: takes the line under the pointer, or adds
    // one there, taken as well so that it can be dragged into place.
    void press(double pos, double reach);
    void dragTo(double pos, double reach);
    void release();
    // A double click's first press added a line: it is taken back.
    void undoLastAdd();
    void removeAt(double pos, double reach);
    void removeSelected();
    // Gives the picture back to the settings.
    void clear();

signals:
    // The lines, the selection or a drag changed.
    void changed();

private:
    void store(const Lines& lines);
    std::int64_t placed(double pos, double reach) const;

    PictureList& m_list;
    QPersistentModelIndex m_row;
    std::int64_t m_length = 0;
    bool m_columns = false;
    Lines m_settingsLines;
    Snap m_snap;
    bool m_enabled = true;
    int m_selected = -1;
    bool m_dragging = false;
    // What the picture's own lines were before the last press added one.
    std::optional<Lines> m_beforeAdd;
};

}  // namespace qelvar::ui
