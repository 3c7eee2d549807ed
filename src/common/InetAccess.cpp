#include "common/InetAccess.h"

#include "common/Cp932.h"

#include <curl/curl.h>
#include <mutex>

namespace {

// Seconds; a server that accepts the connection but sends nothing for this long is given up.
constexpr long kConnectTimeout = 60;
constexpr long kReceiveTimeout = 60;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

} // namespace

TCurlRequest::TCurlRequest(const QString& url) : FUrl(url.toUtf8()) {
    GlobalInit();
    FHandle = curl_easy_init();
    if (!FHandle)
        throw std::bad_alloc();
    FHeaders = curl_slist_append(FHeaders, "Cache-Control: no-cache");
    FHeaders = curl_slist_append(FHeaders, "Pragma: no-cache");
    curl_easy_setopt(FHandle, CURLOPT_URL, FUrl.constData());
    curl_easy_setopt(FHandle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(FHandle, CURLOPT_HTTPHEADER, FHeaders);
    curl_easy_setopt(FHandle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(FHandle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(FHandle, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
    curl_easy_setopt(FHandle, CURLOPT_NOSIGNAL, 1L);
    // Accept any compression the server offers; the body handed to callers is always decoded.
    curl_easy_setopt(FHandle, CURLOPT_ACCEPT_ENCODING, "");
}

TCurlRequest::~TCurlRequest() {
    curl_easy_cleanup(FHandle);
    curl_slist_free_all(FHeaders);
}

QStringList TInetAccess::SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype end = text.size();
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < end && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < end)
        lines.append(text.mid(start));
    return lines;
}

bool TInetAccess::FetchLines(const QString& url, QStringList& lines) {
    lines.clear();
    TCurlRequest request(url);
    QByteArray body;
    CURL* curl = request.Handle();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kReceiveTimeout);
    if (curl_easy_perform(curl) != CURLE_OK)
        return false;
    body.replace('\0', QByteArray());
    lines = SplitLines(Cp932::Decode(body));
    return true;
}
