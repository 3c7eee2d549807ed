/*
 * PendingRows copies what it needs out of the two lists, and JsonRows and TableRows work from
 * those rows alone, so both outputs show the same entries in the same order.
 */
#include "app/PendingTable.h"

#include "app/VisibleText.h"
#include "common/Convert.h"
#include "common/DateTime.h"
#include "inventory/SoftList.h"
#include "update/FileList.h"

#include <QJsonObject>

namespace {

// An ID that products does not hold gives an empty title, so the entry still gets its row.
QString ProductTitle(const TSoftList& products, int softID) {
    const int i = products.IndexOfID(softID);
    return i >= 0 ? products.Items(i)->FTitle : QString();
}

} // namespace

std::vector<TEntryRow> PendingRows(const TFileList& list, const TSoftList& products,
                                   const QString& ownTitle) {
    std::vector<TEntryRow> rows;
    for (int i = 0; i < list.Count(); ++i) {
        const TFileElement& e = *list.Items(i);
        if (e.FApplied)
            continue;
        // Edited on a copy, since the list is const here: "A<br>B" becomes "A B". The match is
        // case-sensitive.
        QString title = e.FTitle;
        title.replace(QStringLiteral("<br>"), QStringLiteral(" "));
        rows.push_back({e.FID, e.FSoftID,
                        ownTitle.isEmpty() ? ProductTitle(products, e.FSoftID) : ownTitle, title,
                        DateTime::FormatDate(e.FRegistDate), e.FSize});
    }
    return rows;
}

QJsonArray JsonRows(const std::vector<TEntryRow>& rows) {
    QJsonArray array;
    for (const TEntryRow& row : rows)
        array.append(QJsonObject{{QStringLiteral("number"), row.Number},
                                 {QStringLiteral("productId"), row.ProductID},
                                 {QStringLiteral("product"), row.Product},
                                 {QStringLiteral("title"), row.Title},
                                 {QStringLiteral("date"), row.Date},
                                 {QStringLiteral("sizeMB"), row.Size}});
    return array;
}

QString TableRows(const std::vector<TEntryRow>& rows) {
    QString text;
    // The number fills %1 first; the four texts then fill %2 to %5 in one call and a single pass,
    // so a title that itself contains "%4" is printed as it stands instead of taking in the date.
    for (const TEntryRow& row : rows)
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                    .arg(row.Number)
                    .arg(VisibleText(row.Product), VisibleText(row.Title), row.Date,
                         Convert::FloatToStr(row.Size));
    return text;
}
