#pragma once

#include "common/BaseList.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// One update package the maker's server offers for one product. Its text form, the record line,
// is shared by the server's update-list reply and the history file "FileList.dat": 13 fields
// separated by a backslash. A text field is written as it is, unless it holds a backslash or
// starts with a double quote: then it is quoted, its quotes doubled, so that it reads back as
// the same text instead of shifting the fields after it.
class TFileElement : public TObject {
public:
    // Fills the fields from a record line. False, with every field untouched, when the line has
    // fewer than 11 fields. A non-number in an integer field, or a bad date or Boolean, throws
    // EConvertError; the fields stored before it keep their new values.
    // Only the kept fields are copied out of the line.
    bool ParseText(QStringView line);
    // The record line of all 13 fields.
    QString ToText() const;

    int FID = 0; // update number (history number); unique within a list
    double FRegistDate = 0;
    int FSoftID = 0;
    QString FCategory;
    int FGroupID = 0;
    QStringList FDescription; // one element per line; "<br>" between lines in the record line
    QString FTitle;           // may hold "<br>" as a line-break marker, kept as it is
    QString FFileName;        // package file name; its extension selects the archive format
    double FSize = 0;         // megabytes
    bool FApplied = false;
    double FUpdateDate = 0;
    double FTimeStamp = 0;
    int FApplyOrder = 0;
};

// Of a fixed underlying type, so that any number is a value of it: Sort leaves the list as it
// is for a key it does not know.
enum TFileSortKey : int { skID = 0, skSoftID = 1, skCategory = 2, skApplyOrder = 3 };

// The owning list of update entries: the update list last fetched from the server, or the
// history read from "FileList.dat".
class TFileList : public TBaseObjectListClass {
public:
    TFileElement* Items(int index) const { return static_cast<TFileElement*>(At(index)); }

    // Exchange sort: for each i, every later j is compared with i and the two are swapped when
    // "i is greater than j" differs from descending. Not stable; the order it leaves equal keys
    // in decides the apply order of entries with the same FApplyOrder. Categories compare as
    // unsigned code page 932 bytes. A key outside the four values changes nothing.
    void Sort(TFileSortKey key, bool descending);
    // Position of the first entry with that FID, or -1.
    int IndexOfID(int id) const;
    int PendingCount() const;
    int AppliedCount() const;
    double PendingSize() const; // megabytes of the entries not yet applied
    // Replaces the list with folder + "FileList.dat". False, with the list unchanged, when the
    // file does not exist. Every non-empty line becomes an entry, also one that ParseText
    // rejects. EConvertError from a bad line ends the load with the lines before it in the list.
    bool LoadFromFile(const QString& folder);
    // Appends one record line to folder + "FileList.dat", made when missing, and syncs it to
    // disk. Throws EInOutError when the file cannot be opened or written.
    static void AppendToFile(const QString& folder, const QString& line);

    static constexpr const char* kFileName = "FileList.dat";
};
