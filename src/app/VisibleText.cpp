/*
 * Both functions share one scan that copies a text and spells out its control characters,
 * differing only in whether a line feed is kept.
 */
#include "app/VisibleText.h"

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

QString Visible(QStringView text, bool keepLineFeeds) {
    const auto kept = [keepLineFeeds](char16_t c) {
        return c == u'\t' || (keepLineFeeds && c == u'\n');
    };
    qsizetype first = 0;
    while (first < text.size() &&
           (!IsControl(text[first].unicode()) || kept(text[first].unicode())))
        ++first;
    if (first == text.size())
        return text.toString(); // the usual case: nothing to show otherwise
    QString visible = text.left(first).toString();
    visible.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!IsControl(c) || kept(c)) {
            visible += QChar(c);
        } else if (c == 0x7F) {
            visible += QLatin1String("^?");
        } else {
            // The low five bits plus 0x40 give the caret's letter: ESC, 0x1B, gives 0x5B, "^[",
            // and 0x9B gives "M-^[". DEL needs its own branch above, as this sum would make it
            // "^_".
            if (c >= 0x80)
                visible += QLatin1String("M-");
            visible += u'^';
            visible += QChar(static_cast<char16_t>((c & 0x1F) + 0x40));
        }
    }
    return visible;
}

} // namespace

QString VisibleText(QStringView text) {
    return Visible(text, false);
}

QString VisibleLines(QStringView text) {
    return Visible(text, true);
}
