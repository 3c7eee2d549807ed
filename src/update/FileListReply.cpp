#include "update/FileListReply.h"

#include "common/Convert.h"
#include "update/FileList.h"

#include <QSet>
#include <memory>

namespace {

// A reply line can be megabytes long; the message shows the start of the bad field only.
constexpr qsizetype kShownFault = 200;

} // namespace

namespace FileListReply {

bool Verdict(QStringView line) {
    return Convert::StrToBoolDef(line.toString(), false);
}

// The numbers seen are kept in a set, so that a long reply costs linear time, not a scan of the
// list per line.
void ReadEntries(const QList<QStringView>& lines, TFileList& list) {
    QSet<int> numbers;
    numbers.reserve(lines.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        auto entry = std::make_unique<TFileElement>();
        bool parsed;
        try {
            parsed = entry->ParseText(lines[i]);
        } catch (const EConvertError& e) {
            QString fault = e.Message();
            if (fault.size() > kShownFault)
                fault = fault.left(kShownFault) + QStringLiteral("…");
            throw EConvertError(
                QStringLiteral("サーバーから受け取ったアップデート一覧の%1行目を読み取れません。"
                               "\r\n%2")
                    .arg(i + 1)
                    .arg(fault));
        }
        if (!parsed || numbers.contains(entry->FID))
            continue;
        numbers.insert(entry->FID);
        list.Add(std::move(entry));
    }
}

} // namespace FileListReply
