#include "app/VisibleText.h"

#include <gtest/gtest.h>

namespace {

// Every control character a terminal acts on is shown in the caret form of `cat -v`; tab stays,
// and line feed stays only for texts of several lines.
TEST(VisibleText, ControlCharactersAreShownInCaretForm) {
    struct Case {
        const char* name;
        QString text;
        QString visible;
        QString lines; // as VisibleLines shows it
    };
    const Case cases[] = {
        {"plain text", QStringLiteral("製品 A\tv1"), QStringLiteral("製品 A\tv1"),
         QStringLiteral("製品 A\tv1")},
        {"OSC window title", QStringLiteral("\x1b]0;x\x07"), QStringLiteral("^[]0;x^G"),
         QStringLiteral("^[]0;x^G")},
        {"clear screen and cursor query", QStringLiteral("\x1b[2J\x1b[6n"),
         QStringLiteral("^[[2J^[[6n"), QStringLiteral("^[[2J^[[6n")},
        {"BS, CR, NUL, US", QString::fromUtf16(u"a\b\r\0\x1f", 5), QStringLiteral("a^H^M^@^_"),
         QStringLiteral("a^H^M^@^_")},
        {"line feed", QStringLiteral("a\nb"), QStringLiteral("a^Jb"), QStringLiteral("a\nb")},
        {"DEL", QStringLiteral("a\x7f"), QStringLiteral("a^?"), QStringLiteral("a^?")},
        {"C1: CSI, NEL, the first and the last", QString::fromUtf16(u"\u009b2J\u0085\u0080\u009f"),
         QStringLiteral("M-^[2JM-^EM-^@M-^_"), QStringLiteral("M-^[2JM-^EM-^@M-^_")},
        {"just outside: blank, U+00A0, tilde", QString::fromUtf16(u" \u00a0~"),
         QString::fromUtf16(u" \u00a0~"), QString::fromUtf16(u" \u00a0~")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisibleText(c.text), c.visible);
        EXPECT_EQ(VisibleLines(c.text), c.lines);
    }
}

} // namespace
