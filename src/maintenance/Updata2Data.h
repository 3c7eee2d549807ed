#pragma once

#include "common/BaseList.h"

#include <QString>

// One product's summary of the previous tool's history file "updata2.dat": the highest update
// number the previous tool applied to it, and the text and number of the first line seen.
class TuUpdata2datClass : public TObject {
public:
    int HistoryNo() const { return FHistoryNo; }
    void SetHistoryNo(int value) { FHistoryNo = value; }
    int SoftID() const { return FSoftID; }
    void SetSoftID(int value) { FSoftID = value; }
    const QString& Name() const { return FName; }
    // Keeps at most the first 255 characters.
    void SetName(const QString& value);
    int Extra() const { return FExtra; }
    void SetExtra(int value) { FExtra = value; }

    static constexpr qsizetype kNameLength = 255;

private:
    int FHistoryNo = -1;
    QString FName;
    int FExtra = 0;
    int FSoftID = -1;
};

// The summaries of "updata2.dat", one per product in the order the products first appear.
class TuUpdata2datClassList : public TBaseObjectListClass {
public:
    TuUpdata2datClass* Items(int index) const;

    // Adds the records of "updata2.dat" (code page 932, fields separated by commas): update
    // number, text, number, product id. Lines with fewer than four fields are skipped; a field
    // that is not an integer reads as -1 (update number, product id) or 0 (number). Throws
    // EInOutError when the file cannot be opened or read.
    void ReadFile(const QString& fileName);
    // Position of the first summary of that product, or -1.
    int IndexOfSoftID(int softID) const;
};
