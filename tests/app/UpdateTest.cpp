#include "app/Update.h"
#include "common/Convert.h"
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "inventory/SoftList.h"
#include "platform/NamedMutex.h"
#include "settings/UTSetting.h"
#include "support/RefServer.h"
#include "support/ScopedEnv.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

const QString kNoConnection =
    U("インターネットに接続できませんでした。\r\n接続を確認して起動しなおしてください。");
const QString kListRefused = U("IDまたはPASSが違うようです。ご確認ください");
const QString kTooLarge = U("サーバーからの応答が大きすぎるため、受信を中止しました。");
const QString kVersionRefused =
    U("ユーザーＩＤ／パスワードが違います。\r\n設定を確認して起動しなおしてください。");

struct Product {
    int id;
    bool found;
    int updateMode;
    int lastNo;
    QString lastDate; // "" = never updated
};

std::vector<int> IDs(const TFileList& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.push_back(list.Items(i)->FID);
    return ids;
}

void Prefill(TFileList& list) {
    list.Clear();
    auto e = std::make_unique<TFileElement>();
    e->FID = 999;
    list.Add(std::move(e));
}

// Each test has a program folder, a protection key and a reference server of its own; the
// sample data knows the account qxuser / qxpass.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(programDir.isValid()); }

    std::unique_ptr<TUpdate> NewUpdate(const std::vector<Product>& products = {}) {
        auto update = std::make_unique<TUpdate>();
        update->Setting->Servers.UpdateServer = server.BaseUrl();
        update->Setting->UserID = "qxuser";
        update->Setting->UserPW = "qxpass";
        update->SoftList->Clear();
        for (const Product& p : products) {
            auto e = std::make_unique<TSoftElement>();
            e->FSoftID = p.id;
            e->FFound = p.found;
            e->FUpdateMode = p.updateMode;
            e->FLastHistoryNo = p.lastNo;
            e->FLastHistoryDate = p.lastDate.isEmpty() ? 0 : DateTime::Parse(p.lastDate);
            update->SoftList->Add(std::move(e));
        }
        return update;
    }

    QString ProgramFile(const char* name) const { return programDir.filePath(name); }

    RefServer server;
    QTemporaryDir programDir;
    QTemporaryDir keyDir;
    TScopedEnv programDirEnv{"QX_PROGRAM_DIR", programDir.path().toUtf8().constData()};
    TScopedEnv keyFileEnv{"QX_KEY_FILE", keyDir.filePath("key").toUtf8().constData()};
};

TEST_F(UpdateTest, AddressAsksForTheFoundProductsNumberedFromZero) {
    auto update = NewUpdate({{12, true, 0, 101, "2011/06/01 09:30:00"},
                             {15, false, 0, 7, ""},
                             {21, true, 1, 3, ""}, // the user chose "更新しない"
                             {40, true, 0, 0, ""}});
    update->Setting->UpdateLevel = 2;
    update->Setting->UserID = "qx user&1";
    update->Setting->UserPW = "p+w%";
    EXPECT_EQ(update->FileListAddress(),
              server.BaseUrl() +
                  "/~zizudor/verup_access7/filelist.php3?mode=2&abc=qx%20user%261&def=p%2Bw%25"
                  "&a_[0]=12-101-2011/06/01%2009:30:00&a_[1]=40-0-1899/12/30%2000:00:00");

    auto none = NewUpdate({{12, false, 0, 0, ""}});
    EXPECT_EQ(none->FileListAddress(),
              server.BaseUrl() +
                  "/~zizudor/verup_access7/filelist.php3?mode=0&abc=qxuser&def=qxpass");
}

