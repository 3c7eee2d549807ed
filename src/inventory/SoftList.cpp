/*
 * Keeps the software list: parses and writes its comma-separated lines, looks for each product's
 * install folder in the registry store, and merges the catalogue fetched from the update server.
 * LoadFromFile and the merge both feed lines through ParseText into new elements, and SaveToFile
 * writes them back through ToText, so those two must agree on the field order. Detection is a
 * separate step on a parsed element: DetectInstall picks a registry lookup by detect kind and
 * product code, and CheckExecutable sets FFound from the folder found. A merge overwrites
 * catalogue fields of known entries but leaves their detection results as they were.
 */
#include "inventory/SoftList.h"

#include "common/Convert.h"
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "common/FilePath.h"
#include "common/InetAccess.h"
#include "common/RecordLine.h"
#include "common/RegistryPath.h"
#include "common/RequestUrl.h"
#include "common/TextFile.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"

#include <QFileInfo>
#include <QHash>
#include <system_error>

namespace {

const QChar kSeparator(u',');
constexpr int kServerFields = 12;
constexpr int kLocalFields = 22; // fields 12 to 21 are read from a line this long
constexpr int kAllFields = 23;

const char* const kSoftListPath = "/~zizudor/verup_access7/softlist.php3";

QString BoolText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Text fields are written as they are, quoted only where the reader would cut or unquote them:
// an install folder with a comma would otherwise shift every field after it.
QString FieldText(const QString& text) {
    return RecordLine::Field(text, kSeparator);
}

// Key paths are "\" separated and end with "\"; the server may send "/".
QString NormalizedKey(QString key) {
    // "SOFTWARE/Quorin" becomes "SOFTWARE\Quorin\". An empty key becomes a lone "\", which is the
    // value MergeLines tests for to drop an entry without a key.
    key.replace(u'/', u'\\');
    if (!key.endsWith(u'\\'))
        key += u'\\';
    return key;
}

const QString kPathValue = QStringLiteral("PATH");
constexpr int kPartnerCadCode = 900;
constexpr int kPartnerCadYearBase = 1995; // version 2008 is registered as "Draxel 13"
const QString kOldPartnerCadKey =
    QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Draxel.exe");
const QString kPartnerCadKeyPrefix = QStringLiteral("\\SOFTWARE\\Hesvik\\Draxel ");
const QString kPartnerCadValue = QStringLiteral("InstallDir");

// Decides which key layout DetectPartnerCad uses: these versions share the App Paths key, while
// any other nonzero number goes to the key built from the year.
bool IsOldPartnerCadVersion(int version) {
    for (int old : {85, 100, 105, 110, 115, 120, 125})
        if (version == old)
            return true;
    return false;
}

std::string StoreText(const QString& text) {
    return Cp932::Encode(text).toStdString();
}

bool KeyOpens(const QString& key) {
    return Registry::KeyExists(StoreText(key));
}

} // namespace

// Fields are assigned one by one, so an exception can leave the element half filled. The callers
// here parse into a new element and discard it on a throw.
void TSoftElement::ParseText(QStringView line) {
    RecordLine::TFieldViews split;
    RecordLine::SplitViews(line, kSeparator, split);
    const auto& v = split.Fields;
    // Only the fields kept are copied out of the line.
    const auto f = [&v](qsizetype i) { return v[i].toString(); };
    // Must come before the first f(i): the code below reads up to index 11 without another check.
    if (v.size() < kServerFields)
        throw EConvertError(QStringLiteral("'%1' は正しいソフト情報ではありません").arg(line));
    FSoftID = Convert::StrToInt(f(0));
    FTitle = f(1);
    FVersion = f(2);
    FReservedText1 = f(3);
    FRegKey = NormalizedKey(f(4));
    FReservedNum1 = Convert::StrToInt(f(5));
    FProductCode = f(6);
    FReservedNum2 = Convert::StrToInt(f(7));
    FReservedNum3 = Convert::StrToInt(f(8));
    FReservedText2 = f(9);
    FExeName = f(10);
    FDetectKind = Convert::StrToInt(f(11));
    // A 12-field catalogue line stops here, and so does one of 15 fields: its fields 12 to 14 are
    // ignored rather than read in part.
    if (v.size() >= kLocalFields) {
        FRegValueName = f(12);
        FManualPath = Convert::StrToBool(f(13));
        FInstallPath = f(14);
        FUpdateMode = Convert::StrToInt(f(15));
        FReservedFlag1 = Convert::StrToBool(f(16));
        FFound = Convert::StrToBool(f(17));
        FReservedFlag2 = Convert::StrToBool(f(18));
        FReservedFlag3 = Convert::StrToBool(f(19));
        FLastHistoryNo = Convert::StrToInt(f(20));
        FPartnerProduct = Convert::StrToBool(f(21));
    }
    if (v.size() >= kAllFields)
        FLastHistoryDate = DateTime::Parse(f(22));
}

