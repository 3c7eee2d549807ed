#include "maintenance/SelfUpdater.h"

#include "common/Convert.h"
#include "common/Cp932.h"
#include "common/FilePath.h"
#include "common/TempFolder.h"
#include "platform/FileOps.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// "ctrl.dat" holds eight short lines; anything far larger is not one.
constexpr qsizetype MaxControlFileSize = 64 * 1024;

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The whole file, read without following a link; false with the reason when it cannot be.
bool ReadSmallFile(const std::string& path, QByteArray& data, QString& reason) {
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        reason = Reason(errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxControlFileSize;
    if (!ok)
        reason = QStringLiteral("通常のファイルではないか、大きすぎます");
    if (ok) {
        data.resize(static_cast<qsizetype>(st.st_size));
        qsizetype done = 0;
        while (ok && done < data.size()) {
            const ssize_t n =
                ::read(file, data.data() + done, static_cast<size_t>(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                reason = n < 0 ? Reason(errno) : QStringLiteral("途中で終わっています");
                ok = false;
            }
            done += n > 0 ? n : 0;
        }
    }
    ::close(file);
    return ok;
}

bool HasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// A file name that stays in its folder: no separator, not "." or "..".
bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !HasControlCharacter(name);
}

// An absolute folder ending with "/" with no empty, "." or ".." part, so that a prefix test
// against it tells what lies inside.
bool IsCleanFolder(const QString& folder) {
    if (!folder.startsWith(QLatin1Char('/')) || !folder.endsWith(QLatin1Char('/')))
        return false;
    if (folder == QStringLiteral("/"))
        return false; // never the root as the tool's folder
    const QStringList parts = folder.mid(1, folder.size() - 2).split(QLatin1Char('/'));
    return std::all_of(parts.begin(), parts.end(), IsPlainFileName);
}

// A plain file name inside folder: the name, or empty when path is anything else.
QString NameInside(const QString& path, const QString& folder) {
    if (!path.startsWith(folder))
        return {};
    const QString name = path.mid(folder.size());
    return IsPlainFileName(name) ? name : QString();
}

// A section or key name that reads back as written: no brackets, "=" or ";" that would
// change the line's meaning, no blanks at its ends (they are trimmed on reading).
bool IsPlainIniName(const QString& name) {
    return !name.isEmpty() && name.trimmed() == name && !HasControlCharacter(name) &&
           !name.contains(QLatin1Char('[')) && !name.contains(QLatin1Char(']')) &&
           !name.contains(QLatin1Char('=')) && !name.startsWith(QLatin1Char(';'));
}

bool IsUpdateNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 10)
        return false;
    if (!std::all_of(text.begin(), text.end(),
                     [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return false;
    return text.toLongLong() <= INT_MAX;
}

QString BadLine(int line, const QString& what) {
    return QStringLiteral("更新情報ファイル（ctrl.dat）の内容が正しくありません。\n%1行目: %2")
        .arg(line)
        .arg(what);
}

// The update number the tool has recorded as installed, read as the tool reads it: missing or
// not a number counts as 0, so that such a tool can still be brought up to date.
long long InstalledUpdateID(const TSelfUpdateControl& control) {
    const std::string value =
        IniFile::ReadString(control.IniFile, control.IniSection, control.IniKey, std::string());
    return value.empty() ? 0 : Convert::StrToIntDef(QString::fromLatin1(value), 0);
}

bool IsFolderNoLink(const fs::path& path) {
    std::error_code code;
    return fs::is_directory(fs::symlink_status(path, code));
}

} // namespace

QString ReadControlFile(const QString& controlFolder, TSelfUpdateControl& control) {
    const QString path = WithSlash(controlFolder) + QStringLiteral("ctrl.dat");
    QByteArray data;
    QString reason;
    if (!ReadSmallFile(LocalPath(path), data, reason))
        return QStringLiteral("更新情報ファイル（ctrl.dat）が読めません。\n%1: %2")
            .arg(path, reason);

    // Exactly eight lines, each ending with CR LF, nothing after the last.
    if (!data.endsWith("\r\n"))
        return QStringLiteral("更新情報ファイル（ctrl.dat）の内容が正しくありません。\n"
                              "最後の行が CR LF で終わっていません");
    QList<QByteArray> raw = data.left(data.size() - 2).split('\n');
    QStringList lines;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray line = raw[i];
        if (i + 1 < raw.size()) {
            if (!line.endsWith('\r'))
                return BadLine(int(i + 1), QStringLiteral("行末が CR LF ではありません"));
            line.chop(1);
        }
        const QString text = Cp932::Decode(line);
        if (text.contains(QChar::ReplacementCharacter) || text.contains(QChar(u'\0')) ||
            HasControlCharacter(text))
            return BadLine(int(i + 1), QStringLiteral("使えない文字があります"));
        lines << text;
    }
    if (lines.size() != 8)
        return QStringLiteral("更新情報ファイル（ctrl.dat）の内容が正しくありません。\n"
                              "8行ではなく%1行あります")
            .arg(lines.size());

    if (lines[0] != QStringLiteral("MUT_QXSUPPORTTOOL"))
        return BadLine(1, QStringLiteral("ミューテックス名が違います: ") + lines[0]);
    const QString& folder = lines[1];
    if (!IsCleanFolder(folder) || !IsFolderNoLink(LocalPath(folder.chopped(1))))
        return BadLine(2, QStringLiteral("ツールのフォルダがありません: ") + folder);
    const QString exeName = NameInside(lines[2], folder);
    std::error_code code;
    if (exeName.isEmpty() || !fs::is_regular_file(LocalPath(lines[2]), code))
        return BadLine(3, QStringLiteral("ツールのフォルダにあるプログラムではありません: ") +
                              lines[2]);
    if (lines[3] != QStringLiteral("ini"))
        return BadLine(4, QStringLiteral("更新番号の保存先の種類が違います: ") + lines[3]);
    // The settings file lies in the tool's data folder, which this program, started beside the
    // tool with the tool's environment, finds as the tool does.
    const QString iniName = NameInside(lines[4], FromLocalPath(Paths::ProgramFolder()));
    const fs::file_status iniStatus = fs::symlink_status(LocalPath(lines[4]), code);
    if (iniName.isEmpty() || (fs::exists(iniStatus) && !fs::is_regular_file(iniStatus)))
        return BadLine(5,
                       QStringLiteral("ツールのデータフォルダにある INI ファイルではありません: ") +
                           lines[4]);
    if (!IsPlainIniName(lines[5]))
        return BadLine(6, QStringLiteral("セクション名が正しくありません: ") + lines[5]);
    if (!IsPlainIniName(lines[6]))
        return BadLine(7, QStringLiteral("キー名が正しくありません: ") + lines[6]);
    if (!IsUpdateNumber(lines[7]))
        return BadLine(8, QStringLiteral("更新番号が数字ではありません: ") + lines[7]);

    control.MutexName = lines[0].toStdString();
    control.AppFolder = LocalPath(folder);
    control.AppExe = LocalPath(lines[2]);
    control.IniFile = LocalPath(lines[4]);
    control.IniSection = Cp932::Encode(lines[5]).toStdString();
    control.IniKey = Cp932::Encode(lines[6]).toStdString();
    control.UpdateID = lines[7].toStdString();
    return {};
}

