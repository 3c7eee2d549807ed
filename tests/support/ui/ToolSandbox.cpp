#include "support/ui/ToolSandbox.h"

#include "common/Cp932.h"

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
    FProgramDir.emplace("QX_PROGRAM_DIR", QFile::encodeName(ProgramFolder()).constData());
    FKeyFile.emplace("QX_KEY_FILE", path("/datakey").c_str());
    FRegistry.emplace("QX_REGISTRY", path("/registry.ini").c_str());
    FTempDir.emplace("TMPDIR", path("/tmp").c_str());
    FServer = std::make_unique<RefServer>();
}

TToolSandbox::~TToolSandbox() = default;

void TToolSandbox::WriteSettings(const QStringList& globalLines) const {
    const QString base = FServer->BaseUrl();
    QString text = QStringLiteral("[Servers]\r\nAccount=%1\r\nUpdate=%1\r\nDownload=%1/packages/\r\n"
                                  "SupportPages=%1\r\nRemoteSupport=%1/remote/\r\n")
                       .arg(base);
    text += QStringLiteral("[Global]\r\n") + globalLines.join(QStringLiteral("\r\n")) +
            QStringLiteral("\r\n");
    QFile file(ProgramFolder() + QStringLiteral("Setting.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(Cp932::Encode(text)) < 0)
        throw std::runtime_error("cannot write Setting.ini");
}

QString TToolSandbox::ReadProgramFile(const QString& name) const {
    QFile file(ProgramFolder() + name);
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