// The reference server decides what is pending from the product keys; the sample list has
// entries 101-104 for product 12 (104 of level 1), 201 and 202 (level 3) for 15, 301 for 21,
// 401 for 40 and 1000, 1001 for the tool itself (1063).
TEST_F(UpdateTest, GetFileListFillsTheListWithThePendingEntriesOfTheAskedProducts) {
    struct Case {
        const char* name;
        int level;
        std::vector<Product> products;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"public level, one product not found, one excluded",
         0,
         {{12, true, 0, 101, "2011/06/01 09:30:00"},
          {15, false, 0, 0, ""},
          {21, true, 1, 0, ""},
          {40, true, 0, 0, ""}},
         {102, 103, 401}},
        {"level 1 adds the sales entry", 1, {{12, true, 0, 101, ""}}, {102, 103, 104}},
        {"level 3, in the order of the keys",
         3,
         {{15, true, 0, 0, ""}, {12, true, 0, 103, ""}},
         {201, 202, 104}},
        {"nothing above the last number", 0, {{12, true, 0, 103, ""}}, {}},
        {"no product asked for", 0, {}, {}},
    };
    for (const Case& c : cases) {
        auto update = NewUpdate(c.products);
        update->Setting->UpdateLevel = c.level;
        Prefill(*update->FileList);
        update->Message = "old";
        EXPECT_TRUE(update->GetFileList()) << c.name;
        EXPECT_EQ(update->Message, "") << c.name;
        EXPECT_EQ(IDs(*update->FileList), c.expected) << c.name;
    }

    auto update = NewUpdate({{12, true, 0, 102, ""}});
    ASSERT_TRUE(update->GetFileList());
    ASSERT_EQ(update->FileList->Count(), 1);
    const TFileElement& symbol = *update->FileList->Items(0);
    EXPECT_EQ(symbol.FFileName, "Symbol_UpDate_korven9_103.lzh");
    EXPECT_EQ(symbol.FDescription, QStringList({U("シンボルデータベースを更新します。"),
                                                U("更新後に再起動してください。")}));
    EXPECT_EQ(symbol.FSize, 45.25);
    EXPECT_EQ(symbol.FApplyOrder, 30);
}

TEST_F(UpdateTest, AccountWithDoubleByteTextAndQuerySignsIsAccepted) {
    server.WriteCp932("accounts.csv", U("設計ソ表,p&w+d %=#\r\n"));
    auto update = NewUpdate({{21, true, 0, 0, ""}});
    update->Setting->UserID = U("設計ソ表");
    update->Setting->UserPW = "p&w+d %=#";
    EXPECT_TRUE(update->GetFileList()) << update->Message.toStdString();
    EXPECT_EQ(IDs(*update->FileList), std::vector<int>({301}));
}

TEST_F(UpdateTest, RejectedLinesAndRepeatedNumbersAreDropped) {
    server.WriteCp932(
        "filelist.txt",
        U("501\\2011/01/01\\12\\a\\12\\\\first\\f.zip\\1\\False\\2011/01/01 00:00:00\r\n"
          "501\\2011/01/02\\12\\a\\12\\\\second\\s.zip\\1\\False\\2011/01/02 00:00:00\r\n"
          "502\\2011/01/03\\12\\short line\\12\r\n"
          "503\\2011/01/04\\12\\a\\12\\\\applied\\a.zip\\2\\TRUE\\2011/01/04 00:00:00\\"
          "2011/01/04 00:00:00\\7\r\n"
          "501\\2011/01/05\\12\\a\\12\\\\third\\t.zip\\1\\False\\2011/01/05 00:00:00\r\n"));
    for (bool version : {false, true}) {
        auto update = NewUpdate({{12, true, 0, 500, ""}});
        EXPECT_TRUE(version ? update->CheckNewVersion(12, 500) : update->GetFileList());
        ASSERT_EQ(IDs(*update->FileList), std::vector<int>({501, 503})) << version;
        EXPECT_EQ(update->FileList->Items(0)->FTitle, "first");
        EXPECT_EQ(update->FileList->Items(0)->FApplyOrder, 0); // 11 fields
        EXPECT_TRUE(update->FileList->Items(1)->FApplied);     // as the server sent it
        EXPECT_EQ(update->FileList->PendingCount(), 1);
    }
}

