#include "update/ui/FileGrid.h"

#include "common/Convert.h"
#include "common/DateTime.h"
#include "update/FileList.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

namespace {

constexpr int kColumns = 7;
constexpr int kDescriptionColumn = 2;
constexpr int kFitMargin = 30;
constexpr int kDescriptionMinimum = 200;
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kBaseline = 12; // below a line's top, for the grid's 12-pixel face

// The grid's cells drawn by PaintFileCell over the view's own background.
class TFileCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        PaintFileCell(*painter, option.rect, index.column(), index.row() + 1,
                      index.data().toString(),
                      selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base),
                      selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text),
                      option.font);
    }
};

// Windows' edit-control line breaks: CR LF, a lone CR or a lone LF each end a line.
QString EditControlLines(QString text) {
    text.replace(kCrLf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The text word-wrapped, each line break starting a new line, lines at that pitch whatever face
// draws them: a Japanese face's taller line box would push an entry's third line out of
// its row.
void DrawWrappedLines(QPainter& painter, const QRect& rect, const QString& text, const QFont& font) {
    painter.setClipRect(rect, Qt::IntersectClip);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    int top = rect.top();
    for (const QString& paragraph : EditControlLines(text).split(QLatin1Char('\n'))) {
        if (top > rect.bottom())
            break;
        QTextLayout layout(paragraph, font, painter.device());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(rect.width());
            line.setPosition(QPointF(0, top + kBaseline - line.ascent()));
            top += TFileGrid::kLinePitch;
        }
        layout.endLayout();
        layout.draw(&painter, QPointF(rect.left(), 0));
    }
}

} // namespace

TFileGrid::TFileGrid(QWidget* parent) : QTableWidget(parent) {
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
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(12);
    setFont(tahoma);
    setItemDelegate(new TFileCellDelegate(this));
    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) { grdFileListSelectCell(row, previousRow); });
}

void TFileGrid::SetRowCount(int rows) { setRowCount(qMax(0, rows - 1)); }

QString TFileGrid::Cell(int col, int row) const {
    const QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    return cell ? cell->text() : QString();
}

void TFileGrid::SetCell(int col, int row, const QString& text) {
    if (row == 0) {
        setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        return;
    }
    if (QTableWidgetItem* cell = item(row - 1, col)) {
        // Only a changed text repaints its cell.
        if (cell->text() != text)
            cell->setText(text);
        return;
    }
    setItem(row - 1, col, new QTableWidgetItem(text));
}

void TFileGrid::SetRow(int row) {
    if (row < 1 || row > rowCount())
        return;
    setCurrentCell(row - 1, 0);
    selectRow(row - 1);
}

int TFileGrid::FindRow(const QString& id) const {
    for (int r = 0; r < rowCount(); ++r)
        if (const QTableWidgetItem* cell = item(r, 0); cell && cell->text() == id)
            return r + 1;
    return -1;
}

void TFileGrid::grdFileListSelectCell(int row, int previousRow) {
    if (!isEnabled() || row < 0 || row >= rowCount())
        return;
    if (previousRow >= 0 && previousRow < rowCount())
        setRowHeight(previousRow, kRowHeight);
    setRowHeight(row, kSelectedRowHeight);
}

void PaintFileCell(QPainter& painter, const QRect& rect, int col, int row, const QString& text,
                   const QColor& background, const QColor& foreground, const QFont& font) {
    painter.save();
    painter.fillRect(rect, background);
    painter.setPen(foreground);
    painter.setFont(font);
    if (row == 0) {
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    } else if (col == 0) {
        painter.drawText(rect.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    } else if (col == 1 || col == 2) {
        DrawWrappedLines(painter, rect.adjusted(2, 2, 0, 0), text, font);
    } else if (col == 4) {
        painter.drawText(rect.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    } else if (col == 5) {
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    } else {
        painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    painter.restore();
}

void SetupGrid(TFileGrid& grid, bool history) {
    grid.setColumnCount(kColumns);
    grid.SetRowCount(2);
    grid.verticalHeader()->setDefaultSectionSize(TFileGrid::kRowHeight);
    const QStringList headings =
        history ? QStringList{QStringLiteral("ID"), QStringLiteral("分類/登録日"), QStringLiteral("説明"),
                              QStringLiteral("Index"), QStringLiteral("更新日"), QString(), QString()}
                : QStringList{QStringLiteral("ID"), QStringLiteral("分類/登録日"), QStringLiteral("説明"),
                              QStringLiteral("Index"), QStringLiteral("進行"), QStringLiteral("サイズ"),
                              QStringLiteral("状態")};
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
    if (grid.columnCount() < kColumns)
        return;
    grid.setEnabled(false);
    int others = 0;
    for (int c = 0; c < grid.columnCount(); ++c)
        if (c != kDescriptionColumn && !grid.isColumnHidden(c))
            others += grid.columnWidth(c);
    // A hidden grid's viewport keeps its size from before the grid was last resized; its client
    // width then comes from the frame.
    const int client = grid.isVisible() ? grid.viewport()->width() : grid.maximumViewportSize().width();
    if (client - others - kFitMargin < kDescriptionMinimum)
        others = client - kFitMargin - kDescriptionMinimum;
    grid.setColumnWidth(kDescriptionColumn, client - others - kFitMargin);
    grid.setEnabled(true);
}

void FillGrid(const TFileList& list, TFileGrid& grid, bool history) {
    grid.SetRowCount((history ? list.AppliedCount() : list.PendingCount()) + 1);
    int row = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const TFileElement& entry = *list.Items(i);
        if (entry.FApplied != history)
            continue;
        ++row;
        QString title = entry.FTitle;
        title.replace(QStringLiteral("<br>"), kCrLf);
        grid.SetCell(0, row, QString::number(entry.FID));
        grid.SetCell(1, row, title + kCrLf + entry.FCategory + kCrLf + DateTime::FormatDate(entry.FRegistDate) +
                                 QStringLiteral("　") + Convert::FloatToStr(entry.FSize) + QStringLiteral("MB"));
        QString description;
        for (const QString& line : entry.FDescription)
            description += line + kCrLf;
        grid.SetCell(2, row, description);
        grid.SetCell(3, row, QString::number(i));
        for (int c = 4; c < kColumns; ++c)
            grid.SetCell(c, row, QString());
        if (history)
            grid.SetCell(4, row, DateTime::FormatDateTime(entry.FUpdateDate));
    }
}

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