bool WaitForMutexRelease(const std::string& name, std::chrono::milliseconds limit,
                         std::chrono::milliseconds pollInterval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (MutexExists(name)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

bool RecoverOwnFolder(std::string& error) {
    try {
        return RecoverReplacement(fs::path(Paths::ExecutablePath()).parent_path().string(), error);
    } catch (const std::system_error& e) {
        error = e.what();
        return false;
    }
}

int RunSelfUpdate(const QString& tempPath, std::chrono::milliseconds waitLimit, QString& message) {
    message = TempFolderRefusal(tempPath);
    if (!message.isEmpty())
        return seTempRefused;

    const QString workFolder = WithSlash(tempPath) + QStringLiteral("QXAutoUpdate/");
    TSelfUpdateControl control;
    message = ReadControlFile(workFolder, control);
    if (!message.isEmpty())
        return seBadControl;
    const QString files = workFolder + QStringLiteral("Files/");
    if (!IsFolderNoLink(LocalPath(files.chopped(1)))) {
        message = QStringLiteral("更新するファイルがありません。\n") + files;
        return seBadControl;
    }

    if (!WaitForMutexRelease(control.MutexName, waitLimit, std::chrono::milliseconds(100))) {
        message =
            QStringLiteral("QXアップデート＆サポートツールが終了しないため、更新できません。\n"
                           "ツールを終了してから、もう一度更新してください。");
        return seStillRunning;
    }

    // Only a newer version is installed: an older or the same one, signed as it may be, would
    // take back fixes (or hide that they are missing) and record a number that stops the server
    // from offering what lies between. The number is recorded only once every new file is in
    // place, so a run of ours killed after that is finished by settling the folder.
    const long long installed = InstalledUpdateID(control);
    if (std::stoll(control.UpdateID) <= installed) {
        message = QStringLiteral("更新番号%1は、インストール済みの更新番号%2より新しくないため、"
                                 "更新しません。")
                      .arg(QString::fromStdString(control.UpdateID))
                      .arg(installed);
        std::string error;
        try {
            if (!RecoverReplacement(control.AppFolder, error))
                message += QLatin1Char('\n') + FromLocalPath(error);
        } catch (const std::system_error& e) {
            message += QLatin1Char('\n') + FromLocalPath(e.what());
        }
        return seNotNewer;
    }

    TFileReplacement replacement(control.AppFolder);
    std::string error;
    if (!replacement.Apply(LocalPath(files), error)) {
        message = QStringLiteral("ファイルを更新できませんでした。元のファイルに戻しました。\n") +
                  FromLocalPath(error);
        return seNotReplaced;
    }
    try {
        TIniFile ini(control.IniFile);
        ini.WriteString(control.IniSection, control.IniKey, control.UpdateID);
        ini.UpdateFile();
    } catch (const std::system_error& e) {
        message = QStringLiteral("更新番号を記録できませんでした。元のファイルに戻しました。\n") +
                  FromLocalPath(e.what());
        if (!replacement.RollBack(error))
            message += QStringLiteral("\n") + FromLocalPath(error);
        return seNotRecorded;
    }
    replacement.Commit();

    if (!DeleteFolder(LocalPath(workFolder), error))
        message = QStringLiteral("作業フォルダを削除できませんでした。\n") + FromLocalPath(error);
    if (!StartDetached(control.AppExe, control.AppFolder)) {
        if (!message.isEmpty())
            message += QLatin1Char('\n');
        message += QStringLiteral("更新は完了しましたが、ツールを起動できませんでした。\n") +
                   FromLocalPath(control.AppExe);
        return seNotRestarted;
    }
    return seDone;
}
