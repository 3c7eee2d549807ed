#include "common/InetAccess.h"

#include "common/Cp932.h"
#include "common/RecordLine.h"
#include "common/RequestProxy.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds to wait for the connection itself.
constexpr long kConnectTimeout = 60;
// Only these, for the first address and for every redirect: a redirect to ftp:// or file://
// must not make the tool read from anywhere else.
constexpr const char* kProtocols = "http,https";

const QString kReplyTooLarge =
    QStringLiteral("サーバーからの応答が大きすぎるため、受信を中止しました。");

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TReply {
    CURL* Handle = nullptr;
    QByteArray Body;
    bool TooLarge = false;
    // The lines of the body so far, counted as RecordLine::SplitLines will cut them (NUL bytes,
    // which are dropped, left out): the line breaks, and whether a line has begun after the last.
    qsizetype Breaks = 0;
    bool AfterCR = false;
    bool OpenLine = false;
    std::chrono::seconds ReceiveTimeout;
    curl_off_t Received = 0; // bytes on the wire, before decoding
    Clock::time_point LastData = Clock::now();
};

void CountLines(TReply& reply, const char* data, size_t n) {
    for (const char* end = data + n; data != end; ++data) {
        // Most bytes are none of NUL, CR, LF: skipped in one run.
        const char* text = data;
        while (text != end && static_cast<unsigned char>(*text) > '\r')
            ++text;
        if (text != data) {
            reply.AfterCR = false;
            reply.OpenLine = true;
            data = text;
            if (data == end)
                break;
        }
        const char c = *data;
        if (c == '\0')
            continue;
        if (c == '\n' && reply.AfterCR) {
            reply.AfterCR = false;
            continue;
        }
        reply.AfterCR = c == '\r';
        if (c == '\r' || c == '\n') {
            ++reply.Breaks;
            reply.OpenLine = false;
        } else {
            reply.OpenLine = true;
        }
    }
}

qsizetype LineCount(const TReply& reply) {
    return reply.Breaks + (reply.OpenLine ? 1 : 0);
}

// Receives the decoded body; the limits apply after decoding, so a small compressed reply
// cannot expand without bound.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    auto* reply = static_cast<TReply*>(target);
    const size_t n = size * count;
    if (n > static_cast<size_t>(TInetAccess::kReplyLimit - reply->Body.size())) {
        reply->TooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (reply->Body.capacity() == 0) {
        // The announced size, when there is one, at once: growing by doubling would copy the
        // bytes again and again. Only a hint (a compressed reply expands), held to the limit.
        curl_off_t length = -1;
        curl_easy_getinfo(reply->Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0)
            reply->Body.reserve(
                static_cast<qsizetype>(std::min<curl_off_t>(length, TInetAccess::kReplyLimit)));
    }
    CountLines(*reply, data, n);
    if (LineCount(*reply) > TInetAccess::kLineLimit) {
        reply->TooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    reply->Body.append(data, static_cast<qsizetype>(n));
    return n;
}

// Called at least once a second, also while nothing arrives. libcurl's own low-speed limit
// averages over several seconds, so a trickle or a stall after a burst would outlive it; here
// the time counts from the last byte that came.
int WatchReceive(void* target, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* reply = static_cast<TReply*>(target);
    const Clock::time_point now = Clock::now();
    if (received != reply->Received) {
        reply->Received = received;
        reply->LastData = now;
        return 0;
    }
    return now - reply->LastData > reply->ReceiveTimeout ? 1 : 0;
}

} // namespace

