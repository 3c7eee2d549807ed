#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

class TFormBrowser;
class TMachineInfo;
class TUTSetting;

// An inquiry that could not be handed to the form page, or whose outcome cannot be read; the
// message says why. Nothing was submitted when SendInquiry raises it.
class ESendError : public std::runtime_error {
public:
    explicit ESendError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// One inquiry as the user wrote it on the inquiry page.
struct TInquiry {
    QString Title;
    QString UserID;
    QString UserName;
    QString MailAddress;
    QString Category1;
    QString Category2;
    QStringList Body;        // the message, one element per line
    QStringList Attachments; // paths of the files to attach, zipped into one archive
};

// Writes an inquiry into the maker's form page held by a browser and submits it as a user
// would; the page the server answers with carries the outcome.
class TSendMessage {
public:
    TSendMessage(TUTSetting* setting, TFormBrowser* browser);
    ~TSendMessage();

    // Starts the machine report's collection; only the first call does anything.
    void PrepareMachineInfo();
    TMachineInfo& MachineInfo() { return *FMachineInfo; }

    // Fills the form's elements in their order (the attachments zipped and Base64-encoded) and
    // submits the form. Raises ESendError, or EInOutError when the archive cannot be read,
    // without submitting anything. The archive is gone afterwards on every path.
    void SendInquiry(const TInquiry& inquiry);

    // The reply page's "sendresult" as a Boolean. Raises ESendError when the page has no such
    // element and EConvertError when its value is no Boolean in text form.
    bool ReadSendResult();

    static constexpr const char* kArchiveName = "sendarchive.zip";

private:
    TUTSetting* FSetting;
    TFormBrowser* FBrowser;
    std::unique_ptr<TMachineInfo> FMachineInfo;
};
