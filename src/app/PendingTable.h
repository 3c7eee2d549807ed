#pragma once

#include <QJsonArray>
#include <QString>
#include <vector>

class TFileList;
class TSoftList;

// The pending entries of an update list as the command line prints them: a row per entry, as a
// tab-separated table (one line per row) or as JSON.
struct TEntryRow {
    int Number;
    int ProductID;
    QString Product;
    QString Title; // "<br>" markers as blanks
    QString Date;
    double Size;
};

// The entries of list not yet applied, in list order; the product's title from products, or
// ownTitle for every row when it is given (the tool's own updates).
std::vector<TEntryRow> PendingRows(const TFileList& list, const TSoftList& products,
                                   const QString& ownTitle = {});

// The rows as JSON objects; JSON escapes every control character, so the texts stay as sent.
QJsonArray JsonRows(const std::vector<TEntryRow>& rows);

// One line per row: number, product, title, date, size, separated by tabs. The server's texts
// are shown as VisibleText shows them, so a row is one line and holds no control sequence.
QString TableRows(const std::vector<TEntryRow>& rows);
