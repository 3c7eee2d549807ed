#include "inquiry/MachineInfomation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace MachineReport;

TEST(MachineReportFormat, ClockThousandthsRoundHalfToEven) {
    const struct {
        std::uint64_t hertz;
        const char* text;
    } cases[] = {
        {0, "0MHz"},                 // no time-stamp counter
        {1'000'000'000, "1000MHz"},  // exactly 1000 MHz stays in MHz
        {1'000'000'001, "1GHz"},     // just above: GHz, no trailing zeros
        {2'992'500'000, "2.992GHz"}, // tie, even neighbour below
        {2'993'500'000, "2.994GHz"}, // tie, even neighbour above
        {2'992'500'001, "2.993GHz"}, // just past the tie
        {3'400'000'000, "3.4GHz"},
        {999'999'500, "1000MHz"}, // tie in thousandths of MHz, rounds up to even
        {1'500, "0.002MHz"},
        {1'234'567'891'000, "1234.568GHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatClock(c.hertz).toStdString(), c.text) << c.hertz;
}

TEST(MachineReportFormat, MemoryMegabytesAndPercent) {
    const struct {
        double totalKB, availableKB;
        const char* text;
    } cases[] = {
        // 1024 MB + 0.5 ties to the even 1024; 1025 MB + 0.5 ties to the even 1026.
        {2048.0 * 1024, 1024.0 * 1024, "1024MB の空き / 2048MB (50%空き)"},
        {2048.0 * 1024, 1025.0 * 1024, "1026MB の空き / 2048MB (50%空き)"},
        {1'000'000, 1'000'000, "977MB の空き / 977MB (100%空き)"},
        // 0.5 % ties to 0, 1.5 % to 2, 2.5 % to 2.
        {200'000, 1'000, "1MB の空き / 196MB (0%空き)"},
        {200'000, 3'000, "3MB の空き / 196MB (2%空き)"},
        {200'000, 5'000, "5MB の空き / 196MB (2%空き)"},
        {0, 0, "0MB の空き / 0MB (0%空き)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMemory(c.totalKB, c.availableKB).toStdString(), c.text)
            << c.totalKB << " " << c.availableKB;
}

TEST(MachineReportFormat, GigabytesGroupedWithOneDecimal) {
    constexpr double GB = 1024.0 * 1024 * 1024;
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "/0.0 GB"},
        {465.8 * GB, "/465.8 GB"},
        {0.04 * GB, "/0.0 GB"},
        {0.05 * GB, "/0.1 GB"},
        {999.96 * GB, "/1,000.0 GB"},
        {1234.5 * GB, "/1,234.5 GB"},
        {1234567.0 * GB, "/1,234,567.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGB(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(MachineReportFormat, DriveLines) {
    constexpr double GB = 1024.0 * 1024 * 1024;
    const struct {
        const char* name;
        TDriveType type;
        bool ready;
        const char* text;
    } cases[] = {
        {"C", TDriveType::Fixed, true, "C/ハードディスク/準備完了総量/465.8 GB空き/120.3 GB"},
        {"D", TDriveType::CDRom, false, "D/CD-ROMドライブ///"},
        {"/media/usb", TDriveType::Removable, false, "/media/usb/リムーバブルディスク///"},
        {"/net", TDriveType::Network, false, "/net/ネットワークドライブ///"},
        {"/tmp", TDriveType::RamDisk, false, "/tmp/RAMディスク///"},
        {"/x", TDriveType::Unknown, false, "/x/不明///"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveLine(QString::fromUtf8(c.name), c.type, c.ready, 465.8 * GB, 120.3 * GB)
                      .toStdString(),
                  c.text);
}

TEST(MachineReportFormat, MountTypes) {
    const struct {
        const char* fs;
        bool removable;
        TDriveType type;
    } cases[] = {
        {"ext4", false, TDriveType::Fixed},      {"ext4", true, TDriveType::Removable},
        {"vfat", true, TDriveType::Removable},   {"overlay", false, TDriveType::Fixed},
        {"nfs4", false, TDriveType::Network},    {"cifs", false, TDriveType::Network},
        {"iso9660", true, TDriveType::CDRom},    {"udf", false, TDriveType::CDRom},
        {"tmpfs", false, TDriveType::RamDisk},   {"proc", false, TDriveType::Unknown},
        {"cgroup2", false, TDriveType::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountDriveType(QString::fromLatin1(c.fs), c.removable), c.type) << c.fs;
}

TEST(MachineReportFormat, NamesTrimmedAndDoubleBlanksHalvedOnce) {
    EXPECT_EQ(TidyName(QStringLiteral("\t Intel(R)  Core(TM)    i7 \r\n")),
              QStringLiteral("Intel(R) Core(TM)  i7"));
    EXPECT_EQ(TidyName(QStringLiteral("A   B")), QStringLiteral("A  B"));
}

// Two reports may be collected at once (a window closed and opened again while its collectors
// run): each must read the whole mount table, whatever the other reads meanwhile.
TEST(MachineReportDisks, ReadAtOnceFromSeveralThreadsEachGetsTheFirstDisk) {
    const QString alone = ReadHDDInfo();
    const QString first = alone.section(QStringLiteral("\r\n"), 0, 0);
    ASSERT_FALSE(first.isEmpty()) << alone.toStdString();
    std::vector<std::thread> readers;
    std::vector<int> wrong(4, 0);
    for (int& count : wrong)
        readers.emplace_back([&first, &count] {
            for (int i = 0; i < 300; ++i)
                count += ReadHDDInfo().section(QStringLiteral("\r\n"), 0, 0) != first;
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0)) << first.toStdString();
}

TEST(MachineInfo, ReportBeforeAnyCollectorDelivered) {
    TMachineInfo info;
    EXPECT_EQ(info.GetReportText(),
              QStringLiteral("OS: \r\nCPU:()\r\nMemory:\r\nログインユーザー名:\r\nコンピュータ名:"
                             "\r\nHDD情報："));
    info.StartCollect();
    EXPECT_TRUE(info.Collected());
    // No event has been served, so no collector can have delivered yet.
    const QStringList lines = info.GetReportText().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("OS: "));
    EXPECT_EQ(lines[1], QStringLiteral("CPU:()"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Memory:\\d+MB の空き / \\d+MB \\(\\d+%空き\\)$"))
            .match(lines[2])
            .hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("ログインユーザー名:") +
                            QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
    char host[65] = {};
    ::gethostname(host, 64);
    EXPECT_EQ(lines[4], QStringLiteral("コンピュータ名:") + QString::fromLocal8Bit(host));
    EXPECT_EQ(lines[5], QStringLiteral("HDD情報："));
}

TEST(MachineInfo, CollectorsDeliverOnTheMainThreadAndOutliveTheirOwner) {
    // One owner goes before its collectors end; they must deliver nowhere while the other
    // owner's collectors deliver to it.
    auto early = std::make_unique<TMachineInfo>();
    early->StartCollect();
    early.reset();
    TMachineInfo info;
    info.StartCollect();
    // All four have delivered when the OS line, both parts of the CPU line and the disks are
    // filled in; the clock takes one second of its own.
    const auto delivered = [](const QStringList& lines) {
        return lines.size() >= 7 && lines[0] != QStringLiteral("OS: ") &&
               !lines[1].startsWith(QStringLiteral("CPU:(")) &&
               !lines[1].endsWith(QStringLiteral("()"));
    };
    const QDeadlineTimer deadline(15000);
    QString report = info.GetReportText();
    while (!delivered(report.split(QStringLiteral("\r\n"))) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        report = info.GetReportText();
    }
    const QStringList lines = report.split(QStringLiteral("\r\n"));
    ASSERT_TRUE(delivered(lines)) << report.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CPU:.+\\(\\d+(\\.\\d+)?[GM]Hz\\)$"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    // The root file system is a disk; every disk line ends with CR LF.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("(HDD情報：|\\r\\n)//(ハードディスク|リムーバブルディスク)"
                                   "/準備完了総量/[\\d,]+\\.\\d GB空き/[\\d,]+\\.\\d GB\\r\\n"))
                    .match(report)
                    .hasMatch())
        << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("\r\n")));
}

} // namespace
