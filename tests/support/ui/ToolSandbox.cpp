/*
 * Builds a private world for the tool in one temporary folder and points the tool to it through
 * environment variables. The constructor makes the folders and the empty registry store first,
 * then sets the variables, then starts the reference server. The other methods write or read files
 * in that world: settings, installed products, a previous tool. Registry entries go to the store
 * named by QX_REGISTRY at the time of the call, which with nested sandboxes is the inner one's.
 */
#include "support/ui/ToolSandbox.h"

#include "common/Cp932.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

TToolSandbox::TToolSandbox() {
    if (!FRoot.isValid())
        throw std::runtime_error("no temporary folder");
    QDir().mkpath(ProgramFolder());
    QDir().mkpath(FRoot.path() + QStringLiteral("/tmp"));
    QFile registry(FRoot.path() + QStringLiteral("/registry.ini"));
    if (!registry.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the registry store");
    registry.close();
    const auto path = [this](const char* name) {
        return QFile::encodeName(FRoot.path() + QLatin1String(name)).toStdString();
    };
    // Each variable holds its old value until the sandbox ends, so sandboxes must be destroyed in
    // the reverse order of their making.
    FProgramDir.emplace("QX_PROGRAM_DIR", QFile::encodeName(ProgramFolder()).constData());
    FKeyFile.emplace("QX_KEY_FILE", path("/datakey").c_str());
    FRegistry.emplace("QX_REGISTRY", path("/registry.ini").c_str());
    FTempDir.emplace("TMPDIR", path("/tmp").c_str());
    FServer = std::make_unique<RefServer>();
    FServer->SignWrittenPackages();
}

// Members go in reverse order: the server stops first, then the variables get their old values
// back, and the folder is removed last.
TToolSandbox::~TToolSandbox() = default;

void TToolSandbox::WriteSettings(const QStringList& globalLines, const QString& serverBase) const {
    const QString base = serverBase.isEmpty() ? FServer->BaseUrl() : serverBase;
    QString text =
        QStringLiteral("[Servers]\r\nAccount=%1\r\nUpdate=%1\r\nDownload=%1/packages/\r\n"
                       "SupportPages=%1\r\nRemoteSupport=%1/remote/\r\nPackageKey=%2\r\n")
            .arg(base, RefServer::TestPackageKey());
    text += QStringLiteral("[Global]\r\n") + globalLines.join(QStringLiteral("\r\n")) +
            QStringLiteral("\r\n");
    QFile file(ProgramFolder() + QStringLiteral("Setting.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(Cp932::Encode(text)) < 0)
        throw std::runtime_error("cannot write Setting.ini");
}

QString TToolSandbox::ReadProgramFile(const QString& name) const {
    QFile file(ProgramFolder() + name);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Cp932::Decode(file.readAll());
}

int TToolSandbox::RequestCount(const QString& pathStart) const {
    int count = 0;
    for (const QString& line : FServer->LogLines(QStringLiteral("requests.log")))
        count += line.startsWith(pathStart) ? 1 : 0;
    return count;
}

void TToolSandbox::AddRegistryKey(const QString& key, const QString& path) {
    QFile registry(QFile::decodeName(qgetenv("QX_REGISTRY")));
    // Appending keeps the earlier keys; each call adds a section of its own.
    if (!registry.open(QIODevice::Append) ||
        registry.write(Cp932::Encode(QStringLiteral("[%1]\r\nPATH=%2\r\n").arg(key, path))) < 0)
        throw std::runtime_error("cannot write the registry store");
}

QString TToolSandbox::InstallProduct(const QString& name) const {
    // For "Lintra" this gives install/Lintra/Lintra.exe and the key SOFTWARE\Quorin\Lintra.
    const QString folder = FRoot.path() + QStringLiteral("/install/") + name + QLatin1Char('/');
    WriteFile(folder + name + QStringLiteral(".exe"), "MZ");
    AddRegistryKey(QStringLiteral("SOFTWARE\\Quorin\\") + name, folder);
    return folder;
}

void TToolSandbox::InstallPreviousTool(const QString& folder, const QString& version,
                                       const QByteArray& id, const QByteArray& password) {
    AddRegistryKey(QStringLiteral("\\SOFTWARE\\Quorin\\QXTool\\QXUpdate\\"), folder);
    // The fixture's version text, 5.50.0.0, replaced in place by one of the same length.
    const auto utf16 = [](const QString& text) {
        // Two bytes for each UTF-16 unit, so the eight characters of a version make 16 bytes.
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    QByteArray exe = ReadBytes(QStringLiteral(QX_FIXTURES_DIR "/pe/ja.exe"));
    const qsizetype at = exe.indexOf(utf16(QStringLiteral("5.50.0.0")));
    if (at < 0 || version.size() != 8)
        throw std::runtime_error("no version text to replace");
    exe.replace(at, 16, utf16(version));
    WriteFile(folder + QStringLiteral("DadozuRuza.exe"), exe);
    WriteFile(folder + QStringLiteral("dat/uppath.dat"),
              "UpdateTool\r\nver5.50\r\n" + id + "\r\n" + password + "\r\n");
    // Product 12 stands on two lines with the lower number first, so its highest, 130, is found
    // only by reading to the end.
    WriteFile(folder + QStringLiteral("dat/up/updata2.dat"),
              "120,Korven9,0,12\r\n95,Lintra,0,15\r\n130,Korven9,0,12\r\n");
}
