#pragma once

#include <QRect>
#include <QStringList>
#include <QTableView>

#include <chrono>

#include <optional>
#include <vector>

class QTimer;
class TFileGridModel;
class TFileList;
class TUpdaterElement;

// The string grid of update entries, on the update page and in the history dialog. Grid row 0
// is the heading row (the table's header); grid row r > 0 is table row r - 1. The selected row
// grows to 140 pixels so that its entry shows all of its text. A data row keeps what it shows
// of its entry and makes a cell's text only when the cell is drawn or read, so a history of a
// hundred thousand entries costs no text per cell.
class TFileGrid : public QTableView {
public:
    static constexpr int kHeadingHeight = 20;
    static constexpr int kRowHeight = 45;
    static constexpr int kSelectedRowHeight = 140;
    // Line pitch of the text columns, as a Latin face of the grid's 12 pixels spaces its lines,
    // whatever face draws them: an entry's three lines (title, category, date and size) fit a
    // 45-pixel row below its 2-pixel margin.
    static constexpr int kLinePitch = 14;

    // What a data row shows of one entry (a copy: the list may change while the grid shows it).
    struct TEntryRow {
        int ID = 0;
        QString Title;
        QString Category;
        double RegistDate = 0;
        double Size = 0;
        QStringList Description;
        int Index = 0;                    // the entry's position in the list
        std::optional<double> UpdateDate; // shown in column 4 by the history layout
    };

    explicit TFileGrid(QWidget* parent);

    int ColCount() const;
    void SetColCount(int columns);
    // Row count including the heading row.
    int RowCount() const;
    void SetRowCount(int rows);
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    // Data rows 1, 2, ... show these entries from now on; texts set on data rows before are
    // dropped. The row count must already hold them.
    void SetEntryRows(std::vector<TEntryRow> rows);
    // The current grid row (0 when no data row is current).
    int Row() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 0; }
    // Makes a data row current and selects it whole.
    void SetRow(int row);
    // First grid row whose column-0 text is the given one, or -1.
    int FindRow(const QString& id) const;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;

private:
    // About one frame of a 60 Hz screen: cell changes repaint at most once in it.
    static constexpr std::chrono::milliseconds kFrame{16};

    void grdFileListSelectCell(int row, int previousRow);
    void RepaintChangedCells();

    TFileGridModel* FModel;
    QTimer* FRepaintPause;
    QRect FChanged; // cells changed since the view last heard of them: x column, y row
    QList<int> FChangedRoles;
};

// Draws a cell's text as the update grid shows it (the background is filled first): the
// heading and the ID column on one line, columns 1 and 2 word-wrapped on their line breaks at
// TFileGrid::kLinePitch, progress right-aligned, size centred, the rest plain at the left.
// Row 0 is the heading.
void PaintFileCell(QPainter& painter, const QRect& rect, int col, int row, const QString& text,
                   const QColor& background, const QColor& foreground, const QFont& font);

// Grid layouts of the update list (History false) and the history (History true).
void SetupGrid(TFileGrid& grid, bool history);
// Gives the description column what is left of the grid's width less 30, at least 200.
void FitGridColumns(TFileGrid& grid);
// One row per entry of the layout's kind (applied in the history, else pending).
void FillGrid(const TFileList& list, TFileGrid& grid, bool history);
// A worker's notification shown in its row of the update list: its state, while downloading
// the received and total kilobytes; when it starts extracting its row becomes the current one,
// scrolled to the last visible line (or the list's top). A worker without a row changes nothing.
void ShowWorkerOnGrid(TFileGrid& grid, const TUpdaterElement& worker);
// A click on heading column `column`: sorts the list by ID (column 0) or category (1, 2),
// ascending on the first click on a column and alternating after, keeping the sort state.
// False when the column sorts nothing.
bool SortByHeading(TFileList& list, int column, int& sortColumn, bool& sortDescending);
// The grid's answer to that click: under the hourglass, with the grid disabled, the list is
// sorted and the grid laid out and filled again in the given layout.
void SortGridByHeading(TFileGrid& grid, TFileList& list, int column, int& sortColumn,
                       bool& sortDescending, bool history);
