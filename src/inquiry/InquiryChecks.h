#pragma once

#include <QString>

// Checks of the inquiry panel's input before anything is sent.

// The e-mail address as typed: one "@" with a non-empty local part before it, a domain of at
// least 4 characters whose first "." is neither its first character nor among its last two,
// no ".." anywhere, and only "-", ".", digits, ASCII letters and "_" on both sides.
bool IsValidMailAddress(const QString& address);
bool IsMailAddressChars(const QString& text);

// Size in bytes of the file or folder entry at path; 0 when there is none.
double GetFileSizeBytes(const QString& path);
// Total size of a folder tree: every file counts, dot-files too; sub-folders whose names begin
// with "." are skipped, and so are links to folders, which could lead round in a circle.
double GetFolderSizeBytes(const QString& folder);

// Attachments of this many bytes or more are refused.
inline constexpr double kAttachmentLimitBytes = 100'000'000;
