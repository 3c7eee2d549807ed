/*
 * Fetches pages and packages from a RefServer over real HTTP with libcurl and compares status,
 * headers and body bytes with what each test wrote into the server's data directory. Most tests
 * start a server of their own, write files, then call Get, whose callbacks collect the answer in a
 * Reply. Text is compared as code page 932 bytes, so encoding and line ends count as well as
 * wording. Some tests depend on the order of their requests, because the cut-once modes and the
 * log files remember earlier ones.
 */
#include "support/RefServer.h"
#include "common/Cp932.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <future>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <vector>

namespace {

// What one Get collected. libcurl hands its address to every callback, so it has to stay in place
// until curl_easy_perform returns. The status stays 0 when no response line arrived, which is how
// a held-back reply is told from an error reply.
struct Reply {
    CURLcode result = CURLE_OK;
    long status = 0;
    bool hasLength = false; // a Content-Length header arrived
    QByteArray type;        // Content-Type
    // A header sent twice keeps only its last value, so a count of 1 here shows that the header
    // came, not that it came once.
    std::map<QByteArray, QByteArray> headers; // by lower-case name
    QByteArray body;        // empty when the body was only counted
    // Counts body bytes whether or not they are kept, so a large download can be checked without
    // holding it in memory.
    qint64 received = 0;
    // Starts at construction, not at the first byte, so the wait for the response headers counts
    // as idle time too.
    std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
    // Copied from Limits by Get, because OnProgress receives nothing but the Reply. Zero turns the
    // idle check off.
    std::chrono::seconds idleLimit{0};
};

// Passed with designated initialisers, so a test names only what differs from the defaults: no
// idle limit, body kept, no extra headers.
struct Limits {
    std::chrono::seconds idle{0}; // give up after this long without body bytes (0: never)
    bool keepBody = true;
    std::vector<QByteArray> headers; // request headers besides libcurl's own
};

// Counts a block of body data and restarts the idle clock. The return value must equal the bytes
// handed in, as libcurl takes any other count for a write error and ends the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    size_t bytes = size * count;
    reply->received += static_cast<qint64>(bytes);
    reply->lastData = std::chrono::steady_clock::now();
    return bytes;
}

// libcurl calls this regularly even while no data arrives, which is what lets a silent server be
// noticed. A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, the result the
// stall and delay tests expect.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* reply = static_cast<Reply*>(user);
    // The pause must be longer than the limit, not equal to it. Only body bytes reset lastData, so
    // headers alone do not keep a transfer alive.
    bool idle = reply->idleLimit.count() > 0 &&
                std::chrono::steady_clock::now() - reply->lastData > reply->idleLimit;
    return idle ? 1 : 0;
}

// Stores the block, then leaves the counting and the idle clock to OnBody, so both variants treat
// time and size alike.
size_t OnBodyKept(char* data, size_t size, size_t count, void* user) {
    static_cast<Reply*>(user)->body.append(data, static_cast<qsizetype>(size * count));
    return OnBody(data, size, count, user);
}

// libcurl calls this once for each header line, and also for the status line and the blank line
// that ends the headers. Those two have no colon and so never reach the map.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    // Names are lower-cased because HTTP header names ignore case; the tests look up "etag" and
    // "content-range" in that form.
    QByteArray name = line.left(line.indexOf(':')).toLower();
    if (name == "content-length")
        reply->hasLength = true;
    if (name == "content-type")
        reply->type = line.mid(line.indexOf(':') + 1).trimmed();
    // Splits at the first colon only, so a value with colons of its own, such as the time in
    // Last-Modified, stays whole.
    if (line.contains(':'))
        reply->headers[name] = line.mid(line.indexOf(':') + 1).trimmed();
    return size * count;
}