QString TSoftElement::ToText() const {
    // The position in this list is the field number that ParseText reads, from 0 for FSoftID to 22
    // for FLastHistoryDate. A new field belongs at the end, with the counts above adjusted, or
    // existing files would be misread.
    const QStringList fields = {
        QString::number(FSoftID),
        FieldText(FTitle),
        FieldText(FVersion),
        FieldText(FReservedText1),
        FieldText(FRegKey),
        QString::number(FReservedNum1),
        FieldText(FProductCode),
        QString::number(FReservedNum2),
        QString::number(FReservedNum3),
        FieldText(FReservedText2),
        FieldText(FExeName),
        QString::number(FDetectKind),
        FieldText(FRegValueName),
        BoolText(FManualPath),
        FieldText(FInstallPath),
        QString::number(FUpdateMode),
        BoolText(FReservedFlag1),
        BoolText(FFound),
        BoolText(FReservedFlag2),
        BoolText(FReservedFlag3),
        QString::number(FLastHistoryNo),
        BoolText(FPartnerProduct),
        DateTime::ToText(FLastHistoryDate),
    };
    return RecordLine::Join(fields, kSeparator);
}

// Clears the earlier result first, so every early return below leaves the product as not found. A
// folder set by hand survives the reset, though some of the lookups still replace or clear it.
void TSoftElement::DetectInstall() {
    FRegValueName.clear();
    if (!FManualPath)
        FInstallPath.clear();
    FReservedFlag1 = true;
    FFound = false;
    FReservedFlag2 = true;
    // DetectPartnerCad empties the key when the version is unusable; detecting the same element
    // again then ends here.
    if (FRegKey.isEmpty())
        return;
    // The detect kind is tested before the product code, so kind 1 or 2 reads the PATH value even
    // for product 900. A product code that is not a number becomes -1 and takes the ordinary
    // lookup, which respects a manual folder.
    if (FDetectKind == 1 || FDetectKind == 2)
        DetectFromPathValue(true);
    else if (Convert::StrToIntDef(FProductCode, -1) != kPartnerCadCode)
        DetectFromPathValue(false);
    else
        DetectPartnerCad();
}

void TSoftElement::DetectFromPathValue(bool registryOverridesManualPath) {
    FRegValueName = kPathValue;
    // Without a version or an existing key the executable is not tested, so even a folder set by
    // hand stays not found.
    if (FVersion.isEmpty() || !KeyOpens(FRegKey))
        return;
    // The registry holds the folder with its trailing separator; none is added.
    if (registryOverridesManualPath || !FManualPath)
        FInstallPath = ReadRegistryPath(FRegKey, FRegValueName);
    CheckExecutable();
}

// Ignores the key from the catalogue and derives one from the version alone, overwriting FRegKey.
void TSoftElement::DetectPartnerCad() {
    FPartnerProduct = true;
    const int version = Convert::StrToIntDef(FVersion, 0);
    // An empty or non-numeric version gives 0 as well. No key can be derived from it, so the
    // folder is cleared too, including one set by hand.
    if (version == 0) {
        FRegKey.clear();
        FInstallPath.clear();
        return;
    }
    if (IsOldPartnerCadVersion(version)) {
        FRegKey = kOldPartnerCadKey; // its default value is the executable's full path
        if (!KeyOpens(FRegKey))
            return;
        if (!FManualPath) {
            const QString executable = ReadRegistryPath(FRegKey, QString());
            // Keeps everything up to the last "/": "/apps/Draxel120J/Draxel.exe" gives
            // "/apps/Draxel120J/", which passes the test below for version 120. Without any "/"
            // lastIndexOf returns -1, the length is 0 and the folder is empty.
            FInstallPath = executable.left(executable.lastIndexOf(u'/') + 1);
            // Several old versions share the key; only the folder of this one counts.
            if (!FInstallPath.contains(FVersion + u'J'))
                FInstallPath.clear();
        }
        CheckExecutable();
        return;
    }
    // Version 2010 gives 2010 - 1995 = 15, hence the key ending in "Draxel 15".
    FRegKey = kPartnerCadKeyPrefix + QString::number(version - kPartnerCadYearBase);
    FRegValueName = kPartnerCadValue;
    if (!KeyOpens(FRegKey))
        return;
    if (!FManualPath) {
        // A missing value stays an empty folder rather than becoming the root folder.
        FInstallPath = WithSlash(ReadRegistryPath(FRegKey, FRegValueName));
    }
    CheckExecutable();
}

bool TSoftElement::CheckExecutable() {
    // The empty test has to stay: with no folder the path would be the bare file name, looked up
    // in the current directory. FInstallPath must already end with "/", as none is inserted here.
    FFound = !FInstallPath.isEmpty() &&
             QFileInfo(FInstallPath + FExeName + QLatin1String(".exe")).isFile();
    return FFound;
}

int TSoftList::IndexOfID(int softID) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->FSoftID == softID)
            return i;
    return -1;
}

