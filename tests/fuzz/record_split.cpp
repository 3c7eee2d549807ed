// Record lines: splitting at either separator, the comma text of the account reply and the
// reply's line splitting never fail; and every field list that Split gives, written field by
// field with Field and joined, splits back into the same fields.

#include "FuzzSupport.h"

#include "common/RecordLine.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        Cp932::Decode(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    RecordLine::SplitLines(text);
    const QString line = InputLine(data, size);
    RecordLine::SplitCommaText(line);
    for (const QChar separator : {QChar(u'\\'), QChar(u',')}) {
        const QStringList fields = RecordLine::Split(line, separator);
        // One empty field is written as an empty line, which holds no field; no record is that.
        if (fields.size() == 1 && fields[0].isEmpty())
            continue;
        QStringList written;
        for (const QString& field : fields)
            written.append(RecordLine::Field(field, separator));
        const QString joined = RecordLine::Join(written, separator);
        Require(RecordLine::Split(joined, separator) == fields, "written fields split back alike",
                line + u'\n' + joined);
    }
    return 0;
}