// A GET of the address exactly as written: no "." or ".." segment is resolved by the client.
Reply Get(const QString& url, Limits limits = {}) {
    // A function-local static is initialised once even when several threads arrive together.
    // ParallelReportsEachBecomeOneLogLine depends on this, since it calls Get from many threads at
    // once.
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Reply reply;
    CURL* curl = curlReady ? curl_easy_init() : nullptr;
    if (!curl) {
        reply.result = CURLE_FAILED_INIT;
        return reply;
    }
    // Characters outside Latin-1 would be lost here, so Japanese text in an address has to go
    // through Query first.
    QByteArray address = url.toLatin1();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Without this, libcurl would shorten "/packages/../accounts.csv" to "/accounts.csv" before
    // sending, and the cases with ".." would test another path than the one they name.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Keeps libcurl from using signals for its timeouts, which do not mix with transfers on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L); // a guard against a hung test only
    reply.idleLimit = limits.idle;
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &reply);
    // Progress reports are off by default; unless they are switched on here, OnProgress is never
    // called and the idle limit has no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, limits.keepBody ? OnBodyKept : OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    // The list stays null when there are no extra headers, and libcurl then sends just its own.
    // libcurl does not copy the list, so it may be freed only after the transfer has ended.
    curl_slist* headers = nullptr;
    for (const QByteArray& header : limits.headers)
        headers = curl_slist_append(headers, header.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    reply.result = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // Read after failed transfers as well: a cut package gives CURLE_PARTIAL_FILE together with
    // status 200.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

// A percent-encoded query value from text sent as code page 932.
QString Query(const QString& text) {
    // Encodes to bytes first and escapes afterwards, so the server receives code page 932 and not
    // UTF-8. For example 表 is the bytes 95 5C and becomes "%95%5C".
    return QString::fromLatin1(Cp932::Encode(text).toPercentEncoding());
}

// Joins the fields in the form of a filelist.txt line, with no separator at the end. A caller can
// therefore add one more field by appending a backslash and its value.
QString Record(std::initializer_list<QString> fields) {
    return QStringList(fields).join('\\');
}

const QString kNever = "1899/12/30 00:00:00";
const QString kUpdate = "/~zizudor/verup_access7/";
const QString kAccount = "/action.php?action=plugin&name=QXCADUser&mode=checkdate";
const QString kLogin = "abc=qxuser&def=qxpass";

// Update entries; each ソ or 表 carries a 0x5C byte, so a byte-wise split finds extra fields.
const QString kEntry5 =
    Record({"5", "2011/05/10", "12", "機能追加", "12", "一行目<br>二行目<br>", "Korven9 5",
            "k5.zip", "1.5", "False", kNever, "2011/05/10 10:00:00", "1"});
const QString kEntry6 = Record({"6", "2011/05/11", "12", "表示", "12", "ソリッド表示<br>", "ソ表",
                                "k6.zip", "2", "False", kNever, "2011/05/11 10:00:00", "30"});
// The last field is 20 here and 30 in entry 6, so a reply sorted by that field could not give the
// order 5, 6, 7 that the mode=2 case expects.
const QString kEntry7 = Record({"7", "2011/05/12", "12", "設計", "12", "設計向け<br>", "Korven9 7",
                                "k7.zip", "3", "False", kNever, "2011/05/12 10:00:00", "20"});
const QString kEntry3 = Record({"3", "2011/04/01", "15", "修正", "15", "表計算<br>", "Lintra 3",
                                "l3.lzh", "8", "False", kNever, "2011/04/01 10:00:00", "5"});
const QString kEntry20 = Record({"20", "2011/06/20", "1063", "本体更新", "1063",
                                 "新しい版です。<br>", "QXアップデート＆サポートツール ver1.04",
                                 "qx20.zip", "1.5", "False", kNever, "2011/06/20 09:00:00", "1"});
// Serves both as the file's content and as the expected reply, which is this text after a "True"
// line. The second name holds 表, whose second byte is 0x5C.
const QString kSoftList =
    "12,Korven9 ソリッド,9.0,,SOFTWARE/Quorin/Korven9,0,120,0,0,,Korven9,0\r\n"
    "40,Draxel 表示,2011,,SOFTWARE/Hesvik/Draxel 16,0,900,0,0,,Draxel,0\r\n";
// The file keeps the %BASE% mark, and the server puts its own address there when it answers. A
// test must make the same replacement before it compares.
const QString kPageList = "ページ,%BASE%/pages/login.html,True,uid,upw,1,ソフト表示\r\n";
const QString kPage = "<html><body>お問い合わせ</body></html>\r\n";

// Writes the files that the text endpoint cases read. The expected replies are built from the same
// constants, so a change to an entry here changes both sides.
void WriteTextData(const RefServer& server) {
    // The second account's password holds commas, so only the first comma of a line separates user
    // from password. The third user name needs code page 932 on both sides to match.
    server.WriteCp932("accounts.csv",
                      "qxuser,qxpass\r\nother,pw,with,comma\r\n表示ユーザー,pw\r\n");
    server.WriteCp932("softlist.csv", kSoftList);
    // Entries 7 and 20 get one field more, a level. With mode=0 the level 2 entry is left out and
    // the level 0 entry is offered; with mode=2 entry 7 is offered too. The replies carry the
    // entries without this field.
    server.WriteCp932(
        "filelist.txt",
        QStringList{kEntry5, kEntry6, kEntry7 + "\\2", kEntry3, kEntry20 + "\\0"}.join("\r\n"));
    server.WriteCp932("dispbutton.csv", kPageList);
    server.WriteCp932("pages/QXupdate.html", kPage);
}

// Ends every line with CR LF, the last one included, as the server's replies do: a list of just
// "True" gives "True\r\n".
QString Lines(std::initializer_list<QString> lines) {
    QString text;
    for (const QString& line : lines)
        text += line + "\r\n";
    return text;
}

TEST(RefServerTest, TextEndpointsAnswerInCp932WithCrLf) {
    RefServer server(RefServer::Data::Empty);
    WriteTextData(server);
    QString pageList = kPageList;
    pageList.replace("%BASE%", server.BaseUrl());

    struct Case {
        const char* name;
        QString path;
        QString body;
        QByteArray type;
    };
    const QByteArray text = "text/plain; charset=Windows-31J";
    const QByteArray html = "text/html; charset=Windows-31J";
    // A key is a product, the number already held and perhaps a date. "12-5-2011/05/10 10:00:00"
    // leaves out entry 5 and gives entry 6. An unknown login answers "False", while a known one
    // with malformed or no keys still answers "True" with no entries. "a_%5B0%5D" must work like
    // "a_[0]".
    const std::vector<Case> cases = {
        {"account known", kAccount + "&uid=qxuser&upw=qxpass", "YES\r\n", text},
        {"account wrong password", kAccount + "&uid=qxuser&upw=qxpas", "NO\r\n", text},
        {"account without password", kAccount + "&uid=qxuser", "NO\r\n", text},
        {"account other mode",
         "/action.php?action=plugin&name=QXCADUser&mode=check&uid=qxuser&upw=qxpass", "NO\r\n",
         text},
        {"account password with commas", kAccount + "&uid=other&upw=pw,with,comma", "YES\r\n",
         text},
        {"account cp932 user", kAccount + "&uid=" + Query("表示ユーザー") + "&upw=pw", "YES\r\n",
         text},
        {"softlist known", kUpdate + "softlist.php3?" + kLogin, "True\r\n" + kSoftList, text},
        {"softlist unknown", kUpdate + "softlist.php3?abc=qxuser&def=x", "False\r\n", text},
        {"filelist unknown", kUpdate + "filelist.php3?mode=3&abc=x&def=x&a_[0]=12-0", "False\r\n",
         text},
        {"filelist newer public entries",
         kUpdate + "filelist.php3?mode=0&" + kLogin + "&a_[0]=12-5-2011/05/10%2010:00:00",
         Lines({"True", kEntry6}), text},
        {"filelist level sent without its field",
         kUpdate + "filelist.php3?mode=2&" + kLogin + "&a_%5B0%5D=12-0",
         Lines({"True", kEntry5, kEntry6, kEntry7}), text},
        {"filelist keys in query order",
         kUpdate + "filelist.php3?mode=0&" + kLogin + "&a_[0]=1063-19&a_[1]=15-0",
         Lines({"True", kEntry20, kEntry3}), text},
        {"filelist malformed keys",
         kUpdate + "filelist.php3?mode=0&" + kLogin + "&a_[0]=15&a_[1]=x-0", "True\r\n", text},
        {"filelist no keys", kUpdate + "filelist.php3?mode=0&" + kLogin, "True\r\n", text},
        {"report", kUpdate + "veruplogins.php3?xx=qxuser&yy=2011/06/01&zz=5", "OK\r\n", text},
        {"page list", kUpdate + "dispbutton.php3", pageList, text},
        {"information page", "/QXupdate.php", kPage, html},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Get(server.BaseUrl() + c.path);
        // Asserts, because after a failed transfer the other fields hold only defaults and their
        // mismatches would hide the real cause.
        ASSERT_EQ(reply.result, CURLE_OK);
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.hasLength);
        EXPECT_EQ(reply.type, c.type);
        // Compares encoded bytes rather than decoded text, so a reply in another encoding or with
        // bare LF line ends fails.
        EXPECT_EQ(reply.body, Cp932::Encode(c.body));
    }
}

