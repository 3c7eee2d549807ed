// Record lines: splitting at either separator, the comma text of the account reply and the
// reply's line splitting never fail; the views into the text give the same lines and fields as
// the copies; and every field list that Split gives, written field by field with Field and
// joined, splits back into the same fields.

#include "FuzzSupport.h"

#include "common/RecordLine.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        Cp932::Decode(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = RecordLine::SplitLines(text);
    QStringList viewLines;
    for (const QStringView view : RecordLine::SplitLineViews(text))
        viewLines.append(view.toString());
    Require(viewLines == lines, "line views are the lines", text);
    const QString line = InputLine(data, size);
    RecordLine::SplitCommaText(line);
    for (const QChar separator : {QChar(u'\\'), QChar(u',')}) {
        const QStringList fields = RecordLine::Split(line, separator);
        RecordLine::TFieldViews views;
        RecordLine::SplitViews(line, separator, views);
        QStringList viewFields;
        for (const QStringView view : views.Fields)
            viewFields.append(view.toString());
        Require(viewFields == fields, "field views are the fields", line);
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
