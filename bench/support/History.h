#pragma once

#include "common/Cp932.h"
#include "common/DateTime.h"
#include "update/FileList.h"

#include <QByteArray>

// "FileList.dat" of the given number of applied entries, as the tool writes it: distinct update
// numbers 1..lines, 40 products, double-byte text with 0x5C trail bytes in every line.
inline QByteArray HistoryBytes(int lines) {
    QByteArray bytes;
    for (int i = 1; i <= lines; ++i) {
        TFileElement e;
        e.FID = i;
        e.FRegistDate = DateTime::EncodeDate(2011, 6, 1) + i % 3000;
        e.FSoftID = 10 + i % 40;
        e.FCategory = QString::fromUtf8("表示ソフト");
        e.FGroupID = i % 7;
        e.FDescription = {QString::fromUtf8("不具合の修正"), QString::fromUtf8("図面表示の改善")};
        e.FTitle = QString::fromUtf8("アップデート<br>") + QString::number(i);
        e.FFileName = QStringLiteral("Symbol_UpDate%1.lzh").arg(i);
        e.FSize = i / 8.0;
        e.FApplied = true;
        e.FUpdateDate = e.FRegistDate + 0.5;
        e.FTimeStamp = e.FRegistDate + 0.25;
        e.FApplyOrder = i;
        bytes += Cp932::Encode(e.ToText());
        bytes += "\r\n";
    }
    return bytes;
}
