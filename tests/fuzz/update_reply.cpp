// The command line's reading of an update-list reply: the input as the whole reply, read as
// --check and --update read it, and printed as --check prints it. A line that cannot be read may
// end the reading (EConvertError, nothing else); whatever was read prints as one table line per
// entry without a control character of the server's, and as JSON that reads back as sent.

#include "FuzzSupport.h"

#include "app/PendingTable.h"
#include "app/VisibleText.h"
#include "common/Convert.h"
#include "common/RecordLine.h"
#include "inventory/SoftList.h"
#include "update/FileList.h"
#include "update/FileListReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// No control character but the table's own tab and line feed; DEL only where allowed.
bool Printable(const QString& text, bool delAllowed = false) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n') || (u == 0x7F && !delAllowed) ||
            (u >= 0x80 && u <= 0x9F))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        Cp932::Decode(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QStringView> lines = RecordLine::SplitLineViews(text);
    if (lines.isEmpty())
        return 0; // an empty reply is a failed request before any reading
    FileListReply::Verdict(lines[0]);
    TFileList list;
    try {
        FileListReply::ReadEntries(lines, list);
    } catch (const EConvertError& e) {
        Require(Printable(VisibleLines(e.Message())), "the error prints visibly", e.Message());
    }
    Require(list.Count() < lines.size(), "at most one entry per line after the verdict");
    QSet<int> numbers;
    for (int i = 0; i < list.Count(); ++i) {
        Require(!numbers.contains(list.Items(i)->FID), "each update number once");
        numbers.insert(list.Items(i)->FID);
    }

    const TSoftList products;
    const std::vector<TEntryRow> rows = PendingRows(list, products);
    const QString table = TableRows(rows);
    Require(table.count(u'\n') == static_cast<qsizetype>(rows.size()), "one table line per entry",
            table);
    Require(Printable(table), "the table holds no control character of the server's", table);

    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("pending"), JsonRows(rows)}})
                                .toJson(QJsonDocument::Indented);
    // JSON escapes C0; DEL stays as it came (a terminal ignores it), and code page 932 text
    // holds no C1 character.
    Require(Printable(QString::fromUtf8(json), true), "the JSON holds no raw control character",
            QString::fromUtf8(json));
    const QJsonArray back =
        QJsonDocument::fromJson(json).object().value(QStringLiteral("pending")).toArray();
    Require(back.size() == static_cast<qsizetype>(rows.size()), "the JSON holds every entry");
    for (qsizetype i = 0; i < back.size(); ++i)
        Require(back.at(i).toObject().value(QStringLiteral("title")).toString() ==
                    rows[static_cast<size_t>(i)].Title,
                "a JSON title reads back as sent", rows[static_cast<size_t>(i)].Title);
    return 0;
}
