/*
 * Shows the update entries as a table and draws their cells. FillGrid copies the pending or the
 * applied entries of the list into the grid's model, which makes a cell's text on demand unless
 * SetCell has stored one for it; the delegate then paints it through PaintFileCell. Grid rows
 * count from 1, with row 0 for the headings, while model rows count from 0, so calls crossing
 * between the two shift by one. SetupGrid has to come before FillGrid: the first makes the
 * columns, the second the rows. During a run ShowWorkerOnGrid writes progress over the entries'
 * own texts.
 */
#include "update/ui/FileGrid.h"

#include "common/Convert.h"
#include "common/DateTime.h"
#include "update/FileList.h"
#include "update/Updater.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>

#include <map>

namespace {

constexpr int kColumns = 7;
constexpr int kDescriptionColumn = 2;
// FitGridColumns leaves this many pixels free beside the columns as long as the description keeps
// its minimum width.
constexpr int kFitMargin = 30;
constexpr int kDescriptionMinimum = 200;
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kBaseline = 12; // below a line's top, for the grid's 12-pixel face

// Column 1 of an entry: its title lines, category, registration date and size.
QString TitleText(const TFileGrid::TEntryRow& entry) {
    // A title "A<br>B" becomes two lines, so its cell has four: A, B, the category, then date and
    // size.
    QString title = entry.Title;
    title.replace(QStringLiteral("<br>"), kCrLf);
    return title + kCrLf + entry.Category + kCrLf + DateTime::FormatDate(entry.RegistDate) +
           QStringLiteral("　") + Convert::FloatToStr(entry.Size) + QStringLiteral("MB");
}

// Columns 5 and 6 have no text of their own, and column 4 has none for a pending entry; they stay
// blank until SetCell fills them during a run.
QString EntryText(const TFileGrid::TEntryRow& entry, int col) {
    switch (col) {
    case 0:
        return QString::number(entry.ID);
    case 1:
        return TitleText(entry);
    case 2: {
        QString description;
        // The last line gets a break too, so the text ends in an empty line, which takes up height
        // in the cell but draws nothing.
        for (const QString& line : entry.Description)
            description += line + kCrLf;
        return description;
    }
    // Index is the entry's position in the file list at the time of FillGrid, not its row; sorting
    // the list makes it stale until the grid is filled again.
    case 3:
        return QString::number(entry.Index);
    case 4:
        return entry.UpdateDate ? DateTime::FormatDateTime(*entry.UpdateDate) : QString();
    default:
        return QString();
    }
}

// The grid's cells drawn by PaintFileCell over the view's own background.
class TFileCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        // PaintFileCell keeps row 0 for headings, hence the 1 added to the model's row. The base
        // class does not paint at all, so whatever a cell shows has to be drawn there.
        PaintFileCell(
            *painter, option.rect, index.column(), index.row() + 1, index.data().toString(),
            selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base),
            selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text),
            option.font);
    }
};

// Windows' edit-control line breaks: CR LF, a lone CR or a lone LF each end a line.
QString EditControlLines(QString text) {
    // The pairs must go first: replacing the lone CR before them would turn each CR LF into two
    // breaks and put a blank line after every line.
    text.replace(kCrLf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The text word-wrapped, each line break starting a new line, lines at that pitch whatever face
// draws them: a Japanese face's taller line box would push an entry's third line out of
// its row.
void DrawWrappedLines(QPainter& painter, const QRect& rect, const QString& text,
                      const QFont& font) {
    // Intersecting keeps the clip the view has already set. The clip is not undone here; the
    // caller's save and restore does that.
    painter.setClipRect(rect, Qt::IntersectClip);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    int top = rect.top();
    for (const QString& paragraph : EditControlLines(text).split(QLatin1Char('\n'))) {
        // Paragraphs starting below the cell are skipped; one that starts inside and runs past the
        // bottom is cut by the clip.
        if (top > rect.bottom())
            break;
        QTextLayout layout(paragraph, font, painter.device());
        layout.setTextOption(option);
        layout.beginLayout();
        // An empty paragraph still yields one line, so blank lines in the text keep their height.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(rect.width());
            // Places the line by its baseline instead of its box. With top 100 the baseline lies
            // at 112 for any face: an ascent of 11 puts the line at 101, one of 14 at 98.
            line.setPosition(QPointF(0, top + kBaseline - line.ascent()));
            top += TFileGrid::kLinePitch;
        }
        layout.endLayout();
        // The lines already carry their vertical position in painter coordinates, so only the left
        // edge is added here.
        layout.draw(&painter, QPointF(rect.left(), 0));
    }
}

} // namespace

