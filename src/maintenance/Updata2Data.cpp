/*
 * Condenses the history file to one summary per product: each line with enough fields opens a
 * summary or can raise the update number of the one already there.
 */
#include "maintenance/Updata2Data.h"

#include "common/Convert.h"
#include "common/RecordLine.h"
#include "common/TextFile.h"

#include <memory>

void TuUpdata2datClass::SetName(const QString& value) {
    FName = value.left(kNameLength);
}

TuUpdata2datClass* TuUpdata2datClassList::Items(int index) const {
    return static_cast<TuUpdata2datClass*>(At(index));
}

int TuUpdata2datClassList::IndexOfSoftID(int softID) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->SoftID() == softID)
            return i;
    return -1;
}

void TuUpdata2datClassList::ReadFile(const QString& fileName) {
    ToTextFile file(fileName, tmRead);
    while (!file.Eof()) {
        const QStringList fields = RecordLine::Split(file.ReadLine(), u',');
        if (fields.size() < 4)
            continue;
        const int historyNo = Convert::StrToIntDef(fields.at(0), -1);
        const int softID = Convert::StrToIntDef(fields.at(3), -1);
        int index = IndexOfSoftID(softID);
        if (index < 0) {
            auto summary = std::make_unique<TuUpdata2datClass>();
            summary->SetName(fields.at(1));
            summary->SetExtra(Convert::StrToIntDef(fields.at(2), 0));
            summary->SetSoftID(softID);
            index = Add(std::move(summary));
        }
        // A new summary starts at -1, so its first number above that is taken here too. Lines
        // "12,A,0,7" and "15,B,0,7" leave one summary for product 7 with number 15 and text A; in
        // reverse order 15 stays, with text B.
        if (Items(index)->HistoryNo() < historyNo)
            Items(index)->SetHistoryNo(historyNo);
    }
}
