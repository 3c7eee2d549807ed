#pragma once

#include <QString>
#include <optional>
#include <vector>

class TFileElement;
class TSoftElement;
class TSoftList;

// What the history "FileList.dat" says was applied, read once, beside a product's last update
// number in the software list. The two are written one after the other when a package is
// recorded (the history line first), so a process that dies between them leaves a history line
// the software list does not know of yet; Reconcile settles that at the next start.
//
// An update counts as applied to its product while the history holds a line of that product
// with that number and the number is not above the product's last update number. The history
// dialog's rollback lowers the last number below the updates it sets back, so these count as
// not applied and may come again; nothing else lowers it. The last number is taken as it was
// when the run started: the workers raise it as they record, and an update with a larger
// number applied earlier in the same run (apply order and numbers need not rise together)
// must not make a smaller one look applied.
class TUpdateHistory {
public:
    // Reads folder + "FileList.dat". A missing file is an empty history; a line that cannot be
    // read (too few fields, a field that does not convert, not marked applied) is passed over,
    // and a file that cannot be read (no permission) holds the lines read before the failure:
    // the server's own choice by the last numbers then stands alone, as before this check.
    explicit TUpdateHistory(const QString& folder);

    // When update id was last applied to product softID (days since 1899-12-30); none when the
    // history holds no such line.
    std::optional<double> AppliedAt(int softID, int id) const;

    // Replays on the software list every history line recorded after its product's last update
    // date, as the record step does: the last number raised to the line's number when below it,
    // the date moved to the line's moment. A line at or before that date was either seen by the
    // list already or set back since by a rollback (which moves the date to its own moment).
    // True when an entry changed.
    bool Reconcile(TSoftList& products) const;

    // Why entry must not be applied to product: a text for the user, empty when it may be
    // applied. Without the product (not in the software list) there is nothing to compare.
    QString Refusal(const TFileElement& entry, const TSoftElement* product) const;

private:
    struct TLine {
        int SoftID;
        int ID;
        double UpdateDate;
    };
    std::vector<TLine> FLines; // in file order: the order the updates were applied
};
