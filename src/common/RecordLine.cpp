/*
 * Splits text into lines and lines into fields, moving a position from left to right that the
 * quote readers advance past each quoted field. The string versions copy every field; the view
 * versions cut at the same places but hand out views, copying only where a doubled quote has to be
 * undone. Field prepares text so that Split can read it back. No function keeps state between
 * calls.
 */
#include "common/RecordLine.h"

#include <utility>

namespace {

const QChar kQuote(u'"');

// Reads a quoted field starting at the opening quote; pos ends behind the closing quote, or at
// the end of the line when there is none. The text between quotes is copied in whole runs.
QString ReadQuoted(const QString& line, qsizetype& pos) {
    QString field;
    ++pos;
    while (pos < line.size()) {
        const qsizetype quote = line.indexOf(kQuote, pos);
        if (quote < 0)
            break;
        field.append(QStringView(line).mid(pos, quote - pos));
        // A quote right behind a quote is a literal one: for "a""b" the first run is a, the pair
        // adds one quote and the next run is b, giving a"b.
        if (quote + 1 < line.size() && line.at(quote + 1) == kQuote) {
            field.append(kQuote);
            pos = quote + 2;
            continue;
        }
        pos = quote + 1;
        return field;
    }
    field.append(QStringView(line).mid(pos));
    pos = line.size();
    return field;
}

// As ReadQuoted, into a view: of the line when the field has no doubled quote, else of the
// unquoted copy appended to unquoted.
QStringView ReadQuotedView(QStringView line, qsizetype& pos, QStringList& unquoted) {
    const qsizetype start = pos + 1;
    qsizetype quote = line.indexOf(kQuote, start);
    // With no closing quote the rest of the line holds no quote at all, so it can be returned as a
    // view without a copy.
    if (quote < 0) {
        pos = line.size();
        return line.mid(start);
    }
    if (quote + 1 >= line.size() || line.at(quote + 1) != kQuote) {
        pos = quote + 1;
        return line.mid(start, quote - start);
    }
    QString field;
    pos = start;
    while (pos < line.size()) {
        quote = line.indexOf(kQuote, pos);
        if (quote < 0)
            break;
        field.append(line.mid(pos, quote - pos));
        if (quote + 1 < line.size() && line.at(quote + 1) == kQuote) {
            field.append(kQuote);
            pos = quote + 2;
            continue;
        }
        pos = quote + 1;
        unquoted.append(std::move(field));
        // The view refers to the characters of the stored string, whose buffer stays where it is
        // when the list grows and moves its entries.
        return unquoted.constLast();
    }
    field.append(line.mid(pos));
    pos = line.size();
    unquoted.append(std::move(field));
    return unquoted.constLast();
}

bool IsBlank(QChar c) {
    return c.unicode() <= 0x20;
}

} // namespace

namespace RecordLine {

QStringList Split(const QString& line, QChar separator) {
    QStringList fields;
    qsizetype pos = 0;
    const qsizetype end = line.size();
    while (pos < end) {
        if (line.at(pos) == kQuote) {
            fields.append(ReadQuoted(line, pos));
        } else {
            qsizetype stop = line.indexOf(separator, pos);
            if (stop < 0)
                stop = end;
            fields.append(line.mid(pos, stop - pos));
            pos = stop;
        }
        // Text directly behind a closing quote becomes a field of its own: with a comma as
        // separator, "a"b,c gives a, b and c.
        if (pos < end && line.at(pos) == separator) {
            ++pos;
            // The loop ends at this point, so the empty field behind a final separator has to be
            // added here: a, gives a and an empty field.
            if (pos == end)
                fields.append(QString());
        }
    }
    return fields;
}

QString Join(const QStringList& fields, QChar separator) {
    return fields.join(separator);
}

QString Field(const QString& text, QChar separator) {
    // A quote further inside needs no care, since Split looks for one only at the start of a
    // field. With a comma as separator, a,"b is written as "a,""b".
    if (!text.contains(separator) && !text.startsWith(kQuote))
        return text;
    QString quoted = text;
    quoted.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + quoted + kQuote;
}

QStringList SplitCommaText(const QString& line) {
    QStringList fields;
    qsizetype pos = 0;
    const qsizetype end = line.size();
    const QChar comma(u',');
    while (pos < end && IsBlank(line.at(pos)))
        ++pos;
    while (pos < end) {
        if (line.at(pos) == kQuote) {
            fields.append(ReadQuoted(line, pos));
        } else {
            const qsizetype start = pos;
            while (pos < end && !IsBlank(line.at(pos)) && line.at(pos) != comma)
                ++pos;
            fields.append(line.mid(start, pos - start));
        }
        while (pos < end && IsBlank(line.at(pos)))
            ++pos;
        // Blanks before the comma are already skipped, so "a , b" gives two fields just as "a b"
        // does, while "a,,b" gives three, the middle one empty.
        if (pos < end && line.at(pos) == comma) {
            ++pos;
            if (pos == end)
                fields.append(QString());
            while (pos < end && IsBlank(line.at(pos)))
                ++pos;
        }
    }
    return fields;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype end = text.size();
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // Steps over the LF so that CR LF counts as one break: a CR LF CR LF b gives a, an empty
        // line and b.
        if (c == u'\r' && i + 1 < end && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < end)
        lines.append(text.mid(start));
    return lines;
}

QList<QStringView> SplitLineViews(QStringView text) {
    QList<QStringView> lines;
    const QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    const QChar* start = begin;
    for (const QChar* p = begin; p != end; ++p) {
        const char16_t c = p->unicode();
        // CR is the higher of the two break characters, so one comparison dismisses ordinary text.
        if (c > u'\r' || (c != u'\r' && c != u'\n'))
            continue;
        lines.append(QStringView(start, p));
        if (c == u'\r' && p + 1 != end && p[1] == u'\n')
            ++p;
        start = p + 1;
    }
    if (start != end)
        lines.append(QStringView(start, end));
    return lines;
}

void SplitViews(QStringView line, QChar separator, TFieldViews& fields) {
    // Views left from an earlier call may point into Unquoted, so both lists are emptied together;
    // a caller that reuses the object must be done with the old views.
    fields.Fields.clear();
    fields.Unquoted.clear();
    qsizetype pos = 0;
    const qsizetype end = line.size();
    while (pos < end) {
        if (line.at(pos) == kQuote) {
            fields.Fields.append(ReadQuotedView(line, pos, fields.Unquoted));
        } else {
            qsizetype stop = line.indexOf(separator, pos);
            if (stop < 0)
                stop = end;
            fields.Fields.append(line.mid(pos, stop - pos));
            pos = stop;
        }
        if (pos < end && line.at(pos) == separator) {
            ++pos;
            if (pos == end)
                fields.Fields.append(QStringView());
        }
    }
}

} // namespace RecordLine
