#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

// Record lines: one record per line, fields separated by one separator character chosen by the
// record class. Lines are decoded from code page 932 before they are split, so the second byte
// of a double-byte character can never be taken for a separator.
namespace RecordLine {

// A field that starts with a double quote runs to the matching closing quote, a doubled quote
// standing for one. Adjacent separators give an empty field, and so does a separator at either
// end of the line. An empty line has no fields.
QStringList Split(const QString& line, QChar separator);

// Joins the fields with the separator as they are; a text field goes through Field first.
QString Join(const QStringList& fields, QChar separator);

// A text field as it is written: unchanged, unless Split would cut it (it holds the separator)
// or unquote it (it starts with a double quote); then enclosed in double quotes with every
// double quote inside doubled, so that Split reads it back unchanged.
QString Field(const QString& text, QChar separator);

// Comma text: commas, blanks and control characters all separate fields, leading blanks are
// skipped, and a field may be enclosed in double quotes.
QStringList SplitCommaText(const QString& line);

// Cuts text into lines at CR LF, LF or CR; a final line break adds no empty line, and empty
// text gives no line.
QStringList SplitLines(const QString& text);

// As SplitLines, but the lines are views into text, which must outlive them.
QList<QStringView> SplitLineViews(QStringView text);

// A record's fields as views: into the line, or, for a quoted field with doubled quotes, into
// a string made for it in Unquoted. Both must outlive the views.
struct TFieldViews {
    QVarLengthArray<QStringView, 16> Fields;
    QStringList Unquoted;
};

// As Split, with the fields as views; Fields and Unquoted are emptied first.
void SplitViews(QStringView line, QChar separator, TFieldViews& fields);

} // namespace RecordLine
