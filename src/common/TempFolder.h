#pragma once

#include <QString>

// The user's temporary folder (TUTSetting::TempPath, TAutoUpdate::FTempPath) before each use:
// made with mode 0700 when it is missing (its missing parents too), then looked at. Empty when
// it may be used, or when it could not be made or a file stands at its name: making a folder
// inside it then fails with the caller's own message. Otherwise the reason, for the user, why
// it is refused: a link, or a folder that is not this user's own or that others may enter, so
// what lies in it may have been put there by someone else.
QString TempFolderRefusal(const QString& tempPath);
