/*
 * Keeps the applied lines of the history file in memory and answers from that copy alone. The
 * constructor fills it once, so lines appended later stay unseen by this object. Reconcile brings
 * the software list up to the copy, and Refusal then weighs an entry against both.
 */
#include "update/UpdateHistory.h"

#include "common/Convert.h"
#include "common/DateTime.h"
#include "common/FilePath.h"
#include "common/TextFile.h"
#include "inventory/SoftList.h"
#include "update/FileList.h"

#include <QFileInfo>
#include <algorithm>

TUpdateHistory::TUpdateHistory(const QString& folder) {
    const QString path = WithSlash(folder) + QLatin1String(TFileList::kFileName);
    if (!QFileInfo(path).isFile())
        return;
    try {
        ToTextFile file(path, tmRead);
        while (!file.Eof()) {
            const QString text = file.ReadLine();
            if (text.isEmpty())
                continue;
            TFileElement line;
            try {
                if (!line.ParseText(text))
                    continue;
            } catch (const EConvertError&) {
                continue; // one damaged line must not hide the lines around it
            }
            // SoftID and ID are both int, so swapping them here would still compile.
            if (line.FApplied)
                FLines.push_back({line.FSoftID, line.FID, line.FUpdateDate});
        }
    } catch (const EInOutError&) {
        // what was read stands (see the header)
    }
}

// The same update may have several lines after a rollback, so the latest date wins, wherever its
// line stands.
std::optional<double> TUpdateHistory::AppliedAt(int softID, int id) const {
    std::optional<double> at;
    for (const TLine& line : FLines)
        if (line.SoftID == softID && line.ID == id && (!at || line.UpdateDate > *at))
            at = line.UpdateDate;
    return at;
}

bool TUpdateHistory::Reconcile(TSoftList& products) const {
    bool changed = false;
    for (const TLine& line : FLines) {
        const int index = products.IndexOfID(line.SoftID);
        if (index < 0)
            continue;
        TSoftElement& product = *products.Items(index);
        if (!(line.UpdateDate > product.FLastHistoryDate))
            continue;
        product.FLastHistoryNo = std::max(product.FLastHistoryNo, line.ID);
        product.FLastHistoryDate = line.UpdateDate;
        changed = true;
    }
    return changed;
}

QString TUpdateHistory::Refusal(const TFileElement& entry, const TSoftElement* product) const {
    // The null test must come first, as the number is read through product.
    if (!product || entry.FID > product->FLastHistoryNo)
        return QString();
    const std::optional<double> at = AppliedAt(entry.FSoftID, entry.FID);
    if (!at)
        return QString();
    return QStringLiteral("既に反映済みのアップデートです（%1 反映）")
        .arg(DateTime::FormatDateTime(*at));
}