// The grid's cells: the headings, the entries of the data rows, and the texts set on single
// cells (progress and state during a run), which win over the entry's own.
class TFileGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(FRows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : FColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return QVariant();
        // Falls back in three steps: the cell's text, its column's heading, then a fixed word for
        // columns without a heading, such as the last two of the history view.
        if (role == Qt::AccessibleTextRole) {
            // Screen readers name an empty cell after its column.
            const QString text = Text(index.column(), index.row()).trimmed();
            if (!text.isEmpty())
                return text;
            const QString heading = Heading(index.column()).trimmed();
            return heading.isEmpty() ? QStringLiteral("空欄") : heading;
        }
        if (role != Qt::DisplayRole)
            return QVariant();
        return Text(index.column(), index.row());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return Heading(section);
    }

    QString Heading(int col) const {
        return col >= 0 && col < FHeadings.size() ? FHeadings[col] : QString();
    }
    void SetHeading(int col, const QString& text) {
        // Indexing FHeadings by a column below FColumns is valid because SetColumns resizes both
        // together.
        if (col < 0 || col >= FColumns || FHeadings[col] == text)
            return;
        FHeadings[col] = text;
        Q_EMIT headerDataChanged(Qt::Horizontal, col, col);
    }

    // Text of a data row's cell (rows from 0).
    QString Text(int col, int row) const {
        if (col < 0 || col >= FColumns || row < 0 || row >= rowCount())
            return QString();
        // A stored text wins even when it is empty, so setting a cell to an empty string hides the
        // entry's own text.
        if (const auto set = FTexts.find({row, col}); set != FTexts.end())
            return set->second;
        const auto& entry = FRows[static_cast<size_t>(row)];
        return entry ? EntryText(*entry, col) : QString();
    }
    void SetText(int col, int row, const QString& text) {
        // The comparison is with the text now visible, whether stored or the entry's own. An equal
        // text stores nothing and sends no signal, so repeated notifications cost no repaint.
        if (col < 0 || col >= FColumns || row < 0 || row >= rowCount() || Text(col, row) == text)
            return;
        FTexts[{row, col}] = text;
        const QModelIndex cell = index(row, col);
        Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
    }

    // The begin and end calls must enclose the change of FColumns, since views ask for the count
    // around them and rely on it matching what was announced.
    void SetColumns(int columns) {
        columns = qMax(0, columns);
        if (columns > FColumns) {
            beginInsertColumns(QModelIndex(), FColumns, columns - 1);
            FColumns = columns;
            FHeadings.resize(columns);
            endInsertColumns();
        } else if (columns < FColumns) {
            beginRemoveColumns(QModelIndex(), columns, FColumns - 1);
            FColumns = columns;
            FHeadings.resize(columns);
            // The map is ordered by row first, so the texts of a removed column are scattered
            // through it and the whole map has to be searched.
            std::erase_if(FTexts,
                          [columns](const auto& set) { return set.first.second >= columns; });
            endRemoveColumns();
        }
    }
    // Added rows hold no entry and read as blank until SetEntries fills them.
    void SetRows(int rows) {
        rows = qMax(0, rows);
        const int count = rowCount();
        if (rows > count) {
            beginInsertRows(QModelIndex(), count, rows - 1);
            FRows.resize(static_cast<size_t>(rows));
            endInsertRows();
        } else if (rows < count) {
            beginRemoveRows(QModelIndex(), rows, count - 1);
            FRows.resize(static_cast<size_t>(rows));
            // Row-first order puts the texts of the removed rows at the end of the map. With rows
            // = 3, everything from key (3, 0) on is erased.
            FTexts.erase(FTexts.lower_bound({rows, 0}), FTexts.end());
            endRemoveRows();
        }
    }
    // Fills the existing rows from the top and never adds any: surplus entries are dropped, and
    // rows beyond the given entries keep their content.
    void SetEntries(std::vector<TFileGrid::TEntryRow> entries) {
        const int count = qMin(static_cast<int>(entries.size()), rowCount());
        if (count == 0)
            return;
        for (int r = 0; r < count; ++r)
            FRows[static_cast<size_t>(r)] = std::move(entries[static_cast<size_t>(r)]);
        // Stored texts belong to a row, not to an entry. They go when the row gets a new entry;
        // otherwise the progress of one entry would appear on another after a sort.
        FTexts.erase(FTexts.begin(), FTexts.lower_bound({count, 0}));
        // Without columns there is no valid index to announce.
        if (FColumns > 0)
            Q_EMIT dataChanged(index(0, 0), index(count - 1, FColumns - 1), {Qt::DisplayRole});
    }

