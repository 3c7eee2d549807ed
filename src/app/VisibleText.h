#pragma once

#include <QString>
#include <QStringView>

// Text from outside (a server's titles and messages) made safe to print on a terminal, into a
// pipe or a log: a terminal acts on control characters (an escape sequence can retitle the
// window, clear the screen, answer a query as if typed, or hide a link), so every one of them
// is shown instead, in the caret form of `cat -v`: C0 as "^@" to "^_" (ESC "^[", BEL "^G",
// BS "^H", CR "^M"), DEL as "^?", C1 (U+0080 to U+009F) as "M-^@" to "M-^_". Tab stays.
QString VisibleText(QStringView text);

// As VisibleText, but line feeds stay too: for messages of several lines.
QString VisibleLines(QStringView text);
