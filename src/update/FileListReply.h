#pragma once

#include <QList>
#include <QStringView>

class TFileList;

// The update server's reply to an update-list request, cut into lines: line 0 is the account
// verdict, every later line one entry in the record-line form of TFileElement.
namespace FileListReply {

// The verdict of line 0: "True"/"False" in any letter case, or a number (0 is false); anything
// else counts as refused.
bool Verdict(QStringView line);

// Appends the entries of lines 1 to the end to list, which the caller has just cleared. A line
// ParseText rejects is dropped, and so is a repeated update number (the first line wins). A
// non-number, a bad date or a bad Boolean in a line ends the reading with EConvertError, whose
// text names the line (the verdict is line 1) and the fault; the entries before it stay in
// list.
void ReadEntries(const QList<QStringView>& lines, TFileList& list);

} // namespace FileListReply
