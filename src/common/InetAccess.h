#pragma once

#include "common/TlsRefusal.h"

#include <QString>
#include <QStringList>

typedef void CURL;
struct curl_slist;

// The certificate authorities every request trusts: empty for the system's store (Debian:
// update-ca-certificates), else a PEM file that takes its place, from "Setting.ini" [Servers]
// CAFile; any thread.
void SetRequestCaFile(const QString& path);
QString RequestCaFile();

// One libcurl request with the settings every request of the tool shares: the tool's user
// agent, never answered from a cache, the proxy of the environment, http and https only (for
// the address and for every redirect, which is followed; from an https address https only),
// the server's certificate and host name always verified, and a connection time-out. Callers
// add their own body handling and run it.
class TCurlRequest {
public:
    explicit TCurlRequest(const QString& url);
    ~TCurlRequest();
    TCurlRequest(const TCurlRequest&) = delete;
    TCurlRequest& operator=(const TCurlRequest&) = delete;

    CURL* Handle() const { return FHandle; }
    // One more request header ("Name: value"), sent besides the shared ones.
    void AddHeader(const char* line);
    // After the transfer: the proxy of "Setting.ini" answered 407, its credentials refused.
    bool ProxyRefused() const;
    // After the transfer that ended with result: whether and why the connection's security
    // refused it.
    TTlsRefusal TlsRefusal(int result) const;

    static constexpr const char* kUserAgent = "QXUpdateTool Agent";

private:
    CURL* FHandle;
    curl_slist* FHeaders = nullptr;
    QByteArray FUrl;
    bool FSecure; // the address is https: so must every redirect be
    QByteArray FCaFile;
    QByteArray FProxy, FProxyUser, FProxyPassword;
};

// The one helper behind every short server request: fetches an address and hands back the
// reply's lines, decoded from code page 932.
class TInetAccess {
public:
    // Lines is emptied first. True when the server answered, whatever the HTTP status; false
    // with an empty list when it could not be reached, the reply broke off before its end, no
    // byte of it came for ReceiveTimeout seconds, the request took longer than Deadline
    // seconds, or the reply, once decoded, grew past kReplyLimit bytes or kLineLimit lines.
    // The decoded reply is cut into lines by RecordLine::SplitLines. NUL bytes in the reply
    // are dropped.
    bool FetchLines(const QString& url, QStringList& lines);
    // As FetchLines, but hands back the decoded reply whole, for callers that cut it into line
    // views (RecordLine::SplitLineViews) and copy only what they keep. Same limits, same result.
    bool FetchText(const QString& url, QString& text);

    // The message for the user after a failed FetchLines: the caller's own text for a server
    // that could not be reached, or the reason the reply was refused (too large, the proxy
    // refused its credentials, which is no answer of the server either, or the connection's
    // security refused the server).
    QString FailureMessage(const QString& unreachable) const;

    // The HTTP status of the last reply FetchLines or FetchText accepted (after redirects), 0
    // before one. The fetch itself succeeds whatever it is; callers whose reply is only
    // meaningful as the server's real answer (the update list, the catalogue) ask
    // AnsweredOK.
    long HttpStatus() const { return FStatus; }
    // A 2xx status: anything else (a 404 or 500 page, a stray 1xx or 3xx) is no answer of the
    // page that was asked, whatever its body holds.
    bool AnsweredOK() const { return FStatus >= 200 && FStatus <= 299; }

    // Far above any real reply (a few lines, or a few thousand update entries), and small
    // enough that decoding it can never exhaust memory: a compressed reply expands to this
    // at most.
    static constexpr qsizetype kReplyLimit = 16 * 1024 * 1024;
    // Each line costs about 56 bytes besides its text (the list's entry, the string's header),
    // so a reply of one-character lines would take 30 times its size. Far above any real reply
    // too (the update-list benchmark sends 60,000 entries), and it keeps the lines' own cost
    // near 11 MB.
    static constexpr qsizetype kLineLimit = 200'000;

    // Seconds. A server that sends no byte for ReceiveTimeout (counted from the last byte, or
    // from the start) is given up, and so is a request still unfinished after Deadline, so a
    // trickling server cannot hold the caller, usually the main thread, for long.
    long ReceiveTimeout = 60;
    long Deadline = 120;

private:
    bool FTooLarge = false;
    bool FProxyRefused = false;
    long FStatus = 0;
    TTlsRefusal FTlsRefusal = TTlsRefusal::None;
};
