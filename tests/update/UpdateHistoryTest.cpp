// The history beside the software list: which updates count as applied to their product, and
// how a history line the list never saw (the tool died between the two writes) is replayed.

#include "update/UpdateHistory.h"
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "inventory/SoftList.h"
#include "support/FileBytes.h"
#include "update/FileList.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct THistoryLine {
    int SoftID;
    int ID;
    const char* Applied; // "yyyy/mm/dd hh:nn:ss"
};

QString LineOf(const THistoryLine& h) {
    TFileElement e;
    e.FID = h.ID;
    e.FSoftID = h.SoftID;
    e.FGroupID = h.SoftID;
    e.FTitle = QStringLiteral("更新 %1").arg(h.ID);
    e.FFileName = QStringLiteral("p%1.zip").arg(h.ID);
    e.FApplied = true;
    e.FUpdateDate = DateTime::Parse(QString::fromLatin1(h.Applied));
    return e.ToText();
}

void WriteHistory(const QString& folder, const std::vector<THistoryLine>& lines) {
    for (const THistoryLine& line : lines)
        TFileList::AppendToFile(folder, LineOf(line));
}

std::unique_ptr<TSoftElement> Product(int softID, int lastNo, const char* lastDate) {
    auto p = std::make_unique<TSoftElement>();
    p->FSoftID = softID;
    p->FLastHistoryNo = lastNo;
    p->FLastHistoryDate = *lastDate ? DateTime::Parse(QString::fromLatin1(lastDate)) : 0;
    return p;
}

} // namespace

