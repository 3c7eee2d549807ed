#pragma once

#include <QString>
#include <QStringList>

typedef void CURL;
struct curl_slist;

// One libcurl request with the settings every request of the tool shares: the tool's user
// agent, never answered from a cache, the proxy of the environment, redirects followed, and a
// connection time-out. Callers add their own body handling and run it.
class TCurlRequest {
public:
    explicit TCurlRequest(const QString& url);
    ~TCurlRequest();
    TCurlRequest(const TCurlRequest&) = delete;
    TCurlRequest& operator=(const TCurlRequest&) = delete;

    CURL* Handle() const { return FHandle; }

    static constexpr const char* kUserAgent = "QXUpdateTool Agent";

private:
    CURL* FHandle;
    curl_slist* FHeaders = nullptr;
    QByteArray FUrl;
};

// The one helper behind every short server request: fetches an address and hands back the
// reply's lines, decoded from code page 932.
class TInetAccess {
public:
    // Lines is emptied first. True when the server answered, whatever the HTTP status; false
    // with an empty list when it could not be reached or the reply broke off before its end.
    // Lines end at CR LF, LF or CR; a final line break adds no empty line. NUL bytes in the
    // reply are dropped.
    bool FetchLines(const QString& url, QStringList& lines);

    // The line splitting of FetchLines, for text already decoded.
    static QStringList SplitLines(const QString& text);
};