private:
    int FColumns = 0;
    QStringList FHeadings;
    // One element per data row; an empty one is a row that has no entry yet.
    std::vector<std::optional<TFileGrid::TEntryRow>> FRows;
    std::map<std::pair<int, int>, QString> FTexts; // by (row, column)
};

// The model, the timer and the delegate are children of the grid and are destroyed with it.
TFileGrid::TFileGrid(QWidget* parent)
    : QTableView(parent), FModel(new TFileGridModel(this)), FRepaintPause(new QTimer(this)) {
    setModel(FModel);
    setObjectName(QStringLiteral("grdFileList"));
    setFocusPolicy(Qt::NoFocus);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
    setShowGrid(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(kHeadingHeight);
    // The style's own minimum could otherwise widen narrow columns such as the 35 pixels of the
    // ID.
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(12);
    setFont(tahoma);
    setItemDelegate(new TFileCellDelegate(this));
    FRepaintPause->setSingleShot(true);
    FRepaintPause->setTimerType(Qt::PreciseTimer);
    FRepaintPause->callOnTimeout(this, [this] { RepaintChangedCells(); });
    // This must follow setModel, which creates the selection model connected here. A later
    // setModel would bring a new selection model without this connection.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                grdFileListSelectCell(current.row(), previous.row());
            });
}

// Cell texts change with every notification of a run, far more often than a screen shows
// frames. The model announces every change (its observers see each text), but the view is told
// of the changed cells at most once a frame and so repaints at most once a frame; the first
// change after a quiet frame is shown at once.
void TFileGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QList<int>& roles) {
    // To Qt an empty role list means all roles, so once either list is empty the merged one must
    // be empty too; appending would narrow it to the roles of the other.
    FChangedRoles = FChanged.isNull()                            ? roles
                    : FChangedRoles.isEmpty() || roles.isEmpty() ? QList<int>()
                                                                 : FChangedRoles + roles;
    // Columns are x and rows are y, and the gathered area is one bounding rectangle. Changes at
    // column 4, row 2 and column 6, row 5 repaint columns 4 to 6 of rows 2 to 5.
    FChanged = FChanged.united(QRect(QPoint(topLeft.column(), topLeft.row()),
                                     QPoint(bottomRight.column(), bottomRight.row())));
    if (!FRepaintPause->isActive())
        RepaintChangedCells();
}

void TFileGrid::RepaintChangedCells() {
    // Rows or columns may have been removed since the change was gathered, so the area is cut to
    // what the model still has before indexes are made from it.
    const QRect changed =
        FChanged.intersected(QRect(0, 0, FModel->columnCount(), FModel->rowCount()));
    FChanged = QRect();
    if (changed.isEmpty())
        return; // a quiet frame: the next change is shown at once
    // The base class's method is called by name; the grid's own would only gather the change
    // again.
    QTableView::dataChanged(FModel->index(changed.top(), changed.left()),
                            FModel->index(changed.bottom(), changed.right()), FChangedRoles);
    // The timer calls this method again when the pause ends: changes gathered meanwhile are shown
    // and start another pause, while an empty area leaves the timer stopped.
    FRepaintPause->start(kFrame);
}

int TFileGrid::ColCount() const {
    return FModel->columnCount();
}

void TFileGrid::SetColCount(int columns) {
    FModel->SetColumns(columns);
}

int TFileGrid::RowCount() const {
    return FModel->rowCount() + 1;
}

void TFileGrid::SetRowCount(int rows) {
    // A count of 0 or less leaves no data row, and RowCount then still returns 1 for the headings.
    FModel->SetRows(rows - 1);
}

QString TFileGrid::Cell(int col, int row) const {
    return row == 0 ? FModel->Heading(col) : FModel->Text(col, row - 1);
}

void TFileGrid::SetCell(int col, int row, const QString& text) {
    // Only a changed text repaints its cell.
    if (row == 0)
        FModel->SetHeading(col, text);
    else
        FModel->SetText(col, row - 1, text);
}

void TFileGrid::SetEntryRows(std::vector<TEntryRow> rows) {
    FModel->SetEntries(std::move(rows));
}

void TFileGrid::SetRow(int row) {
    if (row < 1 || row >= RowCount())
        return;
    // Changing the current cell also reaches grdFileListSelectCell, which adjusts the row heights.
    // If the row is already current, no such call comes.
    setCurrentIndex(FModel->index(row - 1, 0));
    selectRow(row - 1);
}