// Applied and not set back since: the history holds the product's line and the number is not
// above the product's last number. Everything else may be applied.
TEST(UpdateHistory, AnUpdateCountsAsAppliedUntilARollbackSetsItBack) {
    const struct {
        const char* what;
        std::vector<THistoryLine> history;
        int lastNo;   // of product 12
        int entry;    // an entry of product 12
        bool refused; // and, when refused, the moment its reason names
        const char* named;
    } cases[] = {
        {"applied, offered again",
         {{12, 101, "2011/06/01 10:00:00"}},
         101,
         101,
         true,
         "2011/06/01 10:00:00"},
        {"applied, a larger number applied since",
         {{12, 101, "2011/06/01 10:00:00"}, {12, 102, "2011/06/02 10:00:00"}},
         102,
         101,
         true,
         "2011/06/01 10:00:00"},
        {"applied twice (rolled back once): the later moment",
         {{12, 101, "2011/06/01 10:00:00"}, {12, 101, "2011/07/01 08:30:05"}},
         101,
         101,
         true,
         "2011/07/01 08:30:05"},
        {"set back by a rollback to an earlier entry",
         {{12, 101, "2011/06/01 10:00:00"}, {12, 102, "2011/06/02 10:00:00"}},
         101,
         102,
         false,
         ""},
        {"set back to the initial state", {{12, 101, "2011/06/01 10:00:00"}}, 0, 101, false, ""},
        {"never applied, below the last number",
         {{12, 102, "2011/06/02 10:00:00"}},
         102,
         101,
         false,
         ""},
        {"the same number applied to another product",
         {{15, 101, "2011/06/01 10:00:00"}},
         101,
         101,
         false,
         ""},
        {"no history", {}, 101, 101, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        WriteHistory(folder.path(), c.history);
        const TUpdateHistory history(folder.path());
        const auto product = Product(12, c.lastNo, "2011/08/01 00:00:00");
        TFileElement entry;
        entry.FID = c.entry;
        entry.FSoftID = 12;
        const QString refusal = history.Refusal(entry, product.get());
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << refusal.toStdString();
        if (c.refused) {
            EXPECT_EQ(refusal, QStringLiteral("既に反映済みのアップデートです（%1 反映）")
                                   .arg(QString::fromLatin1(c.named)));
        }
        // A product the software list does not hold has no number to compare with.
        EXPECT_TRUE(history.Refusal(entry, nullptr).isEmpty());
    }
}

// The history is a file on the disk like any other: a damaged line, one not marked applied or
// a line break of another kind costs that line only.
TEST(UpdateHistory, DamagedLinesCostOnlyThemselves) {
    QTemporaryDir folder;
    TFileElement pending;
    pending.FID = 105;
    pending.FSoftID = 12;
    QByteArray text = Cp932::Encode(LineOf({12, 101, "2011/06/01 10:00:00"})) + "\r\n";
    text += "1x\\2011/06/01\\12\\a\\12\\\\t\\f.zip\\1\\True\\2011/06/01 10:00:00\\\\1\r\n";
    text += "102\\2011/06/01\\12\\a\\12\\\\t\\f.zip\\1\\Perhaps\\2011/06/01 10:00:00\\\\1\r\n";
    text += "103\\2011/06/01\\12\\too few\r\n";
    text += Cp932::Encode(pending.ToText()) + "\r\n"; // written by no tool: not applied
    text += "\r\n" + Cp932::Encode(LineOf({12, 104, "2011/06/04 10:00:00"})) + "\n";
    WriteFile(folder.filePath("FileList.dat"), text);

    const TUpdateHistory history(folder.path());
    EXPECT_TRUE(history.AppliedAt(12, 101));
    EXPECT_TRUE(history.AppliedAt(12, 104));
    for (const int id : {1, 102, 103, 105})
        EXPECT_FALSE(history.AppliedAt(12, id)) << id;
}

// A history line recorded after its product's last date is one the software list never saw:
// it is replayed as the record step did it. A line at or before that date was seen, or set
// back by a rollback since (which dates the product at its own moment).
TEST(UpdateHistory, ReconcileReplaysOnlyTheLinesTheListNeverSaw) {
    const struct {
        const char* what;
        std::vector<THistoryLine> history;
        int lastNo;
        const char* lastDate;
        bool changed;
        int wantNo;
        const char* wantDate;
    } cases[] = {
        {"killed after the line, before the list's save",
         {{12, 100, "2011/06/01 09:00:00"}, {12, 101, "2011/06/01 10:00:00"}},
         100,
         "2011/06/01 09:00:00",
         true,
         101,
         "2011/06/01 10:00:00"},
        {"never updated before",
         {{12, 101, "2011/06/01 10:00:00"}},
         0,
         "",
         true,
         101,
         "2011/06/01 10:00:00"},
        {"the list saw the line",
         {{12, 101, "2011/06/01 10:00:00"}},
         101,
         "2011/06/01 10:00:00",
         false,
         101,
         "2011/06/01 10:00:00"},
        {"rolled back after the line",
         {{12, 102, "2011/06/01 10:00:00"}},
         101,
         "2011/06/01 11:00:00",
         false,
         101,
         "2011/06/01 11:00:00"},
        {"a smaller number applied last (apply order): only the date moves",
         {{12, 102, "2011/06/01 10:00:00"}, {12, 101, "2011/06/01 10:01:00"}},
         102,
         "2011/06/01 10:00:00",
         true,
         102,
         "2011/06/01 10:01:00"},
        {"lines after a rollback replayed, those before it not",
         {{12, 101, "2011/06/01 09:00:00"},
          {12, 102, "2011/06/01 10:00:00"},
          {12, 101, "2011/06/01 11:00:00"}},
         0,
         "2011/06/01 10:30:00",
         true,
         101,
         "2011/06/01 11:00:00"},
        {"another product's line", {{15, 201, "2011/06/01 10:00:00"}}, 0, "", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        WriteHistory(folder.path(), c.history);
        TSoftList products;
        products.Add(Product(12, c.lastNo, c.lastDate));
        EXPECT_EQ(TUpdateHistory(folder.path()).Reconcile(products), c.changed);
        const TSoftElement& p = *products.Items(0);
        EXPECT_EQ(p.FLastHistoryNo, c.wantNo);
        EXPECT_EQ(DateTime::ToText(p.FLastHistoryDate),
                  *c.wantDate ? QString::fromLatin1(c.wantDate) : DateTime::ToText(0));
    }
}
