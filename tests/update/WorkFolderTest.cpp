// The worker's temporary folder is the user's own and what lies in it is never trusted: a link
// or file that stood there first (another local user's or a stale one) is neither followed
// nor copied, and a temporary folder that others could have prepared is refused.

#include "UpdateRunFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file, so a comparison
// with non-empty expected bytes fails for a missing file too.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Missing parent folders are made first, so a case can plant a file several levels down in one
// call. ASSERT_TRUE works only in a function returning void, and a failure leaves this function,
// not its caller.
void Write(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lists hidden entries too, with paths relative to the folder: a package's file appears as "pkg"
// and "pkg/readme.txt". A folder that does not exist gives an empty list.
QStringList FilesUnder(const QString& folder) {
    QStringList files;
    const QDir root(folder);
    for (const QFileInfo& info :
         root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString name = root.relativeFilePath(info.filePath());
        files << name;
        // isDir() looks through a link at its target, so the isSymLink() test is what keeps the
        // walk inside the folder. A link is listed by name but not entered.
        if (info.isDir() && !info.isSymLink())
            for (const QString& below : FilesUnder(info.filePath()))
                files << name + '/' + below;
    }
    // Sorting makes the result independent of the order in which entries were read, so it can be
    // compared with a literal list.
    files.sort();
    return files;
}

const QByteArray kReadme = QByteArrayLiteral("readme 21\r\n");

// What is planted in the temporary folder before the run, given the worker's work folder
// ("<temp>/21/") and a folder of the victim's outside it.
struct TPlanted {
    // Also used as the suffix of the test's name, so it must be unique in the suite and made of
    // letters, digits or underscores.
    const char* Name;
    // The work folder comes without a trailing "/", so that a link or a file can be made at that
    // very name; victim ends with "/". An ASSERT that fails inside ends only the lambda.
    std::function<void(const QString& workFolder, const QString& victim)> Plant;
};
// GoogleTest finds this by the argument's namespace and prints the case by name instead of dumping
// its bytes.
void PrintTo(const TPlanted& c, std::ostream* os) {
    *os << c.Name;
}

class PlantedInWorkFolderTest : public UpdateRunFixture,
                                public ::testing::WithParamInterface<TPlanted> {};

TEST_P(PlantedInWorkFolderTest, IsNeitherFollowedNorCopied) {
    AddProduct(12, "korven9");
    AddEntry(21, 12, "pkg21.zip", 1);
    AddPackage("pkg21.zip", TestArchive::Zip({{"pkg/readme.txt", kReadme}}));
    const QString victim = FRoot.path() + "/victim/";
    Write(victim + "own.txt", "the victim's own file");
    // Planting has to come before the run. "21" is the id of the entry added above, which names
    // the work folder.
    GetParam().Plant(TempFolder() + "21", victim);

    RunToCompletion();

    EXPECT_EQ(FinalState(21), usFinished);
    EXPECT_TRUE(FBoxes.empty());
    // The list shows a file written through a planted link, but not an overwritten own.txt, whose
    // name would stay the same; the next check reads its bytes for that.
    EXPECT_EQ(FilesUnder(victim), QStringList{"own.txt"});
    EXPECT_EQ(ReadAll(victim + "own.txt"), QByteArray("the victim's own file"));
    EXPECT_EQ(FilesUnder(InstallFolder("korven9")), (QStringList{"pkg", "pkg/readme.txt"}))
        << "only what the package holds is installed";
    // The stale readme.txt has the same path as the package's, so the list above cannot tell them
    // apart and the content must be compared.
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "pkg/readme.txt"), kReadme);
}