// Compares the displayed text of column 0 and returns the first match as a grid row, counted from
// 1, or -1 if there is none.
int TFileGrid::FindRow(const QString& id) const {
    for (int r = 1; r < RowCount(); ++r)
        if (Cell(0, r) == id)
            return r;
    return -1;
}

void TFileGrid::grdFileListSelectCell(int row, int previousRow) {
    const int rows = FModel->rowCount();
    // The row is -1 when there is no current cell any more. While the grid is disabled, as at the
    // start of a sort, a change of the current row leaves the heights alone.
    if (!isEnabled() || row < 0 || row >= rows)
        return;
    // The previous row may have been removed in the meantime, so it is checked against the present
    // count as well.
    if (previousRow >= 0 && previousRow < rows)
        setRowHeight(previousRow, kRowHeight);
    setRowHeight(row, kSelectedRowHeight);
}

namespace {

// A single line wider than its cell is drawn smaller, down to 10 pixels, rather than cut: the
// shipped face outgrows the state column's 75 pixels with "ダウンロード中".
void DrawLine(QPainter& painter, const QRect& room, Qt::Alignment alignment, const QString& text) {
    constexpr int kSmallestPixels = 10;
    QFont font = painter.font();
    // QFontInfo gives the pixel size of the face really used, also for a font set in points, where
    // QFont itself has no pixel size to give.
    int pixels = QFontInfo(font).pixelSize();
    // A 12-pixel font is tried at 12 and 11 and ends at 10 at the latest, where the text is drawn
    // even if it is still too wide.
    while (pixels > kSmallestPixels && QFontMetrics(font).horizontalAdvance(text) > room.width())
        font.setPixelSize(--pixels);
    painter.setFont(font);
    painter.drawText(room, alignment | Qt::TextSingleLine, text);
}

} // namespace

