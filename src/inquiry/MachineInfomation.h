#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

// A short text report of the customer's PC for every inquiry. The slow facts (processor name
// and clock, operating system, disks) come from four collector threads started by
// StartCollect; the quick ones are read at once. The report is built from whatever has
// arrived: nothing waits for the collectors.
class TMachineInfo {
public:
    TMachineInfo();
    // Collectors still running deliver nowhere afterwards; nobody waits for them.
    ~TMachineInfo();
    TMachineInfo(const TMachineInfo&) = delete;
    TMachineInfo& operator=(const TMachineInfo&) = delete;

    // Starts the four collectors and reads memory, login user and computer name; later calls
    // do nothing.
    void StartCollect();
    bool Collected() const { return FCollected; }

    // Where the collectors deliver, on the main thread.
    void SetCPUName(const QString& value) { FCPUName = value; }
    void SetCPUClock(const QString& value) { FCPUClock = value; }
    void SetOSName(const QString& value) { FOSName = value; }
    void SetHDDInfo(const QString& value) { FHDDInfo = value; }

    // Six parts joined with CR LF; the disk lines each end with CR LF themselves.
    QString GetReportText() const;

    // Total and available physical memory in KB, and the available share in percent.
    static void GetPhysicalMemory(double& totalKB, double& availableKB, int& percent);
    static QString GetMemoryText();
    static QString GetLoginUserName();
    static QString GetMachineName();

    // Shared with the collectors: tells them whether this object still takes their results.
    struct TLink;

private:
    bool FCollected = false;
    QString FCPUName;
    QString FCPUClock;
    QString FOSName;
    QString FMemory;
    QString FLoginUser;
    QString FComputerName;
    QString FHDDInfo;
    std::shared_ptr<TLink> FLink;
};

// What a drive is, as the report names it.
enum class TDriveType {
    Unknown = 0,
    Removable = 1,
    Fixed = 2,
    Network = 3,
    CDRom = 4,
    RamDisk = 5
};

namespace MachineReport {

// Round half to even, as the report's figures are rounded.
double RoundHalfEven(double value);

// "2.992GHz" above 1000 MHz, else "1000MHz", "0MHz": thousandths rounded half to even, in
// general number format.
QString FormatClock(std::uint64_t hertz);

// "<available>MB の空き / <total>MB (<percent>%空き)".
QString FormatMemory(double totalKB, double availableKB);

// "/###,##0.0 GB" of a byte count: a literal "/", thousands grouped with ",", one decimal.
QString FormatGB(double bytes);

// One disk line without its line end: name, type caption, and either the sizes or "///".
QString DriveLine(const QString& name, TDriveType type, bool ready, double totalBytes,
                  double freeBytes);

// The type of a mount from its file-system type and whether its block device is removable.
// Unknown for file systems that are no disks of the user's (proc, sysfs, ...).
TDriveType MountDriveType(const QString& fsType, bool removableDevice);

// Surrounding blanks and control characters removed, then every two blanks made one in a
// single left-to-right pass.
QString TidyName(const QString& text);

// The processor clock in hertz from the time-stamp counter measured against the clock over
// one second of busy waiting; 0 where the processor has no counter.
std::uint64_t MeasureCPUClock();

QString ReadCPUName();
QString ReadOSName();
QString ReadHDDInfo();

} // namespace MachineReport
