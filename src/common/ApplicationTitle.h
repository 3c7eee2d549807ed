#pragma once

#include <QString>

// The tool's name and version as it shows them: the caption of every box that names no other,
// the window's title and the command line's version text.
inline const QString kApplicationTitle = QStringLiteral("QXアップデート＆サポートツール ver1.03");