void PaintFileCell(QPainter& painter, const QRect& rect, int col, int row, const QString& text,
                   const QColor& background, const QColor& foreground, const QFont& font) {
    // The painter is shared with the cells drawn after this one; restoring it drops the pen, the
    // font and the clip set by the helpers.
    painter.save();
    painter.fillRect(rect, background);
    painter.setPen(foreground);
    painter.setFont(font);
    if (row == 0) {
        DrawLine(painter, rect, Qt::AlignCenter, text);
    } else if (col == 0) {
        DrawLine(painter, rect.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    } else if (col == 1 || col == 2) {
        DrawWrappedLines(painter, rect.adjusted(2, 2, 0, 0), text, font);
    } else if (col == 4) {
        DrawLine(painter, rect.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    } else if (col == 5) {
        DrawLine(painter, rect, Qt::AlignCenter, text);
    } else {
        // Columns 3 and 6 get here, the index and the state.
        DrawLine(painter, rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.restore();
}

void SetupGrid(TFileGrid& grid, bool history) {
    grid.SetColCount(kColumns);
    // The headings and one blank data row, which SetRow(1) below needs in order to have something
    // to select.
    grid.SetRowCount(2);
    grid.verticalHeader()->setDefaultSectionSize(TFileGrid::kRowHeight);
    const QStringList headings =
        history ? QStringList{QStringLiteral("ID"),
                              QStringLiteral("分類/登録日"),
                              QStringLiteral("説明"),
                              QStringLiteral("Index"),
                              QStringLiteral("更新日"),
                              QString(),
                              QString()}
                : QStringList{QStringLiteral("ID"),   QStringLiteral("分類/登録日"),
                              QStringLiteral("説明"), QStringLiteral("Index"),
                              QStringLiteral("進行"), QStringLiteral("サイズ"),
                              QStringLiteral("状態")};
    // The first set is for pending entries, the second for the history; a width of 0 hides the
    // column. The 425 of the description is provisional, as FitGridColumns replaces it at the end.
    const int widths[2][kColumns] = {{35, 160, 425, 0, 45, 45, 75}, {35, 160, 425, 0, 130, 0, 0}};
    for (int c = 0; c < kColumns; ++c) {
        grid.SetCell(c, 0, headings[c]);
        const int width = widths[history ? 1 : 0][c];
        grid.setColumnHidden(c, width == 0);
        grid.setColumnWidth(c, width);
    }
    grid.SetRow(1);
    FitGridColumns(grid);
}

void FitGridColumns(TFileGrid& grid) {
    if (grid.ColCount() < kColumns)
        return;
    grid.setEnabled(false);
    int others = 0;
    for (int c = 0; c < grid.ColCount(); ++c)
        if (c != kDescriptionColumn && !grid.isColumnHidden(c))
            others += grid.columnWidth(c);
    // A hidden grid's viewport keeps its size from before the grid was last resized; its client
    // width then comes from the frame.
    const int client =
        grid.isVisible() ? grid.viewport()->width() : grid.maximumViewportSize().width();
    // When the description would fall below its minimum, others is reset so that the subtraction
    // below gives exactly that minimum. With other columns of 360, a client width of 800 leaves
    // 410; a width of 500 would leave 110, so others becomes 270 and the description 200, and the
    // columns together exceed the client width.
    if (client - others - kFitMargin < kDescriptionMinimum)
        others = client - kFitMargin - kDescriptionMinimum;
    grid.setColumnWidth(kDescriptionColumn, client - others - kFitMargin);
    grid.setEnabled(true);
}

void FillGrid(const TFileList& list, TFileGrid& grid, bool history) {
    // The row count is set before the entries are handed over, because SetEntryRows fills existing
    // rows only. It also clears the view when nothing matches, since an empty set of entries
    // changes nothing.
    grid.SetRowCount((history ? list.AppliedCount() : list.PendingCount()) + 1);
    std::vector<TFileGrid::TEntryRow> rows;
    rows.reserve(static_cast<size_t>(grid.RowCount() - 1));
    for (int i = 0; i < list.Count(); ++i) {
        const TFileElement& entry = *list.Items(i);
        if (entry.FApplied != history)
            continue;
        rows.push_back({entry.FID, entry.FTitle, entry.FCategory, entry.FRegistDate, entry.FSize,
                        entry.FDescription, i,
                        history ? std::optional<double>(entry.FUpdateDate) : std::nullopt});
    }
    grid.SetEntryRows(std::move(rows));
}

// sortDescending holds the direction for the next click on sortColumn. A first click on column 0
// sorts with false and stores true, a second sorts with true and stores false. Columns 1 and 2
// share the category key but count as different columns, so moving between them starts again with
// false. Other columns sort nothing and return false.
bool SortByHeading(TFileList& list, int column, int& sortColumn, bool& sortDescending) {
    if (column != sortColumn)
        sortDescending = false;
    if (column == 0)
        list.Sort(skID, sortDescending);
    else if (column == 1 || column == 2)
        list.Sort(skCategory, sortDescending);
    else
        return false;
    sortDescending = !sortDescending;
    sortColumn = column;
    return true;
}

void SortGridByHeading(TFileGrid& grid, TFileList& list, int column, int& sortColumn,
                       bool& sortDescending, bool history) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    grid.setEnabled(false);
    // Enables the grid and takes back the wait cursor on both ways out, including the early return
    // for a column that does not sort.
    struct TRestore {
        TFileGrid& Grid;
        ~TRestore() {
            Grid.setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    } restore{grid};
    if (!SortByHeading(list, column, sortColumn, sortDescending))
        return;
    SetupGrid(grid, history);
    FillGrid(list, grid, history);
}

// The row is looked up by ID on each call, so a worker still finds its entry after a sort; a
// worker whose entry is not shown changes nothing.
void ShowWorkerOnGrid(TFileGrid& grid, const TUpdaterElement& worker) {
    const int row = grid.FindRow(QString::number(worker.ID()));
    if (row < 0)
        return;
    grid.SetCell(6, row, UpdaterStateCaption(worker.State()));
    // Other states leave columns 4 and 5 alone, so the last figures of a download stay visible
    // while the package is unpacked and applied.
    if (worker.State() == usDownloading) {
        grid.SetCell(4, row, QString::number(worker.Received() / 1000));
        grid.SetCell(5, row, QString::number(worker.TotalSize() / 1000));
    } else if (worker.State() == usExtracting) {
        grid.SetRow(row);
        if (grid.RowCount() > 1) {
            // The row becomes the last visible one, or the list starts at its top.
            const int visible = qMax(1, grid.viewport()->height() / TFileGrid::kRowHeight);
            // Counted in rows of normal height. With 5 visible rows, row 8 gives top 4 and the
            // view starts at model row 3; row 3 gives -1 and the list starts at its top.
            const int top = row - visible + 1;
            if (top > 0)
                grid.scrollTo(grid.model()->index(top - 1, 0), QAbstractItemView::PositionAtTop);
            else
                grid.scrollToTop();
        }
    }
}