TCurlRequest::TCurlRequest(const QString& url) : FUrl(url.toUtf8()) {
    GlobalInit();
    FHandle = curl_easy_init();
    if (!FHandle)
        throw std::bad_alloc();
    FHeaders = curl_slist_append(FHeaders, "Cache-Control: no-cache");
    FHeaders = curl_slist_append(FHeaders, "Pragma: no-cache");
    curl_easy_setopt(FHandle, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(FHandle, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(FHandle, CURLOPT_URL, FUrl.constData());
    curl_easy_setopt(FHandle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(FHandle, CURLOPT_HTTPHEADER, FHeaders);
    curl_easy_setopt(FHandle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(FHandle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(FHandle, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
    curl_easy_setopt(FHandle, CURLOPT_NOSIGNAL, 1L);
    // Accept any compression the server offers; the body handed to callers is always decoded.
    curl_easy_setopt(FHandle, CURLOPT_ACCEPT_ENCODING, "");
    // The proxy of "Setting.ini" for every address, loopback included; any method it offers.
    const TRequestProxy proxy = RequestProxy();
    if (proxy.Configured()) {
        FProxy = proxy.Address.toUtf8();
        curl_easy_setopt(FHandle, CURLOPT_PROXY, FProxy.constData());
        curl_easy_setopt(FHandle, CURLOPT_NOPROXY, "");
        if (!proxy.User.isEmpty()) {
            FProxyUser = proxy.User.toUtf8();
            FProxyPassword = proxy.Password.toUtf8();
            curl_easy_setopt(FHandle, CURLOPT_PROXYUSERNAME, FProxyUser.constData());
            curl_easy_setopt(FHandle, CURLOPT_PROXYPASSWORD, FProxyPassword.constData());
            curl_easy_setopt(FHandle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
    }
}

bool TCurlRequest::ProxyRefused() const {
    if (FProxy.isEmpty())
        return false;
    long status = 0, connect = 0;
    curl_easy_getinfo(FHandle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(FHandle, CURLINFO_HTTP_CONNECTCODE, &connect);
    // Some proxies (tinyproxy) answer credentials they refuse with 401 rather than 407; the
    // maker's servers never ask for HTTP authentication, so a 401 here is the proxy's too.
    const bool withUser = !FProxyUser.isEmpty();
    return status == 407 || connect == 407 || (withUser && (status == 401 || connect == 401));
}

TCurlRequest::~TCurlRequest() {
    curl_easy_cleanup(FHandle);
    curl_slist_free_all(FHeaders);
}

void TCurlRequest::AddHeader(const char* line) {
    curl_slist* headers = curl_slist_append(FHeaders, line);
    if (!headers)
        throw std::bad_alloc();
    FHeaders = headers;
    curl_easy_setopt(FHandle, CURLOPT_HTTPHEADER, FHeaders);
}

bool TInetAccess::FetchLines(const QString& url, QStringList& lines) {
    lines.clear();
    QString text;
    if (!FetchText(url, text))
        return false;
    // The text is let go as soon as the lines are made.
    lines = RecordLine::SplitLines(std::exchange(text, QString()));
    return true;
}

bool TInetAccess::FetchText(const QString& url, QString& text) {
    text.clear();
    FTooLarge = false;
    FProxyRefused = false;
    FStatus = 0;
    TCurlRequest request(url);
    TReply reply;
    reply.ReceiveTimeout = std::chrono::seconds(ReceiveTimeout);
    CURL* curl = request.Handle();
    reply.Handle = curl;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchReceive);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, Deadline);
    const CURLcode result = curl_easy_perform(curl);
    // The proxy's own page is no answer of the server.
    FProxyRefused = request.ProxyRefused();
    if (result != CURLE_OK || FProxyRefused) {
        FTooLarge = reply.TooLarge;
        return false;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &FStatus);
    if (reply.Body.contains('\0'))
        reply.Body.removeIf([](char c) { return c == '\0'; });
    // The bytes are let go as soon as they are decoded.
    text = Cp932::Decode(std::exchange(reply.Body, QByteArray()));
    return true;
}

QString TInetAccess::FailureMessage(const QString& unreachable) const {
    if (FProxyRefused)
        return ProxyRefusedMessage();
    return FTooLarge ? kReplyTooLarge : unreachable;
}
