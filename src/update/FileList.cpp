#include "update/FileList.h"

#include "common/Convert.h"
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "common/FilePath.h"
#include "common/InetAccess.h"
#include "common/RecordLine.h"
#include "common/TextFile.h"

#include <QFileInfo>
#include <utility>
#include <vector>

namespace {

const QChar kSeparator(u'\\');
const QString kLineBreak = QStringLiteral("\r\n");
const QString kBreakMarker = QStringLiteral("<br>");

constexpr int kMinFields = 11;
constexpr int kAllFields = 13;

double SizeOrZero(const QString& text) {
    try {
        return Convert::StrToFloat(text);
    } catch (const EConvertError&) {
        return 0;
    }
}

// Up to 15 significant digits, no trailing zeros: 12.5, 3, 0.3 (not 0.30000000000000004).
QString SizeText(double size) {
    return QString::number(size, 'g', 15);
}

template <typename Key> void ExchangeSort(TFileList& list, std::vector<Key> keys, bool descending) {
    const int count = static_cast<int>(keys.size());
    for (int i = 0; i < count - 1; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const bool greater = keys[static_cast<size_t>(i)] > keys[static_cast<size_t>(j)];
            if (greater != descending) {
                list.Exchange(i, j);
                std::swap(keys[static_cast<size_t>(i)], keys[static_cast<size_t>(j)]);
            }
        }
    }
}

std::vector<int> IntKeys(const TFileList& list, int TFileElement::*field) {
    std::vector<int> keys;
    keys.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        keys.push_back(list.Items(i)->*field);
    return keys;
}

// The category's code page 932 bytes: QByteArray compares them unsigned, a prefix first.
std::vector<QByteArray> CategoryKeys(const TFileList& list) {
    std::vector<QByteArray> keys;
    keys.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        keys.push_back(Cp932::Encode(list.Items(i)->FCategory));
    return keys;
}

} // namespace

bool TFileElement::ParseText(const QString& line) {
    const QStringList fields = RecordLine::Split(line, kSeparator);
    if (fields.size() < kMinFields)
        return false;
    FID = Convert::StrToInt(fields[0]);
    FRegistDate = DateTime::Parse(fields[1]);
    FSoftID = Convert::StrToInt(fields[2]);
    FCategory = fields[3];
    FGroupID = Convert::StrToInt(fields[4]);
    QString description = fields[5];
    FDescription = TInetAccess::SplitLines(description.replace(kBreakMarker, kLineBreak));
    FTitle = fields[6];
    FFileName = fields[7];
    FSize = SizeOrZero(fields[8]);
    FApplied = Convert::StrToBool(fields[9]);
    FUpdateDate = DateTime::Parse(fields[10]);
    if (fields.size() >= kAllFields) {
        // Written as "yyyy/mm/dd hh:nn:ss"; read with fixed separators like the update date,
        // whatever the regional settings say.
        FTimeStamp = DateTime::Parse(fields[11]);
        FApplyOrder = Convert::StrToInt(fields[12]);
    }
    return true;
}

QString TFileElement::ToText() const {
    QString description;
    for (const QString& descriptionLine : FDescription)
        description += descriptionLine + kBreakMarker;
    const QStringList fields = {
        QString::number(FID),
        DateTime::FormatDate(FRegistDate),
        QString::number(FSoftID),
        FCategory,
        QString::number(FGroupID),
        description,
        FTitle,
        FFileName,
        SizeText(FSize),
        FApplied ? QStringLiteral("True") : QStringLiteral("False"),
        DateTime::FormatDateTime(FUpdateDate),
        DateTime::FormatDateTime(FTimeStamp),
        QString::number(FApplyOrder),
    };
    return RecordLine::Join(fields, kSeparator);
}

void TFileList::Sort(TFileSortKey key, bool descending) {
    switch (key) {
    case skID:
        ExchangeSort(*this, IntKeys(*this, &TFileElement::FID), descending);
        break;
    case skSoftID:
        ExchangeSort(*this, IntKeys(*this, &TFileElement::FSoftID), descending);
        break;
    case skCategory:
        ExchangeSort(*this, CategoryKeys(*this), descending);
        break;
    case skApplyOrder:
        ExchangeSort(*this, IntKeys(*this, &TFileElement::FApplyOrder), descending);
        break;
    }
}

int TFileList::IndexOfID(int id) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->FID == id)
            return i;
    return -1;
}

int TFileList::PendingCount() const {
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        if (!Items(i)->FApplied)
            ++count;
    return count;
}

int TFileList::AppliedCount() const {
    return Count() - PendingCount();
}

double TFileList::PendingSize() const {
    double size = 0;
    for (int i = 0; i < Count(); ++i)
        if (!Items(i)->FApplied)
            size += Items(i)->FSize;
    return size;
}

bool TFileList::LoadFromFile(const QString& folder) {
    const QString path = WithSlash(folder) + QLatin1String(kFileName);
    if (!QFileInfo(path).isFile())
        return false;
    Clear();
    ToTextFile file(path, tmRead);
    while (!file.Eof()) {
        const QString line = file.ReadLine();
        if (line.isEmpty())
            continue;
        auto entry = std::make_unique<TFileElement>();
        entry->ParseText(line);
        Add(std::move(entry));
    }
    return true;
}