// Every byte value, NUL included, many times over; odd length so that "half" is rounded.
QByteArray PackageBytes() {
    // Because 7 is odd, any 256 bytes from a multiple of 256 hold each value once. Adding i / 256
    // shifts each such block by one: byte 0 is 0 and byte 256 is 1. Misplaced blocks therefore
    // show up in a comparison. Half of 200003 rounds down to 100001.
    QByteArray bytes;
    for (int i = 0; i < 200003; ++i)
        bytes.append(static_cast<char>((i * 7 + i / 256) & 0xFF));
    return bytes;
}

TEST(RefServerTest, InquiryFormHoldsEveryElementOfTheFormContract) {
    RefServer server(RefServer::Data::Empty);
    const Reply reply = Get(server.BaseUrl() + kUpdate + "toiawase.php3");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.type, QByteArray("text/html; charset=Windows-31J"));
    // The ids are plain ASCII, but the option value checked at the end is Japanese and can be
    // found only after decoding.
    const QString page = Cp932::Decode(reply.body);
    for (const char* id :
         {"mode", "userid", "usr_name", "usr_mail", "usr_mail2", "title", "comment", "addinfo",
          "bunrui1", "bunrui2", "base64bin", "filename", "sendexec"})
        EXPECT_TRUE(page.contains(QStringLiteral("id=\"%1\"").arg(QString::fromLatin1(id)))) << id;
    EXPECT_TRUE(page.contains(QStringLiteral("action=\"toiawase_send.php3\"")));
    // The empty form must not hold the mark "sendresult", so a client that looks for it cannot
    // take the form for an answer to a sent inquiry.
    EXPECT_FALSE(page.contains(QStringLiteral("sendresult")));
    EXPECT_TRUE(page.contains(QStringLiteral("<option value=\"図面依頼\">")));
}

