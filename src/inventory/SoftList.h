#pragma once

#include "common/BaseList.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

// One of the maker's products: the catalogue fields the server sends (0 to 11) and the fields
// this PC adds (12 to 22), in the order they stand in a text line of "SoftList.dat" and of the
// server's software list.
class TSoftElement : public TObject {
public:
    // Fills the fields from a comma-separated line. Fields 12 to 21 are read only when the line
    // has at least 22 fields, field 22 only when it has 23; the others keep their values.
    // Throws EConvertError when the line has fewer than 12 fields or a number, Boolean or date
    // does not convert.
    void ParseText(QStringView line);
    // The 23-field line of the entry.
    QString ToText() const;

    // Finds the install folder in the registry store ($QX_REGISTRY) and tests for the
    // executable. Folders and paths in the store's values use "\" or "/"; either becomes "/".
    // A value that is then no absolute path (a drive-letter path such as "C:\Quorin\") names
    // no folder here and reads as empty.
    void DetectInstall();
    // FFound := FInstallPath + FExeName + ".exe" exists; an empty folder is never found.
    bool CheckExecutable();

    // server fields
    int FSoftID = 0;
    QString FTitle;
    QString FVersion;
    QString FReservedText1;
    QString FRegKey; // key path under HKEY_LOCAL_MACHINE, "\" separated, ending with "\"
    int FReservedNum1 = 0;
    QString FProductCode; // 900: the partner CAD application
    int FReservedNum2 = 0;
    int FReservedNum3 = 0;
    QString FReservedText2;
    QString FExeName; // without ".exe"
    int FDetectKind = 0;
    // local fields
    QString FRegValueName;
    bool FManualPath = false;
    QString FInstallPath; // ends with "/"
    int FUpdateMode = 0;  // 0 = check for updates, 1 = do not update
    bool FReservedFlag1 = false;
    bool FFound = false;
    bool FReservedFlag2 = false;
    bool FReservedFlag3 = false;
    int FLastHistoryNo = 0;
    bool FPartnerProduct = false;
    double FLastHistoryDate = 0; // days since 1899-12-30; 0 = never updated

private:
    void DetectFromPathValue(bool registryOverridesManualPath);
    void DetectPartnerCad();
};

// What a refresh of the software list (the catalogue from the server, then the detection over
// every product) reports while it runs, on the thread that runs it. Any handler may be empty.
struct TSoftListProgress {
    enum TStep { Fetch, Detect };
    enum TStepState { Working, Done, Failed };
    // A step begins (Working) and ends (Done, or Failed: only the fetch fails, and then the
    // detection does not begin).
    std::function<void(TStep step, TStepState state)> OnStep;
    // Product index of count is detected next.
    std::function<void(int index, int count)> OnDetect;
};

// The software list: "SoftList.dat" beside the executable, merged with the server's catalogue.
class TSoftList : public TBaseObjectListClass {
public:
    TSoftElement* Items(int index) const { return static_cast<TSoftElement*>(At(index)); }
    // Position of the first entry with that id, or -1.
    int IndexOfID(int softID) const;

    // Appends the entries of folder + "SoftList.dat"; false, changing nothing, when the file
    // does not exist. Lines that cannot be parsed are skipped.
    bool LoadFromFile(const QString& folder);
    // Replaces folder + "SoftList.dat" with every entry in list order; false when it cannot be
    // written, in which case the previous file is left as it was.
    bool SaveToFile(const QString& folder) const;

    // Fetches the catalogue from the update server at updateServer and merges it. False with
    // Message() set when the server cannot be reached, answers with an error status (anything
    // but 2xx) or an empty body (nothing merged), or refuses the login.
    bool RequestFromServer(const QString& userID, const QString& password,
                           const QString& updateServer);

    // Merges product lines as the server sends them: an entry whose key is empty is dropped, a
    // new id is appended, a known id gets fields 1 to 11 and keeps its own id and local fields.
    // Lines that cannot be parsed are skipped. The list never shrinks.
    void Merge(const QStringList& productLines);

    // The message of the last failed server request; empty after a successful one.
    const QString& Message() const { return FMessage; }
    // True once a server request of this run has succeeded.
    bool Received() const { return FReceived; }
    // The last server request was answered with the account accepted (a first line "True"
    // followed by products).
    bool LoginAccepted() const { return FLoginAccepted; }

    static constexpr const char* kFileName = "SoftList.dat";

private:
    QString FMessage;
    bool FReceived = false;
    bool FLoginAccepted = false;
};
