/*
 * Translates the state that MakePrivateFolder reports for the path into a message for the user, an
 * empty string meaning that the caller may go on. It is more than a query, since the call may
 * create the folder.
 */
#include "common/TempFolder.h"

#include "platform/FileOps.h"

#include <QFile>

QString TempFolderRefusal(const QString& tempPath) {
    switch (MakePrivateFolder(QFile::encodeName(tempPath).toStdString())) {
    case TFolderState::Ready:
    case TFolderState::NotCreated:
        return QString();
    case TFolderState::Link:
        return QStringLiteral("一時フォルダ%1がフォルダではないか、別の場所へのリンクです。\r\n"
                              "安全のため使用できません。"
                              "これを削除してから、最初からやり直してください")
            .arg(tempPath);
    case TFolderState::OtherOwner:
        return QStringLiteral("一時フォルダ%1は別のユーザーのものです。\r\n"
                              "安全のため使用できません。"
                              "管理者に削除を依頼してから、最初からやり直してください")
            .arg(tempPath);
    case TFolderState::OpenToOthers:
        return QStringLiteral("一時フォルダ%1には他のユーザーもアクセスできます。\r\n"
                              "安全のため使用できません。"
                              "これを削除してから、最初からやり直してください")
            .arg(tempPath);
    }
    // With no default label above, the compiler can warn about a state that has no case.
    return QString();
}