TEST(RefServerTest, PackagesAndFaultModesOnTheWire) {
    RefServer server(RefServer::Data::Empty);
    const QByteArray package = PackageBytes();
    // The length is given because the data holds NUL bytes, at which a plain C string would end: 2
    // + 2 + 2 + 5 = 11.
    const QByteArray inner("PK\x03\x04\0\0inner", 11);
    // Over 1 KiB, a NUL, LF-only breaks, ソ and 表, no final line break.
    const QByteArray raw =
        Cp932::Encode(QString("ソ表\n").repeated(300)) + QByteArray("a\0b\nend", 7);
    server.WriteBytes("packages/pkg.bin", package);
    server.WriteBytes("packages/sub/inner.bin", inner);
    server.WriteBytes("raw/odd.txt", raw);
    server.WriteCp932("accounts.csv", "qxuser,qxpass\r\n");
    // The file's full path, used below to ask for it by an absolute path behind /packages/.
    const QString secret = server.DataDir() + "/accounts.csv";
    // A signature file's shape: the bad-signature mode inverts the last byte of its second line.
    QByteArray signed74(74, 'S');
    const QByteArray global = QByteArray(64, 'G').toBase64();
    const QByteArray signature =
        "untrusted comment: c\n" + signed74.toBase64() + "\ntrusted comment: t\n" + global + "\n";
    // Changed only after the good signature has been encoded, so the two texts differ in this one
    // byte: 'S' is 0x53 and becomes 0xAC. Moving this line up would make both the same.
    signed74[73] = static_cast<char>('S' ^ 0xFF);
    const QByteArray spoiled =
        "untrusted comment: c\n" + signed74.toBase64() + "\ntrusted comment: t\n" + global + "\n";
    server.WriteBytes("packages/pkg.bin.minisig", signature);

    struct Case {
        QString path;
        long status;
        CURLcode result;
        bool hasLength;
        QByteArray body; // for error replies any HTML page
    };
    // The cut mode announces the full length but sends 100001 bytes, hence CURLE_PARTIAL_FILE with
    // status 200. The badsig and nosig modes leave the package itself unchanged. The status mode
    // takes 500 and 599 but answers 404 to 200, 600 and "x". As accounts.csv does exist, a 404 for
    // the paths that lead to it means the path was refused, not that the file was absent.
    const std::vector<Case> cases = {
        {"/packages/pkg.bin", 200, CURLE_OK, true, package},
        {"/packages/sub/inner.bin", 200, CURLE_OK, true, inner},
        {"/fault/nolength/pkg.bin", 200, CURLE_OK, false, package},
        {"/fault/cut/pkg.bin", 200, CURLE_PARTIAL_FILE, true, package.left(package.size() / 2)},
        {"/fault/stall/0.2/pkg.bin", 200, CURLE_OK, true, package},
        {"/fault/pace/20/pkg.bin", 200, CURLE_OK, true, package},
        {"/fault/raw/odd.txt", 200, CURLE_OK, true, raw},
        {"/packages/pkg.bin.minisig", 200, CURLE_OK, true, signature},
        {"/fault/badsig/pkg.bin", 200, CURLE_OK, true, package},
        {"/fault/badsig/pkg.bin.minisig", 200, CURLE_OK, true, spoiled},
        {"/fault/nosig/pkg.bin", 200, CURLE_OK, true, package},
        {"/fault/nosig/pkg.bin.minisig", 404, CURLE_OK, true, {}},
        {"/fault/badsig/../accounts.csv", 404, CURLE_OK, true, {}},
        {"/fault/404/packages/pkg.bin", 404, CURLE_OK, true, {}},
        {"/fault/status/500/pkg.bin", 500, CURLE_OK, true, {}},
        {"/fault/status/599/", 599, CURLE_OK, true, {}},
        {"/fault/status/200/pkg.bin", 404, CURLE_OK, true, {}},
        {"/fault/status/600/pkg.bin", 404, CURLE_OK, true, {}},
        {"/fault/status/x/pkg.bin", 404, CURLE_OK, true, {}},
        {"/packages/none.bin", 404, CURLE_OK, true, {}},
        {"/packages/../accounts.csv", 404, CURLE_OK, true, {}},
        {"/packages/%2e%2e/accounts.csv", 404, CURLE_OK, true, {}},
        {"/packages/sub%5C..%5C..%5Caccounts.csv", 404, CURLE_OK, true, {}},
        {"/packages/" + secret, 404, CURLE_OK, true, {}},
        {"/fault/cut/../accounts.csv", 404, CURLE_OK, true, {}},
        {"/fault/raw/../accounts.csv", 404, CURLE_OK, true, {}},
        {"/pages/../accounts.csv", 404, CURLE_OK, true, {}},
        {"/fault/pace/0/pkg.bin", 404, CURLE_OK, true, {}},
        {"/fault/stall/soon/pkg.bin", 404, CURLE_OK, true, {}},
        {"/fault/other/pkg.bin", 404, CURLE_OK, true, {}},
        {"/accounts.csv", 404, CURLE_OK, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Reply reply = Get(server.BaseUrl() + c.path);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.hasLength, c.hasLength);
        // Error replies are only checked for being a complete HTML page, so their wording can
        // change without touching the table.
        if (c.status >= 400) {
            EXPECT_TRUE(reply.type.startsWith("text/html"));
            EXPECT_TRUE(reply.body.contains("</html>"));
        } else {
            EXPECT_EQ(reply.body, c.body);
        }
    }
}