TEST_F(UpdateTest, CheckNewVersionAsksForTheToolsOwnUpdates) {
    struct Case {
        int lastID;
        bool result;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {999, true, {1000, 1001}}, {1000, true, {1001}}, {1001, false, {}}};
    for (const Case& c : cases) {
        auto update = NewUpdate({{12, true, 0, 0, ""}}); // products play no part here
        Prefill(*update->FileList);
        EXPECT_EQ(update->CheckNewVersion(1063, c.lastID), c.result) << c.lastID;
        EXPECT_EQ(update->Message, "");
        EXPECT_EQ(IDs(*update->FileList), c.expected) << c.lastID;
    }
    // The question at start names the first entry offered: the new version, from whatever
    // number the tool starts (a fresh installation has 0).
    for (int lastID : {0, 999, 1000}) {
        auto update = NewUpdate();
        ASSERT_TRUE(update->CheckNewVersion(1063, lastID));
        EXPECT_EQ(update->FileList->Items(0)->FTitle, U("QXアップデート＆サポートツール ver1.04"))
            << lastID;
    }
}

// An update list that accepts the account is as good as an accepting account check; any
// other outcome leaves the verdict as it was.
TEST_F(UpdateTest, AcceptingUpdateListCountsAsALogin) {
    struct Case {
        const char* name;
        QString base;
        QString password;
        bool accepted;
    };
    server.WriteBytes("raw/~zizudor/verup_access7/filelist.php3", QByteArray());
    const std::vector<Case> cases = {
        {"accepted", server.BaseUrl(), "qxpass", true},
        {"refused", server.BaseUrl(), "wrong", false},
        {"not reachable", RefServer::ClosedPortUrl(), "qxpass", false},
        {"empty reply", server.BaseUrl() + "/fault/raw", "qxpass", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto update = NewUpdate({{12, true, 0, 101, ""}});
        update->Setting->Servers.UpdateServer = c.base;
        update->Setting->UserPW = c.password;
        update->Setting->AccountCheck = acUnreachable;
        update->Setting->AccountMessage = "old";
        update->GetFileList();
        EXPECT_EQ(update->Setting->LoginOK, c.accepted);
        EXPECT_EQ(update->Setting->AccountCheck, c.accepted ? acAccepted : acUnreachable);
    }
}

// Every failure of the two requests, against the reference server. Before each call the list
// holds entry 999 (or nothing), to show whether the call left it, cleared it or refilled it.
TEST_F(UpdateTest, FailuresOfBothRequests) {
    const QString entryLine = "\\2011/01/01\\12\\a\\12\\\\t\\t.zip\\1\\%1\\2011/01/01 00:00:00\r\n";
    struct Case {
        const char* name;
        std::function<QString()> updateServer; // prepares the server, gives the base address
        QString password;
        bool prefilled;
        std::optional<bool> getResult; // none: EConvertError
        QString getMessage;
        std::vector<int> getList;
        std::optional<bool> checkResult;
        QString checkMessage;
        std::vector<int> checkList;
    };
    const auto normal = [&] { return server.BaseUrl(); };
    const auto emptyReply = [&] {
        server.WriteBytes("raw/~zizudor/verup_access7/filelist.php3", QByteArray());
        return server.BaseUrl() + "/fault/raw";
    };
    // An error status whose body reads as a list with an entry and a verdict.
    const auto errorStatusWithList = [&] {
        server.WriteCp932("raw/~zizudor/verup_access7/filelist.php3",
                          "True\r\n601" + entryLine.arg("False"));
        return server.BaseUrl() + "/fault/rawstatus/500";
    };
    const std::vector<Case> cases = {
        {"server not reachable",
         [] { return RefServer::ClosedPortUrl(); },
         "qxpass",
         true,
         false,
         kNoConnection,
         {999},
         false,
         kNoConnection,
         {999}},
        {"reply that expands past the size limit",
         [&] { return server.BaseUrl() + "/fault/gzip/1073741824"; },
         "qxpass",
         true,
         false,
         kTooLarge,
         {999},
         false,
         kTooLarge,
         {999}},
        // An empty body or an error status is a failed request, never "nothing pending".
        {"empty reply",
         emptyReply,
         "qxpass",
         true,
         false,
         kNoConnection,
         {999},
         false,
         kNoConnection,
         {999}},
        {"empty reply to an empty list",
         emptyReply,
         "qxpass",
         false,
         false,
         kNoConnection,
         {},
         false,
         kNoConnection,
         {}},
        {"empty 500",
         [&] { return server.BaseUrl() + "/fault/empty500"; },
         "qxpass",
         true,
         false,
         kNoConnection,
         {999},
         false,
         kNoConnection,
         {999}},
        {"error status with a list in its body",
         errorStatusWithList,
         "qxpass",
         true,
         false,
         kNoConnection,
         {999},
         false,
         kNoConnection,
         {999}},
        {"account refused",
         normal,
         "wrong",
         true,
         false,
         kListRefused,
         {},
         false,
         kVersionRefused,
         {999}},
        {"error page",
         [&] { return server.BaseUrl() + "/fault/404"; },
         "qxpass",
         true,
         false,
         kNoConnection,
         {999},
         false,
         kNoConnection,
         {999}},
        {"only the verdict", normal, "qxpass", true, true, "", {}, false, "", {}},
        {"conversion error in an entry line",
         [&] {
             server.WriteCp932("filelist.txt", "601" + entryLine.arg("False") + "602" +
                                                   entryLine.arg("maybe") + "603" +
                                                   entryLine.arg("False"));
             return server.BaseUrl();
         },
         "qxpass",
         true,
         std::nullopt,
         "",
         {601},
         std::nullopt,
         "",
         {601}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = c.updateServer();
        auto update = NewUpdate({{12, true, 0, 600, ""}});
        update->Setting->Servers.UpdateServer = base;
        update->Setting->UserPW = c.password;
        const auto run = [&](const std::function<bool()>& call, std::optional<bool> result,
                             const QString& message, const std::vector<int>& list) {
            if (c.prefilled)
                Prefill(*update->FileList);
            else
                update->FileList->Clear();
            update->Message = "old";
            if (result) {
                EXPECT_EQ(call(), *result);
            } else {
                // The general error handler shows this text: it names the reply's line.
                try {
                    call();
                    ADD_FAILURE() << "no EConvertError";
                } catch (const EConvertError& e) {
                    EXPECT_EQ(e.Message(), U("サーバーから受け取ったアップデート一覧の3行目を"
                                             "読み取れません。\r\n'maybe' は正しいブール値では"
                                             "ありません"));
                }
            }
            EXPECT_EQ(update->Message, message);
            EXPECT_EQ(IDs(*update->FileList), list);
        };
        run([&] { return update->GetFileList(); }, c.getResult, c.getMessage, c.getList);
        run([&] { return update->CheckNewVersion(12, 600); }, c.checkResult, c.checkMessage,
            c.checkList);
    }
}

TEST_F(UpdateTest, ClosingWritesSettingsAndSoftwareList) {
    {
        auto update = std::make_unique<TUpdate>();
        EXPECT_EQ(update->SoftList->Count(), 0);
        EXPECT_EQ(update->FileList->Count(), 0);
        EXPECT_EQ(update->Setting->ThreadNUM, 3);
        EXPECT_EQ(update->Message, "");
        update->Setting->UserID = "qxuser";
        auto e = std::make_unique<TSoftElement>();
        e->FSoftID = 12;
        e->FLastHistoryNo = 103;
        update->SoftList->Add(std::move(e));
    }
    ASSERT_TRUE(QFile::exists(ProgramFile("Setting.ini")));
    ASSERT_TRUE(QFile::exists(ProgramFile("SoftList.dat")));
    EXPECT_FALSE(QFile::exists(ProgramFile("FileList.dat")));
    TUpdate again;
    EXPECT_EQ(again.Setting->UserID, "qxuser");
    ASSERT_EQ(again.SoftList->Count(), 1);
    EXPECT_EQ(again.SoftList->Items(0)->FLastHistoryNo, 103);
}

// A run that died after a history line and before the software list's save: the next start
// replays the line on the list and saves it at once, so the update list asks from the recorded
// number and the package is not offered again. A line that a rollback set back stays so.
TEST_F(UpdateTest, StartReplaysTheHistoryLinesTheSoftwareListNeverSaw) {
    const double recorded = DateTime::Parse("2011/06/01 10:00:00");
    {
        TSoftList list;
        for (const auto& [id, lastNo, lastDate] :
             {std::tuple{15, 0, 0.0}, std::tuple{12, 101, recorded + 1.0 / 24}}) {
            auto e = std::make_unique<TSoftElement>();
            e->FSoftID = id;
            e->FFound = true;
            e->FLastHistoryNo = lastNo;
            e->FLastHistoryDate = lastDate;
            list.Add(std::move(e));
        }
        ASSERT_TRUE(list.SaveToFile(programDir.path()));
        for (const auto& [softID, id] : {std::pair{12, 102}, std::pair{15, 201}}) {
            TFileElement line;
            line.FID = id;
            line.FSoftID = softID;
            line.FApplied = true;
            line.FUpdateDate = recorded;
            TFileList::AppendToFile(programDir.path(), line.ToText());
        }
    }
    TUpdate update;
    TSoftList saved;
    ASSERT_TRUE(saved.LoadFromFile(programDir.path()));
    for (const TSoftList* list : {static_cast<const TSoftList*>(update.SoftList.get()),
                                  static_cast<const TSoftList*>(&saved)}) {
        EXPECT_EQ(list->Items(0)->FLastHistoryNo, 201);
        EXPECT_EQ(list->Items(0)->FLastHistoryDate, recorded);
        EXPECT_EQ(list->Items(1)->FLastHistoryNo, 101); // rolled back an hour after 102
    }
    EXPECT_TRUE(update.FileListAddress().contains("a_[0]=15-201-2011/06/01%2010:00:00"))
        << update.FileListAddress().toStdString();
}

// The same when the run that died was the product's first: the saved software list does not
// hold the product yet, so the line is replayed once the server's catalogue has added it.
TEST_F(UpdateTest, RefreshReplaysTheHistoryOnTheProductsItAdds) {
    TFileElement line;
    line.FID = 201;
    line.FSoftID = 15;
    line.FApplied = true;
    line.FUpdateDate = DateTime::Parse("2011/06/01 10:00:00");
    TFileList::AppendToFile(programDir.path(), line.ToText());
    auto update = NewUpdate();
    ASSERT_TRUE(update->RefreshSoftList({}));
    const int lintra = update->SoftList->IndexOfID(15);
    ASSERT_GE(lintra, 0);
    EXPECT_EQ(update->SoftList->Items(lintra)->FLastHistoryNo, 201);
    TSoftList saved;
    ASSERT_TRUE(saved.LoadFromFile(programDir.path()));
    EXPECT_EQ(saved.Items(saved.IndexOfID(15))->FLastHistoryNo, 201);
}

TEST_F(UpdateTest, FailedSettingsSaveIsReportedAndTheSoftwareListStillSaved) {
    // A folder where "Setting.ini" should be: the settings cannot be written.
    ASSERT_TRUE(QDir(programDir.path()).mkdir("Setting.ini"));
    QString reported;
    int reports = 0;
    {
        TUpdate update;
        auto e = std::make_unique<TSoftElement>();
        e->FSoftID = 40;
        update.SoftList->Add(std::move(e));
        update.OnSaveError = [&](const QString& error) {
            reported = error;
            ++reports;
        };
    }
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(reported.isEmpty());
    TUpdate again;
    ASSERT_EQ(again.SoftList->Count(), 1);
    EXPECT_EQ(again.SoftList->Items(0)->FSoftID, 40);
}

// A damaged key file costs the password alone: the settings are saved and the user is told.
TEST_F(UpdateTest, DamagedKeyFileIsReportedAndTheOtherSettingsSaved) {
    {
        QFile key(keyDir.filePath("key"));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly)); // empty: no key in it
    }
    QStringList reported;
    {
        TUpdate update;
        update.Setting->UserID = "qxuser";
        update.Setting->UserPW = "qxpass";
        update.OnSaveError = [&](const QString& error) { reported << error; };
    }
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(keyDir.filePath("key"))) << reported[0].toStdString();
    TUpdate again;
    EXPECT_EQ(again.Setting->UserID, "qxuser");
    EXPECT_EQ(again.Setting->UserPW, "") << "no password was stored";
}

