/*
 * Helpers for the inventory tests that turn texts and entries into a form that can be printed or
 * compared.
 */
#pragma once

#include "common/Cp932.h"
#include "common/DateTime.h"
#include "inventory/SoftList.h"

#include <QString>
#include <QStringList>
#include <ostream>

// Lets GoogleTest print texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Every field of an entry as text, independent of ToText, for field-by-field comparisons.
inline QStringList AllFields(const TSoftElement& e) {
    // Spelled out so that a failed comparison shows readable values.
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // The order matters to callers: the first twelve texts are the fields a server line carries,
    // and from index 12 (FRegValueName) on come the local ones. mid(12) therefore picks out what a
    // merge must leave alone.
    return {QString::number(e.FSoftID),
            e.FTitle,
            e.FVersion,
            e.FReservedText1,
            e.FRegKey,
            QString::number(e.FReservedNum1),
            e.FProductCode,
            QString::number(e.FReservedNum2),
            QString::number(e.FReservedNum3),
            e.FReservedText2,
            e.FExeName,
            QString::number(e.FDetectKind),
            e.FRegValueName,
            flag(e.FManualPath),
            e.FInstallPath,
            QString::number(e.FUpdateMode),
            flag(e.FReservedFlag1),
            flag(e.FFound),
            flag(e.FReservedFlag2),
            flag(e.FReservedFlag3),
            QString::number(e.FLastHistoryNo),
            flag(e.FPartnerProduct),
            DateTime::FormatDateTime(e.FLastHistoryDate)};
}

// The entry's text line as CP932 bytes, without a line end added here.
inline QByteArray Cp932Line(const TSoftElement& e) {
    return Cp932::Encode(e.ToText());
}