// Packages carry validators and answer one byte range, guarded by If-Range, as HTTP/1.1 asks;
// the cut-once fault modes cut the first reply only and then answer as their servers do.
TEST(RefServerTest, PackagesAnswerRangeRequests) {
    RefServer server(RefServer::Data::Empty);
    const QByteArray package = PackageBytes();
    const qsizetype size = package.size();
    server.WriteBytes("packages/pkg.bin", package);
    const Reply whole = Get(server.BaseUrl() + "/packages/pkg.bin");
    const QByteArray etag = whole.headers.count("etag") ? whole.headers.at("etag") : "";
    const QByteArray modified =
        whole.headers.count("last-modified") ? whole.headers.at("last-modified") : "";
    // The quotes are part of the tag and must go back unchanged in If-Range, so they are checked
    // before the tag is used in the cases.
    ASSERT_TRUE(etag.startsWith('"') && etag.endsWith('"')) << etag.toStdString();
    ASSERT_TRUE(modified.endsWith(" GMT")) << modified.toStdString();
    // The Content-Range of the entire package, "bytes 0-200002/200003": the last position is one
    // less than the size.
    const QByteArray all =
        "bytes 0-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size);

    struct Case {
        const char* name;
        QString path;
        std::vector<QByteArray> headers;
        long status;
        CURLcode result;
        QByteArray body;
        QByteArray contentRange; // empty: none
    };
    // The order matters. Each cut-once mode cuts its first reply at 1000 bytes, and the cases
    // after it expect the later behaviour: the range honoured, the range ignored, or a 206 that
    // starts at 0 although 1000 was asked for. A suffix of 50 gives 199953-200002. The first
    // position past the end, 200003, gives 416, while a backwards or multiple range is ignored and
    // answered with the whole package.
    const std::vector<Case> cases = {
        {"Whole", "/packages/pkg.bin", {}, 200, CURLE_OK, package, {}},
        {"ToTheEnd",
         "/packages/pkg.bin",
         {"Range: bytes=100-"},
         206,
         CURLE_OK,
         package.mid(100),
         "bytes 100-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size)},
        {"Closed",
         "/packages/pkg.bin",
         {"Range: bytes=100-199"},
         206,
         CURLE_OK,
         package.mid(100, 100),
         "bytes 100-199/" + QByteArray::number(size)},
        {"Suffix",
         "/packages/pkg.bin",
         {"Range: bytes=-50"},
         206,
         CURLE_OK,
         package.right(50),
         "bytes " + QByteArray::number(size - 50) + "-" + QByteArray::number(size - 1) + "/" +
             QByteArray::number(size)},
        {"IfRangeTag",
         "/packages/pkg.bin",
         {"Range: bytes=7-9", "If-Range: " + etag},
         206,
         CURLE_OK,
         package.mid(7, 3),
         "bytes 7-9/" + QByteArray::number(size)},
        {"IfRangeDate",
         "/packages/pkg.bin",
         {"Range: bytes=7-9", "If-Range: " + modified},
         206,
         CURLE_OK,
         package.mid(7, 3),
         "bytes 7-9/" + QByteArray::number(size)},
        {"IfRangeOtherTag",
         "/packages/pkg.bin",
         {"Range: bytes=7-9", "If-Range: \"other\""},
         200,
         CURLE_OK,
         package,
         {}},
        {"BeyondTheEnd",
         "/packages/pkg.bin",
         {"Range: bytes=" + QByteArray::number(size) + "-"},
         416,
         CURLE_OK,
         {},
         "bytes */" + QByteArray::number(size)},
        {"Backwards", "/packages/pkg.bin", {"Range: bytes=9-7"}, 200, CURLE_OK, package, {}},
        {"Several", "/packages/pkg.bin", {"Range: bytes=0-1,5-6"}, 200, CURLE_OK, package, {}},
        {"CutOnce",
         "/fault/cutonce/1000/pkg.bin",
         {},
         200,
         CURLE_PARTIAL_FILE,
         package.left(1000),
         {}},
        {"CutOnceThenWhole", "/fault/cutonce/1000/pkg.bin", {}, 200, CURLE_OK, package, {}},
        {"CutOnceThenRange",
         "/fault/cutonce/1000/pkg.bin",
         {"Range: bytes=1000-"},
         206,
         CURLE_OK,
         package.mid(1000),
         "bytes 1000-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size)},
        {"NoRangeCutOnce",
         "/fault/cutonce-norange/1000/pkg.bin",
         {"Range: bytes=1000-"},
         200,
         CURLE_PARTIAL_FILE,
         package.left(1000),
         {}},
        {"NoRangeThenWhole",
         "/fault/cutonce-norange/1000/pkg.bin",
         {"Range: bytes=1000-"},
         200,
         CURLE_OK,
         package,
         {}},
        {"BadRangeCutOnce",
         "/fault/cutonce-badrange/1000/pkg.bin",
         {},
         200,
         CURLE_PARTIAL_FILE,
         package.left(1000),
         {}},
        {"BadRangeThenMisplaced",
         "/fault/cutonce-badrange/1000/pkg.bin",
         {"Range: bytes=1000-"},
         206,
         CURLE_OK,
         package,
         all},
        {"CutOnceBadBytes", "/fault/cutonce/many/pkg.bin", {}, 404, CURLE_OK, {}, {}},
        {"CutOnceOutside", "/fault/cutonce/10/../accounts.csv", {}, 404, CURLE_OK, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = Get(server.BaseUrl() + c.path, {.headers = c.headers});
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.status, c.status);
        // A 404 brings an error page with neither tag nor range, so the remaining checks apply to
        // package replies only, the 416 among them.
        if (c.status == 404)
            continue;
        EXPECT_EQ(reply.body, c.body);
        const auto range = reply.headers.find("content-range");
        // A missing header is compared as an empty value, so the cases without a range also fail
        // if the server sends a Content-Range.
        EXPECT_EQ(range == reply.headers.end() ? QByteArray() : range->second, c.contentRange);
        EXPECT_EQ(reply.headers.count("etag"), 1u);
    }
    // Each package reply is logged, with what the request asked for.
    const QStringList log = server.LogLines("packages.log");
    ASSERT_GE(log.size(), 7);
    // Entry 0 is the request made before the table and entry 1 the case "Whole", so entry 2 is
    // "ToTheEnd". A case inserted near the top of the table shifts these indexes. The field after
    // the last comma is If-Range, empty here.
    EXPECT_EQ(log[2], "/packages/pkg.bin,206,bytes=100-,");
    EXPECT_EQ(log[5], "/packages/pkg.bin,206,bytes=7-9," + QString::fromLatin1(etag));
    EXPECT_EQ(log[7], "/packages/pkg.bin,200,bytes=7-9,\"other\"");

    // A package replaced (as a maker uploads one) gets a new tag, even within the same second.
    server.WriteBytes("packages/pkg.bin", package.left(size - 1) + 'x');
    // The new content has the same size and differs only in its last byte, so a tag made from size
    // and whole seconds could stay the same. With the old tag in If-Range the server must drop the
    // range and send everything.
    const Reply replaced = Get(server.BaseUrl() + "/packages/pkg.bin",
                               {.headers = {"Range: bytes=7-9", "If-Range: " + etag}});
    EXPECT_EQ(replaced.status, 200);
    ASSERT_EQ(replaced.headers.count("etag"), 1u);
    EXPECT_NE(replaced.headers.at("etag"), etag);
}

TEST(RefServerTest, StalledPackageHoldsBackItsSecondHalf) {
    RefServer server(RefServer::Data::Empty);
    const QByteArray package = PackageBytes();
    server.WriteBytes("packages/pkg.bin", package);

    // The server would pause for 60 seconds, but the client gives up after more than one second
    // without data, so the test stays short.
    Reply reply =
        Get(server.BaseUrl() + "/fault/stall/60/pkg.bin", {.idle = std::chrono::seconds(1)});
    EXPECT_EQ(reply.result, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(reply.hasLength);
    // Exactly the first 100001 bytes: the first half must be sent out in full before the pause,
    // and nothing of the second half may come early.
    EXPECT_EQ(reply.body, package.left(package.size() / 2));
}

// delay.txt holds back every reply by its seconds; anything but such a number holds back none.
TEST(RefServerTest, DelayFileHoldsBackEveryReply) {
    // Uses the sample data, so the page list has content and the answered cases can expect a body.
    RefServer server;
    struct TCase {
        const char* Delay;
        bool Answered;
    };
    // The held-back case last: it keeps a server worker asleep.
    for (const TCase& c : {TCase{"soon", true}, TCase{"-1", true}, TCase{"60", false}}) {
        SCOPED_TRACE(c.Delay);
        // Rewritten while the server runs, so the delay has to be read again for later requests
        // and not just at the start.
        server.WriteBytes("delay.txt", QByteArray(c.Delay) + "\r\n");
        Reply reply =
            Get(server.BaseUrl() + kUpdate + "dispbutton.php3", {.idle = std::chrono::seconds(1)});
        if (c.Answered) {
            EXPECT_EQ(reply.result, CURLE_OK);
            EXPECT_EQ(reply.status, 200);
            EXPECT_FALSE(reply.body.isEmpty());
        } else {
            EXPECT_EQ(reply.result, CURLE_ABORTED_BY_CALLBACK);
            // Not even the status line came, so the delay applies before the headers, unlike the
            // stall mode, which sends half of the body first.
            EXPECT_EQ(reply.status, 0);
        }
    }
}

TEST(RefServerTest, LargePackageIsStreamedWhole) {
    RefServer server(RefServer::Data::Empty);
    const qint64 size = 200LL * 1024 * 1024;
    server.WriteBytes("packages/large.bin", {});
    QFile file(server.DataDir() + "/packages/large.bin");
    // Growing the empty file by resize gives it 200 MiB without writing them. The file is closed
    // again before the server is asked for it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(size)); // sparse: no disk used
    file.close();

    // The server runs with a memory cap far below the package size.
    Reply reply = Get(server.BaseUrl() + "/packages/large.bin", {.keepBody = false});
    EXPECT_EQ(reply.result, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.hasLength);
    // The body was not kept, so the byte count is what proves that the package came through whole.
    EXPECT_EQ(reply.received, size);
}

TEST(RefServerTest, ParallelReportsEachBecomeOneLogLine) {
    RefServer server(RefServer::Data::Empty);
    // The CR and LF inside the user name each become "?" in the log; written as they are, they
    // would split one report into two lines.
    QStringList queries{"xx=a%0D%0Ab&yy=2011/06/01&zz=1"};
    QStringList expected{"a??b,2011/06/01,1"};
    for (int i = 2; i <= 24; ++i) {
        // Both places marked %1 take i, and %2 takes a two-digit day: i = 2 gives user2,
        // 2011/06/03 and 2.
        queries
            << QString("xx=user%1&yy=2011/06/%2&zz=%1").arg(i).arg(i % 28 + 1, 2, 10, QChar('0'));
        expected << QString("user%1,2011/06/%2,%1").arg(i).arg(i % 28 + 1, 2, 10, QChar('0'));
    }
    // std::launch::async runs each request on a thread of its own; a deferred launch would run
    // them one after another inside get(). Limits{} is spelled out because default arguments do
    // not apply when Get is passed as a function.
    std::vector<std::future<Reply>> replies;
    for (const QString& query : queries)
        replies.push_back(std::async(std::launch::async, Get,
                                     server.BaseUrl() + kUpdate + "veruplogins.php3?" + query,
                                     Limits{}));
    // Waiting for every reply comes before reading the log, and a report's line must be written by
    // the time its "OK" arrives.
    for (auto& reply : replies)
        EXPECT_EQ(reply.get().body, "OK\r\n");

    QFile log(server.DataDir() + "/log/reports.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromLatin1(log.readAll()).split('\n', Qt::SkipEmptyParts);
    // Parallel requests finish in no fixed order, so both lists are sorted before they are
    // compared.
    lines.sort();
    expected.sort();
    EXPECT_EQ(lines, expected);
}

TEST(RefServerTest, SampleDataServesTheDemoAccount) {
    RefServer server;
    const QString base = server.BaseUrl();
    EXPECT_EQ(Get(base + kAccount + "&uid=qxuser&upw=qxpass").body, "YES\r\n");

    QStringList catalogue =
        Cp932::Decode(Get(base + kUpdate + "softlist.php3?" + kLogin).body).split("\r\n");
    // The split keeps the empty piece after the last CR LF, so a bare "True\r\n" gives two parts,
    // and more than two means at least one product line.
    ASSERT_GT(catalogue.size(), 2);
    EXPECT_EQ(catalogue.takeFirst(), "True");
    EXPECT_TRUE(catalogue.join('\n').contains("ソ"));
    EXPECT_TRUE(catalogue.join('\n').contains("表"));
    EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(),
                            [](const QString& line) { return line.section(',', 6, 6) == "900"; }));

    QStringList tool =
        Cp932::Decode(
            Get(base + kUpdate + "filelist.php3?mode=0&" + kLogin + "&a_[0]=1063-1000").body)
            .split("\r\n", Qt::SkipEmptyParts);
    // "True" and exactly one entry: of the tool's entries 1000 and 1001, only the second is above
    // the number sent.
    ASSERT_EQ(tool.size(), 2);
    EXPECT_EQ(tool[1].section('\\', 2, 2), "1063");

    QString pages = Cp932::Decode(Get(base + kUpdate + "dispbutton.php3").body);
    EXPECT_TRUE(pages.contains(base + "/login/,True,"));
    EXPECT_TRUE(pages.contains(base + "/login/away?to=http://localhost:" +
                               QString::number(QUrl(base).port()) + "/login/,True,"));
    EXPECT_TRUE(Get(base + "/packages/korven9_102.zip").body.startsWith("PK\x03\x04"));
}

// The tool's own update is offered below its newest number only, and the server's log tells
// what each product key of an update-list request was offered.
TEST(RefServerTest, ToolsOwnUpdateIsOfferedToOlderNumbersOnly) {
    RefServer server;
    const struct {
        const char* key;
        QStringList offered;
    } cases[] = {
        {"1063-999", {"1000", "1001"}},
        {"1063-1000", {"1001"}},
        {"1063-1001", {}},
        {"1063-5000", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QStringList lines = Cp932::Decode(Get(server.BaseUrl() + kUpdate + "filelist.php3?mode=3&" +
                                              kLogin + "&a_[0]=" + c.key + "-2011/03/01%2009:00:00")
                                              .body)
                                .split("\r\n", Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.takeFirst(), "True");
        // Collects the first field of each entry. "True" has been taken off before, so it cannot
        // be mistaken for an id.
        QStringList ids;
        for (const QString& line : lines)
            ids << line.section('\\', 0, 0);
        EXPECT_EQ(ids, c.offered);
        const QStringList log = server.LogLines("updatelists.log");
        ASSERT_FALSE(log.isEmpty());
        // The log holds the key with its escape decoded, a comma, then the offered ids with spaces
        // between them. For 1063-999 the line ends in ",1000 1001"; when nothing is offered it
        // ends at the comma.
        EXPECT_EQ(log.last(),
                  QString::fromLatin1(c.key) + "-2011/03/01 09:00:00," + c.offered.join(' '));
    }
}

TEST(RefServerTest, NothingListensOnClosedPortOrAfterStop) {
    // Declared outside the block, so the address outlives the server, which is destroyed at the
    // closing brace.
    QString stopped;
    {
        RefServer server(RefServer::Data::Empty);
        stopped = server.BaseUrl();
        // Shows that the address did answer while the server lived; otherwise the refused
        // connection afterwards would prove nothing.
        ASSERT_EQ(Get(stopped + "/action.php").status, 200);
    }
    // A worker left running would still hold the listening socket.
    EXPECT_EQ(Get(stopped + "/action.php").result, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(Get(RefServer::ClosedPortUrl() + "/action.php").result, CURLE_COULDNT_CONNECT);
}

} // namespace

// The helper that signs what a test writes binds each package to the entry of filelist.txt
// that names it, whichever of the two is written first, as make-packages.sh binds the samples.
TEST(RefServerTest, WrittenPackagesAreSignedForTheirEntries) {
    RefServer server(RefServer::Data::Empty);
    // Called before any file is written, so that both the packages and the list written later lead
    // to signatures.
    server.SignWrittenPackages();
    // Returns the third line of a signature file, the trusted comment. A missing file or too few
    // lines gives an empty value, which fails the comparison instead of ending the test.
    const auto comment = [&](const char* name) {
        QFile signature(server.DataDir() + "/packages/" + name + ".minisig");
        return signature.open(QIODevice::ReadOnly) ? signature.readAll().split('\n').value(2)
                                                   : QByteArray();
    };
    // Everything of an entry after its id, with %1 for the package name. The third field, 12, is
    // the product expected in the signature.
    const QString entry =
        QStringLiteral("\\2011/06/01\\12\\分類\\12\\説明\\タイトル\\%1\\1.5\\False"
                       "\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\1\r\n");
    server.WriteBytes("packages/first.zip", "package written first");
    EXPECT_EQ(comment("first.zip"), "trusted comment: file:first.zip");
    // Writing the list must sign first.zip again, since its first signature had no entry to name.
    // The entry 503 has only two fields and names no package; it must not disturb the others.
    server.WriteCp932("filelist.txt", "501" + entry.arg("first.zip") + "502" +
                                          entry.arg("second.zip") + "503\\x\r\n");
    EXPECT_EQ(comment("first.zip"), "trusted comment: file:first.zip\tid:501\tproduct:12");
    // The reverse order: the entry is already there, so the first signature of this package
    // carries its id and product at once.
    server.WriteBytes("packages/second.zip", "package written after its entry");
    EXPECT_EQ(comment("second.zip"), "trusted comment: file:second.zip\tid:502\tproduct:12");
}