INSTANTIATE_TEST_SUITE_P(Temp, PlantedInWorkFolderTest,
                         ::testing::Values(TPlanted{"LinkNamedLikeThePackage",
                                                    [](const QString& work, const QString& victim) {
                                                        ASSERT_TRUE(QDir().mkdir(work));
                                                        // If the download simply opened this name for
                                                        // writing, the package's bytes would land in
                                                        // own.txt.
                                                        ASSERT_TRUE(
                                                            QFile::link(victim + "own.txt",
                                                                        work + "/pkg21.zip"));
                                                    }},
                                           TPlanted{"LinkInPlaceOfTheWorkFolder",
                                                    [](const QString& work, const QString& victim) {
                                                        // Anything written below the work folder's name
                                                        // would end up in the victim's folder.
                                                        ASSERT_TRUE(QFile::link(victim, work));
                                                    }},
                                           TPlanted{"FileInTheWorkFolder",
                                                    [](const QString& work, const QString&) {
                                                        // This name is not in the package, so copying the
                                                        // whole work folder would install it as
                                                        // "pkg/planted.dll".
                                                        Write(work + "/pkg/planted.dll",
                                                              "not from the package");
                                                        Write(work + "/pkg/readme.txt", "stale");
                                                    }},
                                           TPlanted{"FileInPlaceOfTheWorkFolder",
                                                    [](const QString& work, const QString&) {
                                                        // Only the parent folder is made here, and the file
                                                        // takes the work folder's own name. The run must
                                                        // still finish, unlike when a file stands in place
                                                        // of the temporary folder itself.
                                                        Write(work, "a file, not a folder");
                                                    }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A temporary folder that is not the user's own private folder is refused before anything is
// downloaded or written in it. A file at its name hides nothing that could be followed: the
// work folder just cannot be made, and the worker says so.
struct TUnsafeTemp {
    const char* Name;
    bool NeedsRoot; // giving a folder to another user
    // Makes the temporary folder at temp (no trailing "/"); real is a private folder of the
    // user's that a link may point to.
    std::function<void(const QString& temp, const QString& real)> Make;
    QString Message; // %1: the temporary folder, or the work folder
    // Rows that leave this out expect the temporary folder in the message. When true, the expected
    // path is the temporary folder followed by "22/", after the entry's id.
    bool NamesWorkFolder = false;
};
void PrintTo(const TUnsafeTemp& c, std::ostream* os) {
    *os << c.Name;
}

class UnsafeTempFolderTest : public UpdateRunFixture,
                             public ::testing::WithParamInterface<TUnsafeTemp> {};

TEST_P(UnsafeTempFolderTest, IsRefusedWithAClearMessage) {
    const TUnsafeTemp& c = GetParam();
    if (c.NeedsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give the temporary folder to another user";
    AddProduct(12, "korven9");
    AddEntry(22, 12, "pkg22.zip", 1);
    AddPackage("pkg22.zip", TestArchive::Zip({{"pkg/readme.txt", kReadme}}));
    const QString temp = FRoot.path() + "/unsafe";
    const QString real = FRoot.path() + "/real";
    // The link's target is private to the user, so the refusal has to come from the link itself
    // and not from the permissions behind it.
    ASSERT_TRUE(QDir().mkdir(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    c.Make(temp, real);
    FSetting.TempPath = temp + '/';

    RunToCompletion();

    // The error state may come at any point among the states seen; it need not be the last.
    const auto seen = SeenOf(22);
    EXPECT_TRUE(
        std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.State == usError; }));
    // ASSERT rather than EXPECT, because the next check reads FBoxes[0] and must not run on an
    // empty list.
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text,
              c.Message.arg(c.NamesWorkFolder ? FSetting.TempPath + "22/" : FSetting.TempPath));
    EXPECT_TRUE(ReportLines().isEmpty()) << "nothing was downloaded";
    // In the link case, this shows that nothing was written through the link.
    EXPECT_TRUE(FilesUnder(real).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp + "/22"));
    EXPECT_FALSE(QFileInfo::exists(InstallFolder("korven9") + "pkg"));
}

// Shared by the messages that ask the user to delete the folder or link. The message for another
// user's folder asks for the administrator instead.
const QString kPleaseDelete = QStringLiteral("安全のため使用できません。"
                                             "これを削除してから、最初からやり直してください");

INSTANTIATE_TEST_SUITE_P(
    Temp, UnsafeTempFolderTest,
    ::testing::Values(
        TUnsafeTemp{
            "LinkToAPrivateFolder", false,
            [](const QString& temp, const QString& real) { ASSERT_TRUE(QFile::link(real, temp)); },
            "一時フォルダ%1がフォルダではないか、別の場所へのリンクです。\r\n" + kPleaseDelete},
        TUnsafeTemp{"OpenToOthers", false,
                    [](const QString& temp, const QString&) {
                        ASSERT_TRUE(QDir().mkdir(temp));
                        // Permissions are set in a separate step because the umask can strip bits
                        // from the mode given at creation. The result is 0707.
                        ASSERT_TRUE(QFile::setPermissions(
                            temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
                    },
                    "一時フォルダ%1には他のユーザーもアクセスできます。\r\n" + kPleaseDelete},
        TUnsafeTemp{"AnotherUsers", true,
                    [](const QString& temp, const QString&) {
                        // The folder is made private first, so that its owner is the only thing
                        // wrong with it.
                        ASSERT_TRUE(QDir().mkdir(temp, QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner));
                        ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), 65534, 65534), 0);
                    },
                    QStringLiteral("一時フォルダ%1は別のユーザーのものです。\r\n"
                                   "安全のため使用できません。"
                                   "管理者に削除を依頼してから、最初からやり直してください")},
        TUnsafeTemp{"FileOfTheUsersOwn", false,
                    [](const QString& temp, const QString&) { Write(temp, "a file"); },
                    QStringLiteral("%1が作成できません。\r\n"
                                   "ユーザー権限などのアクセス権限をお確かめの上、"
                                   "最初からやり直してください"),
                    true}),
    [](const auto& info) { return std::string(info.param.Name); });

using TempFolderTest = UpdateRunFixture;

// The temporary folder is made private when it does not exist yet, with its missing parents.
TEST_F(TempFolderTest, MissingOneIsMadePrivate) {
    AddProduct(12, "korven9");
    AddPackage("pkg23.zip", TestArchive::Zip({{"pkg/readme.txt", kReadme}}));
    // The first case lacks one folder, the second lacks three levels: "no", "no/such" and
    // "no/such/fresh".
    const std::vector<QStringList> cases = {{"fresh"}, {"no", "such", "fresh"}};
    // Each case gets an entry of its own, 23 and then 24, so FinalState(id) cannot report the
    // earlier run. Both entries use the same package.
    int id = 23;
    for (const QStringList& parts : cases) {
        SCOPED_TRACE(parts.join('/').toStdString());
        AddEntry(id, 12, "pkg23.zip", 1);
        FSetting.TempPath = FRoot.path() + '/' + parts.join('/') + '/';
        // Both runs share one fixture object, so the value left by the first must not carry over
        // into the second.
        FCompleted = 0;

        RunToCompletion();

        EXPECT_EQ(FinalState(id), usFinished);
        EXPECT_TRUE(FBoxes.empty());
        QString made = FRoot.path();
        for (const QString& part : parts) {
            // The path grows by one part each time, so every parent that was made is checked and
            // not just the last folder.
            made += '/' + part;
            struct stat st {};
            // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
            // With st zeroed above, a failed call leaves zeros for the checks below.
            EXPECT_EQ(::lstat(QFile::encodeName(made).constData(), &st), 0) << made.toStdString();
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            // The mask drops the file type bits and leaves the permissions: 0700 gives the owner
            // full access and nobody else any.
            EXPECT_EQ(st.st_mode & 0777, 0700u) << made.toStdString();
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        ++id;
    }
}

} // namespace