// The whole road to the update list: the catalogue fetched and merged, the products detected in
// a registry store and install folders of this test's own, the update list requested; then the
// tool is closed and started again and finds the same products and numbers in "SoftList.dat".
TEST_F(UpdateTest, UpdateListOfDetectedProductsSurvivesARestart) {
    QTemporaryDir installRoot;
    const QString root = installRoot.path() + '/';
    for (const char* exe : {"korven9/Korven9.exe", "morvane/Morvane.exe", "draxel/Draxel.exe"}) {
        const QString path = root + exe;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(root + "pellisto")); // key and folder, but no executable
    const QString registry = installRoot.filePath("registry.ini");
    {
        QFile f(registry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Cp932::Encode("[SOFTWARE\\Quorin\\Korven9]\r\nPATH=" + root +
                              "korven9/\r\n"
                              "[SOFTWARE\\Quorin\\Morvane]\r\nPATH=" +
                              root +
                              "morvane/\r\n"
                              "[SOFTWARE\\Quorin\\Pellisto]\r\nPATH=" +
                              root +
                              "pellisto/\r\n"
                              "[SOFTWARE\\Hesvik\\Draxel 16]\r\nInstallDir=" +
                              root + "draxel\r\n"));
    }
    qputenv("QX_REGISTRY", registry.toUtf8());
    {
        QFile f(ProgramFile("Setting.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[Global]\r\nUserID=qxuser\r\nUserPW=qxpass\r\n[Servers]\r\nUpdate=" +
                 server.BaseUrl() + "\r\n")
                    .toUtf8());
    }

    QString address;
    {
        TUpdate update;
        ASSERT_TRUE(update.SoftList->RequestFromServer(
            update.Setting->UserID, update.Setting->UserPW, update.Setting->Servers.UpdateServer));
        ASSERT_EQ(update.SoftList->Count(), 5);
        for (int i = 0; i < update.SoftList->Count(); ++i)
            update.SoftList->Items(i)->DetectInstall();
        std::vector<int> found;
        for (int i = 0; i < update.SoftList->Count(); ++i)
            if (update.SoftList->Items(i)->FFound)
                found.push_back(update.SoftList->Items(i)->FSoftID);
        ASSERT_EQ(found, std::vector<int>({12, 21, 40}));

        // Korven9 has had update 101; the user excluded Morvane.
        TSoftElement& korven9 = *update.SoftList->Items(update.SoftList->IndexOfID(12));
        korven9.FLastHistoryNo = 101;
        korven9.FLastHistoryDate = DateTime::Parse("2011/06/01 09:30:00");
        update.SoftList->Items(update.SoftList->IndexOfID(21))->FUpdateMode = 1;

        ASSERT_TRUE(update.GetFileList()) << update.Message.toStdString();
        EXPECT_EQ(IDs(*update.FileList), std::vector<int>({102, 103, 401}));
        address = update.FileListAddress();
    }
    qunsetenv("QX_REGISTRY"); // the restarted tool must not need detection

    TUpdate restarted;
    ASSERT_EQ(restarted.SoftList->Count(), 5);
    const TSoftElement& korven9 = *restarted.SoftList->Items(restarted.SoftList->IndexOfID(12));
    EXPECT_EQ(korven9.FLastHistoryNo, 101);
    EXPECT_EQ(korven9.FInstallPath, root + "korven9/");
    EXPECT_EQ(restarted.SoftList->Items(restarted.SoftList->IndexOfID(21))->FUpdateMode, 1);
    EXPECT_EQ(restarted.FileList->Count(), 0); // the update list is never loaded from a file
    EXPECT_EQ(restarted.FileListAddress(), address);
    ASSERT_TRUE(restarted.GetFileList()) << restarted.Message.toStdString();
    EXPECT_EQ(IDs(*restarted.FileList), std::vector<int>({102, 103, 401}));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The use cases the windows call, driven without any window.

namespace {

// A registry store with Korven9, Morvane and Draxel installed under root (Pellisto has its key
// and folder but no executable); the found products of the sample catalogue are 12, 21, 40.
QString WriteRegistry(const QString& root, const QString& registry) {
    for (const char* exe : {"korven9/Korven9.exe", "morvane/Morvane.exe", "draxel/Draxel.exe"}) {
        const QString path = root + exe;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
    QDir().mkpath(root + "pellisto");
    QFile f(registry);
    f.open(QIODevice::WriteOnly);
    f.write(Cp932::Encode("[SOFTWARE\\Quorin\\Korven9]\r\nPATH=" + root + "korven9/\r\n" +
                          "[SOFTWARE\\Quorin\\Morvane]\r\nPATH=" + root + "morvane/\r\n" +
                          "[SOFTWARE\\Quorin\\Pellisto]\r\nPATH=" + root + "pellisto/\r\n" +
                          "[SOFTWARE\\Hesvik\\Draxel 16]\r\nInstallDir=" + root + "draxel\r\n"));
    return registry;
}

} // namespace

// The refresh tells each step and each product before it is detected, and leaves the list
// detected, the login counted and Message set, as the loading dialog used to; a failed fetch
// ends after the first step with the list's message and detects nothing.
TEST_F(UpdateTest, RefreshSoftListReportsItsStepsAndEachProduct) {
    QTemporaryDir installRoot;
    const TScopedEnv registry(
        "QX_REGISTRY", WriteRegistry(installRoot.path() + '/', installRoot.filePath("registry.ini"))
                           .toUtf8()
                           .constData());
    struct Case {
        const char* name;
        QString base;
        QString password;
        bool refreshed;
        QString message;
    };
    const std::vector<Case> cases = {
        {"fetched", server.BaseUrl(), "qxpass", true, ""},
        {"refused", server.BaseUrl(), "wrong", false,
         U("認証が通りませんでした。Quorinにお問い合わせください。")},
        {"not reachable", RefServer::ClosedPortUrl(), "qxpass", false, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto update = NewUpdate();
        update->Setting->Servers.UpdateServer = c.base;
        update->Setting->UserPW = c.password;
        update->Message = "old";
        QStringList told;
        TSoftListProgress progress;
        progress.OnStep = [&](TSoftListProgress::TStep step, TSoftListProgress::TStepState state) {
            told << QStringLiteral("%1:%2")
                        .arg(step == TSoftListProgress::Fetch ? "fetch" : "detect")
                        .arg(state == TSoftListProgress::Working ? "working"
                             : state == TSoftListProgress::Done  ? "done"
                                                                 : "failed");
        };
        progress.OnDetect = [&](int index, int count) {
            // Told before the product is looked at: it is not found yet.
            told << QStringLiteral("%1/%2%3").arg(index).arg(count).arg(
                update->SoftList->Items(index)->FFound ? "!" : "");
        };
        EXPECT_EQ(update->RefreshSoftList(progress), c.refreshed);
        if (!c.refreshed) {
            EXPECT_EQ(told, QStringList({"fetch:working", "fetch:failed"}));
            if (c.message == "*")
                EXPECT_FALSE(update->Message.isEmpty());
            else
                EXPECT_EQ(update->Message, c.message);
            EXPECT_FALSE(update->Setting->LoginOK);
            continue;
        }
        EXPECT_EQ(told, QStringList({"fetch:working", "fetch:done", "detect:working", "0/5", "1/5",
                                     "2/5", "3/5", "4/5", "detect:done"}));
        EXPECT_TRUE(update->Message.isEmpty()) << update->Message.toStdString();
        EXPECT_TRUE(update->Setting->LoginOK);
        std::vector<int> found;
        for (int i = 0; i < update->SoftList->Count(); ++i)
            if (update->SoftList->Items(i)->FFound)
                found.push_back(update->SoftList->Items(i)->FSoftID);
        EXPECT_EQ(found, std::vector<int>({12, 21, 40}));
    }
}

// A run does not start while one of the maker's products runs, nor with a package key that no
// package could pass: Message says why, the list is not shown and no worker exists. Otherwise
// the list is shown in its apply order, last first, before the run starts (a run without
// pending entries ends at once).
TEST_F(UpdateTest, StartUpdateRunRefusesWhileAProductRunsOrTheKeyIsBroken) {
    QTemporaryDir runtimeFolder;
    const TScopedEnv runtime("XDG_RUNTIME_DIR",
                             QFile::encodeName(runtimeFolder.path()).constData());
    auto update = NewUpdate({{12, true, 0, 0, ""}});
    for (const auto& [id, order] : std::vector<std::pair<int, int>>{{501, 2}, {502, 3}, {503, 1}}) {
        auto e = std::make_unique<TFileElement>();
        e->FID = id;
        e->FSoftID = 12;
        e->FApplyOrder = order;
        e->FApplied = true; // nothing to fetch: the run ends at once
        update->FileList->Add(std::move(e));
    }
    int shown = 0;
    std::vector<int> order;
    const auto sorted = [&] {
        ++shown;
        order = IDs(*update->FileList);
    };
    int finished = 0;
    update->OnUpdateFinished = [&](TUpdate*) { ++finished; };
    const auto refused = [&](const QString& message) {
        EXPECT_FALSE(update->StartUpdateRun(sorted));
        EXPECT_EQ(update->Message, message);
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(update->UpdaterList->Count(), 0);
        EXPECT_FALSE(update->IsUpdating());
        EXPECT_EQ(finished, 0);
    };
    {
        NamedMutex korven7("MUTEX_KORVEN7");
        ASSERT_TRUE(korven7.Held());
        refused(U("Korven7が起動しています。終了してください。"));
    }
    update->Setting->Servers.PackageKey = QStringLiteral("RWQnot-a-key");
    refused(U("署名確認用の公開鍵（Setting.ini [Servers] PackageKey）が正しくありません"));
    update->Setting->Servers.PackageKey = RefServer::TestPackageKey();
    EXPECT_TRUE(update->StartUpdateRun(sorted));
    EXPECT_TRUE(update->Message.isEmpty());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(order, std::vector<int>({502, 501, 503}));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(update->IsUpdating());
}

// The tool's own update runs with one thread however its scope is left, and hands over to the
// companion only when the companion is there as a program file.
TEST_F(UpdateTest, SelfUpdatePreparationAndCompanion) {
    auto update = NewUpdate();
    update->Setting->ThreadNUM = 4;
    {
        const auto guard = update->PrepareSelfUpdate();
        EXPECT_EQ(update->Setting->ThreadNUM, 1);
    }
    EXPECT_EQ(update->Setting->ThreadNUM, 4);
    try {
        const auto guard = update->PrepareSelfUpdate();
        throw std::runtime_error("dialog failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(update->Setting->ThreadNUM, 4);

    const QString companion = TUpdate::CompanionPath();
    EXPECT_EQ(QFileInfo(companion).absolutePath(), QFileInfo(programDir.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(companion).fileName().startsWith("AutoUpdate"));
    EXPECT_FALSE(TUpdate::StartCompanion()) << "missing";
    ASSERT_TRUE(QDir().mkdir(companion));
    EXPECT_FALSE(TUpdate::StartCompanion()) << "a folder";
    ASSERT_TRUE(QDir().rmdir(companion));
    const QString started = programDir.filePath("started");
    {
        QFile script(companion);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\ntouch '" + started + "'\n").toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    EXPECT_TRUE(TUpdate::StartCompanion());
    for (int i = 0; i < 200 && !QFile::exists(started); ++i)
        QThread::msleep(25);
    EXPECT_TRUE(QFile::exists(started)) << "the companion ran";
}