bool TSoftList::LoadFromFile(const QString& folder) {
    const QString path = WithSlash(folder) + QLatin1String(kFileName);
    // Tells a missing file from an empty one: an empty file returns true and adds nothing.
    if (!QFileInfo(path).isFile())
        return false;
    ToTextFile file(path, tmRead);
    while (!file.Eof()) {
        const QString line = file.ReadLine();
        if (line.isEmpty())
            continue;
        auto element = std::make_unique<TSoftElement>();
        try {
            element->ParseText(line);
        } catch (const EConvertError&) {
            continue; // a damaged line must not cost the entries around it
        }
        // Appended without looking for the same id, so loading into a list that already holds
        // entries can produce duplicates.
        Add(std::move(element));
    }
    return true;
}

bool TSoftList::SaveToFile(const QString& folder) const {
    // The whole content is built in memory before the file is touched, so the replacement is a
    // single step.
    QByteArray text;
    for (int i = 0; i < Count(); ++i)
        text += Cp932::Encode(Items(i)->ToText()) + "\r\n";
    try {
        ReplaceFileAtomically(LocalPath(WithSlash(folder) + QLatin1String(kFileName)),
                              text.toStdString());
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

namespace {

// Merge for the lines as the caller holds them: copies, or views into the reply.
template <typename Lines> void MergeLines(TSoftList& list, const Lines& productLines) {
    QHash<int, int> indexOfID; // IndexOfID for every line without a scan of the list each
    indexOfID.reserve(list.Count() + productLines.size());
    for (int i = 0; i < list.Count(); ++i)
        if (!indexOfID.contains(list.Items(i)->FSoftID))
            indexOfID.insert(list.Items(i)->FSoftID, i); // the first entry of an id, as IndexOfID
    for (const auto& line : productLines) {
        // Parsed into a separate element, so a line that fails halfway cannot damage the entry it
        // was meant to update.
        auto incoming = std::make_unique<TSoftElement>();
        try {
            incoming->ParseText(line);
        } catch (const EConvertError&) {
            continue;
        }
        if (incoming->FRegKey == QLatin1String("\\"))
            continue; // the server sent no key
        const auto found = indexOfID.constFind(incoming->FSoftID);
        if (found == indexOfID.cend()) {
            // The id is taken out before the move, because incoming is null afterwards. Recording
            // the new position makes a second line with the same id update this entry instead of
            // adding another.
            const int id = incoming->FSoftID;
            indexOfID.insert(id, list.Add(std::move(incoming)));
            continue;
        }
        // Stored positions stay valid throughout the loop, since it only appends and never removes
        // or reorders.
        TSoftElement* existing = list.Items(found.value());
        // Only fields 1 to 11 are copied. Assigning the whole element would wipe the manual
        // folder, update mode and history kept on this PC.
        existing->FTitle = incoming->FTitle;
        existing->FVersion = incoming->FVersion;
        existing->FReservedText1 = incoming->FReservedText1;
        existing->FRegKey = incoming->FRegKey;
        existing->FReservedNum1 = incoming->FReservedNum1;
        existing->FProductCode = incoming->FProductCode;
        existing->FReservedNum2 = incoming->FReservedNum2;
        existing->FReservedNum3 = incoming->FReservedNum3;
        existing->FReservedText2 = incoming->FReservedText2;
        existing->FExeName = incoming->FExeName;
        existing->FDetectKind = incoming->FDetectKind;
    }
}

} // namespace

void TSoftList::Merge(const QStringList& productLines) {
    MergeLines(*this, productLines);
}

bool TSoftList::RequestFromServer(const QString& userID, const QString& password,
                                  const QString& updateServer) {
    // Message and login verdict describe the latest request only. FReceived is not reset, so it
    // stays true when a later request fails.
    FMessage.clear();
    FLoginAccepted = false;
    const QString url = TRequestUrl(updateServer + QLatin1String(kSoftListPath))
                            .Add(QStringLiteral("abc"), userID)
                            .Add(QStringLiteral("def"), password)
                            .Text();
    QString text;
    TInetAccess inet;
    const QString noConnection = QStringLiteral(
        "インターネットに接続できませんでした。\r\n接続を確認して再度実行してください。");
    if (!inet.FetchText(url, text)) {
        FMessage = inet.FailureMessage(noConnection);
        return false;
    }
    // An error page or an empty body is no catalogue: a failed request, never a list received.
    if (!inet.AnsweredOK() || text.isEmpty()) {
        FMessage = noConnection;
        return false;
    }
    // The lines are views into text, which must stay alive and unchanged until the merge is done.
    const QList<QStringView> lines = RecordLine::SplitLineViews(text);
    bool ok = false;
    // The first line is the verdict and the rest are products. A reply of "True" alone has no
    // second line, leaves ok false and is reported as a refused login.
    if (lines.size() > 1) {
        ok = Convert::StrToBoolDef(lines.first().toString(), false);
        // The products are merged whatever the verdict says.
        MergeLines(*this, lines.mid(1));
    }
    // False here does not mean an untouched list: products that came with a refusal have already
    // been merged.
    if (!ok) {
        FMessage = QStringLiteral("認証が通りませんでした。Quorinにお問い合わせください。");
        return false;
    }
    FLoginAccepted = true;
    FReceived = true;
    return true;
}
