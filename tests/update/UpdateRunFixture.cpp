/*
 * Carries one update run from empty folders to recorded results, all under a temporary root and
 * against a local RefServer. SetUp builds the folders, the server, the settings and the list, and
 * hooks the list's callbacks. A test then adds products, entries and packages, and RunToCompletion
 * turns the entries into workers and pumps events until the completion callback has fired. During
 * the run Note fills FSeen and FLeft, which SeenOf, FinalState, DownloadStart and LeftAtEnd read
 * afterwards, while HistoryLines and ReportLines read what was left on disk and on the server.
 */
#include "UpdateRunFixture.h"

#include "common/Cp932.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// A run that has not ended by then is hung; no run of these tests comes near it.
constexpr auto kHangGuard = std::chrono::seconds(120);

} // namespace

void UpdateRunFixture::SetUp() {
    ASSERT_TRUE(FRoot.isValid());
    // A private folder, as the tool's own temporary folder is.
    QDir().mkdir(TempFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(ProgramFolder());
    QDir().mkpath(DataFolder());
    FProgramDirEnv.emplace("QX_PROGRAM_DIR", QFile::encodeName(ProgramFolder()).constData());
    FServer = std::make_unique<RefServer>();
    FSetting.TempPath = TempFolder();
    FSetting.UserID = QStringLiteral("qxuser");
    FSetting.UserPW = QStringLiteral("qxpass");
    FSetting.ThreadNUM = 3;
    FSetting.Servers.UpdateServer = FServer->BaseUrl();
    // Needs FServer, since the path is appended to its base address.
    SetDownloadPath(QStringLiteral("/packages/"));
    // The core shows no box; one that a test's own handler opens is answered at once.
    FPreviousAnswerer = SetMessageBoxAnswerer(
        [](const TMessageBoxRequest& request) { return request.DefaultButton; });
    // The list gets the addresses of the fixture's own lists and settings, so a test can still
    // fill them after SetUp.
    FList = std::make_unique<TUpdaterList>(&FFileList, &FSoftList, &FSetting, DataFolder());
    FList->OnStateChange = [this](TUpdaterElement* w) { Note(w); };
    FList->OnComplete = [this](TUpdaterList*) { ++FCompleted; };
    FList->OnUserMessage = [this](const TUserMessage& message) { FBoxes.push_back(message); };
}

// The list goes first because its callbacks write to FSeen, FBoxes and FLeft. Those are declared
// after FList, so they would already be destroyed if the list were left to the fixture's own
// destruction.
void UpdateRunFixture::TearDown() {
    FList.reset(); // ends whatever a failed test left running
    SetMessageBoxAnswerer(FPreviousAnswerer);
    FProgramDirEnv.reset();
    // Folders a case made read-only must not keep the temporary root from going.
    for (const QString& folder : {TempFolder(), FRoot.path() + "/install"})
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void UpdateRunFixture::Note(TUpdaterElement* worker) {
    FSeen.push_back({worker->ID(), worker->State(), worker->Received(), worker->TotalSize(),
                     std::chrono::steady_clock::now()});
    // A worker still in the list has not ended, so its files may yet change and are not recorded.
    for (int i = 0; i < FList->Count(); ++i)
        if (FList->Items(i) == worker)
            return;
    if (worker->WorkFolder().isEmpty())
        return;
    QDirIterator files(worker->WorkFolder(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Keys are relative to the temporary folder, such as "101/korven9_101.zip".
        FLeft[QDir(TempFolder()).relativeFilePath(path)] = QFileInfo(path).size();
    }
}

// An empty file gives 0, so -1 is kept for a path that was not found.
qint64 UpdateRunFixture::LeftAtEnd(const QString& path) const {
    const auto found = FLeft.find(path);
    return found == FLeft.end() ? -1 : found->second;
}

void UpdateRunFixture::SetDownloadPath(const QString& path) {
    FSetting.Servers.DownloadServer = FServer->BaseUrl() + path;
}

QString UpdateRunFixture::InstallFolder(const QString& folderName) const {
    return FRoot.path() + "/install/" + folderName + "/";
}

TSoftElement* UpdateRunFixture::AddProduct(int softId, const QString& folderName) {
    auto product = std::make_unique<TSoftElement>();
    product->FSoftID = softId;
    product->FInstallPath = InstallFolder(folderName);
    QDir().mkpath(product->FInstallPath);
    // Taken before the move empties the unique_ptr; FSoftList owns the product from then on.
    TSoftElement* raw = product.get();
    FSoftList.Add(std::move(product));
    return raw;
}

// Builds the entry from a history-style line, so it passes through the real parser. Backslashes
// separate the fields, so a file name holding one is put in quotes: sub\a.zip becomes "sub\a.zip".
// The softId fills both the third and the fifth field.
TFileElement* UpdateRunFixture::AddEntry(int id, int softId, const QString& fileName,
                                         int applyOrder) {
    auto entry = std::make_unique<TFileElement>();
    const QString line =
        QStringLiteral("%1\\2011/06/01\\%2\\分類\\%2\\説明<br>\\タイトル%1\\%3"
                       "\\1.5\\False\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\%4")
            .arg(id)
            .arg(softId)
            .arg(fileName.contains(u'\\') ? u'"' + fileName + u'"' : fileName)
            .arg(applyOrder);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(entry->ParseText(line));
    TFileElement* raw = entry.get();
    FFileList.Add(std::move(entry));
    return raw;
}

void UpdateRunFixture::AddPackage(const QString& name, const QByteArray& bytes) {
    FServer->WriteBytes(QStringLiteral("packages/") + name, bytes);
}

void UpdateRunFixture::WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
        // ASSERT leaves only this function, so a caller carries on after the failure has been
        // recorded.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run hangs";
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

void UpdateRunFixture::RunToCompletion() {
    FList->BuildWorkers();
    // Without workers the wait below could run to the hang guard, so a test that added no usable
    // entry stops here.
    ASSERT_GT(FList->Count(), 0);
    FList->Start();
    // FCompleted is not set back between calls, so this fits one run per test.
    WaitUntil([this] { return FCompleted > 0; });
    EXPECT_FALSE(FList->Active());
    EXPECT_EQ(FList->Count(), 0);
}

QStringList UpdateRunFixture::HistoryLines() const {
    QFile file(DataFolder() + "FileList.dat");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = Cp932::Decode(file.readAll()).split(QStringLiteral("\r\n"));
    // Each line ends in CR LF, so the split leaves an empty piece at the end: "a\r\nb\r\n" gives
    // three pieces, of which two are lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList UpdateRunFixture::ReportLines() const {
    return FServer->LogLines("reports.log");
}

std::vector<UpdateRunFixture::TSeen> UpdateRunFixture::SeenOf(int id) const {
    std::vector<TSeen> seen;
    std::copy_if(FSeen.begin(), FSeen.end(), std::back_inserter(seen),
                 [id](const TSeen& s) { return s.ID == id; });
    return seen;
}

// The last notification decides. An id that was never notified gives usWaiting, the same as a
// worker that has not begun.
TUpdaterState UpdateRunFixture::FinalState(int id) const {
    const std::vector<TSeen> seen = SeenOf(id);
    return seen.empty() ? usWaiting : seen.back().State;
}

std::chrono::steady_clock::time_point UpdateRunFixture::DownloadStart(int id) const {
    for (const TSeen& s : SeenOf(id))
        if (s.State == usDownloading)
            return s.When;
    ADD_FAILURE() << "worker " << id << " never downloaded";
    return {};
}
