#include "update/FileList.h"

#include "common/Convert.h"
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "common/FilePath.h"
#include "common/RecordLine.h"
#include "common/TextFile.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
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

// A field for a reader that only looks at it: the line's own characters, not a copy.
QString Borrowed(QStringView field) {
    return QString::fromRawData(field.data(), field.size());
}

// Plain decimal digits, the usual form, are read in place; anything else (sign, blanks,
// hexadecimal, overflow, no number) goes through Convert with its checks and message.
int IntField(QStringView text) {
    if (text.isEmpty() || text.size() > 9)
        return Convert::StrToInt(text.toString());
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return Convert::StrToInt(text.toString());
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool BoolField(QStringView text) {
    if (text == u"False")
        return false;
    if (text == u"True")
        return true;
    return Convert::StrToBool(text.toString());
}

// The description's lines: "<br>" marks a line break, and so do CR LF, LF and CR; a final
// break adds no empty line. Without CR or LF in it the field is cut at the markers in place.
QStringList DescriptionLines(QStringView field) {
    if (field.contains(u'\r') || field.contains(u'\n'))
        return RecordLine::SplitLines(field.toString().replace(kBreakMarker, kLineBreak));
    QStringList lines;
    qsizetype start = 0;
    while (start < field.size()) {
        const qsizetype marker = field.indexOf(kBreakMarker, start);
        if (marker < 0) {
            lines.append(field.mid(start).toString());
            break;
        }
        lines.append(field.mid(start, marker - start).toString());
        start = marker + kBreakMarker.size();
    }
    return lines;
}

// Puts the element now at order[k] at position k, for every k, with exchanges only.
void Reorder(TFileList& list, const std::vector<int>& order) {
    const size_t count = order.size();
    std::vector<int> at(count), where(count); // original index at a position, and its inverse
    for (size_t i = 0; i < count; ++i)
        at[i] = where[i] = static_cast<int>(i);
    for (size_t k = 0; k < count; ++k) {
        const int from = where[static_cast<size_t>(order[k])];
        if (from == static_cast<int>(k))
            continue;
        list.Exchange(static_cast<int>(k), from);
        std::swap(at[k], at[static_cast<size_t>(from)]);
        where[static_cast<size_t>(at[k])] = static_cast<int>(k);
        where[static_cast<size_t>(at[static_cast<size_t>(from)])] = from;
    }
}

// With no two keys equal the exchange sort's result is simply the sorted order, which a fast
// sort reaches in n log n; only repeated keys, whose order the exchange sort decides, need it.
template <typename Key>
bool SortDistinctKeys(TFileList& list, const std::vector<Key>& keys, bool descending) {
    std::vector<int> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return descending ? keys[static_cast<size_t>(b)] < keys[static_cast<size_t>(a)]
                          : keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
    });
    for (size_t k = 1; k < order.size(); ++k)
        if (!(keys[static_cast<size_t>(order[k - 1])] < keys[static_cast<size_t>(order[k])]) &&
            !(keys[static_cast<size_t>(order[k])] < keys[static_cast<size_t>(order[k - 1])]))
            return false;
    Reorder(list, order);
    return true;
}

template <typename Key> void ExchangeSort(TFileList& list, std::vector<Key> keys, bool descending) {
    if (SortDistinctKeys(list, keys, descending))
        return;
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

bool TFileElement::ParseText(QStringView line) {
    RecordLine::TFieldViews split;
    RecordLine::SplitViews(line, kSeparator, split);
    const auto& fields = split.Fields;
    if (fields.size() < kMinFields)
        return false;
    FID = IntField(fields[0]);
    // The date part only: the record line keeps no time of registration, so one that came with
    // the date is dropped here rather than lost on the way through "FileList.dat".
    FRegistDate = std::trunc(DateTime::Parse(Borrowed(fields[1])));
    FSoftID = IntField(fields[2]);
    FCategory = fields[3].toString();
    FGroupID = IntField(fields[4]);
    FDescription = DescriptionLines(fields[5]);
    FTitle = fields[6].toString();
    FFileName = fields[7].toString();
    FSize = SizeOrZero(Borrowed(fields[8]));
    FApplied = BoolField(fields[9]);
    FUpdateDate = DateTime::Parse(Borrowed(fields[10]));
    if (fields.size() >= kAllFields) {
        // Written as "yyyy/mm/dd hh:nn:ss"; read with fixed separators like the update date,
        // whatever the regional settings say.
        FTimeStamp = DateTime::Parse(Borrowed(fields[11]));
        FApplyOrder = IntField(fields[12]);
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
        RecordLine::Field(FCategory, kSeparator),
        QString::number(FGroupID),
        RecordLine::Field(description, kSeparator),
        RecordLine::Field(FTitle, kSeparator),
        RecordLine::Field(FFileName, kSeparator),
        Convert::FloatToStr(FSize),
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

void TFileList::AppendToFile(const QString& folder, const QString& line) {
    ToTextFile file(WithSlash(folder) + QLatin1String(kFileName), tmAppend);
    file.WriteLine(line);
    file.Close();
}
