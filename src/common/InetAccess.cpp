#include "common/InetAccess.h"

#include "common/Cp932.h"
#include "common/RecordLine.h"
#include "common/RequestProxy.h"

#include <QFile>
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
// Redirects of an https address: what was asked for over https never goes on in the clear,
// where anyone on the way could answer in the server's place.
constexpr const char* kSecureProtocols = "https";

// OpenSSL's verification results that mean the certificate's validity period
// (X509_V_ERR_CERT_NOT_YET_VALID, X509_V_ERR_CERT_HAS_EXPIRED). libcurl checks the host name
// itself once the handshake has verified the chain, and a mismatch fails the request before it
// reads OpenSSL's result: the result is still libcurl's "not verified" (!X509_V_OK), or
// X509_V_OK where a version reads it first.
constexpr long kCertNotYetValid = 9;
constexpr long kCertHasExpired = 10;
constexpr long kVerifyOk = 0;
constexpr long kNotVerified = 1;

std::mutex caFileLock;
QString caFile;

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

// The verification results above are OpenSSL's; another TLS library of libcurl's numbers them
// its own way, and then every certificate failure is told as an untrusted one.
bool TlsLibraryIsOpenSsl() {
    static const bool openSsl = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info && info->ssl_version &&
               QByteArray(info->ssl_version).startsWith(QByteArrayLiteral("OpenSSL"));
    }();
    return openSsl;
}

} // namespace

void SetRequestCaFile(const QString& path) {
    const std::lock_guard<std::mutex> hold(caFileLock);
    caFile = path;
}

QString RequestCaFile() {
    const std::lock_guard<std::mutex> hold(caFileLock);
    return caFile;
}

TCurlRequest::TCurlRequest(const QString& url)
    : FUrl(url.toUtf8()), FSecure(url.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive)) {
    GlobalInit();
    FHandle = curl_easy_init();
    if (!FHandle)
        throw std::bad_alloc();
    FHeaders = curl_slist_append(FHeaders, "Cache-Control: no-cache");
    FHeaders = curl_slist_append(FHeaders, "Pragma: no-cache");
    curl_easy_setopt(FHandle, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(FHandle, CURLOPT_REDIR_PROTOCOLS_STR, FSecure ? kSecureProtocols : kProtocols);
    // libcurl's defaults, set so that nothing turns them off unseen.
    curl_easy_setopt(FHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(FHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    FCaFile = QFile::encodeName(RequestCaFile());
    if (!FCaFile.isEmpty()) {
        // The file alone: a maker's own authority then vouches for its servers, nobody else.
        curl_easy_setopt(FHandle, CURLOPT_CAINFO, FCaFile.constData());
        curl_easy_setopt(FHandle, CURLOPT_CAPATH, nullptr);
    }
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

TTlsRefusal TCurlRequest::TlsRefusal(int result) const {
    switch (static_cast<CURLcode>(result)) {
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = -1;
        curl_easy_getinfo(FHandle, CURLINFO_SSL_VERIFYRESULT, &verify);
        if (!TlsLibraryIsOpenSsl())
            return TTlsRefusal::Untrusted;
        if (verify == kCertHasExpired || verify == kCertNotYetValid)
            return TTlsRefusal::Expired;
        return verify == kVerifyOk || verify == kNotVerified ? TTlsRefusal::OtherHost
                                                             : TTlsRefusal::Untrusted;
    }
    case CURLE_SSL_CACERT_BADFILE:
        return TTlsRefusal::CaFileUnreadable;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return TTlsRefusal::Handshake;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The https address itself is allowed: only a redirect elsewhere gets here.
        return FSecure ? TTlsRefusal::InsecureRedirect : TTlsRefusal::None;
    default:
        return TTlsRefusal::None;
    }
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
    FTlsRefusal = TTlsRefusal::None;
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
        FTlsRefusal = request.TlsRefusal(result);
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
    if (FTlsRefusal != TTlsRefusal::None)
        return TlsRefusalMessage(FTlsRefusal);
    return FTooLarge ? kReplyTooLarge : unreachable;
}
