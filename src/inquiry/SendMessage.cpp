/*
 * Turns an inquiry into name and value pairs for the form page and has the browser submit them.
 * Attachments are zipped into the temporary folder, read back as Base64 text and sent as ordinary
 * form values. SendInquiry returns once the form is submitted; the outcome is read by a separate
 * ReadSendResult call after the reply page has loaded. PrepareMachineInfo should come well before
 * sending, because the report takes only what has been collected by then.
 */
#include "inquiry/SendMessage.h"

#include "common/Convert.h"
#include "common/TempFolder.h"
#include "inquiry/Base64.h"
#include "inquiry/MachineInfomation.h"
#include "pages/FormBrowser.h"
#include "platform/FileOps.h"
#include "settings/UTSetting.h"
#include "update/Archive.h"

#include <QFile>

#include <optional>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

const QString kNoForm = QStringLiteral("お問い合わせフォームのページを読み込めていません。");

// Removes the archive when the submission ends, however it ends.
class TArchiveGuard {
public:
    explicit TArchiveGuard(const QString& path) : FPath(path) {}
    ~TArchiveGuard() { QFile::remove(FPath); }

private:
    QString FPath;
};

} // namespace

// The text is stored as UTF-8, so whoever reads what() has to decode it with fromUtf8.
ESendError::ESendError(const QString& message) : std::runtime_error(message.toStdString()) {}

TSendMessage::TSendMessage(TUTSetting* setting, TFormBrowser* browser)
    : FSetting(setting), FBrowser(browser), FMachineInfo(std::make_unique<TMachineInfo>()) {}

// Defined here because the header only declares TMachineInfo, and unique_ptr needs the complete
// type to delete it.
TSendMessage::~TSendMessage() = default;

void TSendMessage::PrepareMachineInfo() {
    FMachineInfo->StartCollect();
}

void TSendMessage::SendInquiry(const TInquiry& inquiry) {
    QString comment;
    // Every line gets its CR LF, the last one included; an empty body gives an empty comment.
    for (const QString& line : inquiry.Body)
        comment += line + QStringLiteral("\r\n");
    // The address fills both usr_mail and usr_mail2, since the panel asks for it only once.
    TFormBrowser::TFieldValues values = {
        {QStringLiteral("mode"), QStringLiteral("0")},
        {QStringLiteral("userid"), inquiry.UserID},
        {QStringLiteral("usr_name"), inquiry.UserName},
        {QStringLiteral("usr_mail"), inquiry.MailAddress},
        {QStringLiteral("usr_mail2"), inquiry.MailAddress},
        {QStringLiteral("title"), inquiry.Title},
        {QStringLiteral("comment"), comment},
        {QStringLiteral("addinfo"), FMachineInfo->GetReportText()},
        {QStringLiteral("bunrui1"), inquiry.Category1},
        {QStringLiteral("bunrui2"), inquiry.Category2},
    };
    // Stays empty without attachments or when the folder is refused, so nothing is deleted in
    // those cases.
    std::optional<TArchiveGuard> archiveGuard;
    if (!inquiry.Attachments.isEmpty()) {
        // The archive is made anew in the user's private temporary folder: whatever stands at
        // its name is removed, never followed or reused.
        const QString refusal = TempFolderRefusal(FSetting->TempPath);
        if (!refusal.isEmpty())
            throw ESendError(refusal);
        const QString archive = FSetting->TempPath + QString::fromLatin1(kArchiveName);
        // Set before the file is created, so each failure from here on also removes what was made.
        archiveGuard.emplace(archive);
        const int file = CreateFreshFile(QFile::encodeName(archive).toStdString());
        if (file < 0)
            throw ESendError(archive + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(errno)));
        ::close(file);
        QString report;
        // The archiver works with the path, not with the descriptor closed above. On failure its
        // report becomes the message the user sees.
        if (!TArchieverDll7zip32().Compress(inquiry.Attachments, archive, report))
            throw ESendError(report);
        QStringList lines;
        Base64EncodeFile(archive, lines);
        QString text;
        for (const QString& line : lines)
            text += line + QStringLiteral("\r\n");
        values.append({QStringLiteral("base64bin"), text});
        values.append({QStringLiteral("filename"), QStringLiteral("サポートツールの添付.zip")});
    }
    if (!FBrowser->FillAndSubmit(values, QStringLiteral("sendexec")))
        throw ESendError(kNoForm);
}

bool TSendMessage::ReadSendResult() {
    QString value;
    if (!FBrowser->ReadValue(QStringLiteral("sendresult"), value))
        throw ESendError(QStringLiteral("送信結果を読み取れませんでした。"));
    // The conversion error is not an ESendError, so callers have to catch more than that type.
    return Convert::StrToBool(value);
}
