/*
 * Gathers facts about the computer and turns them into the text that goes along with an inquiry.
 * StartCollect sends four slow readers off to detached threads and fills the quick fields itself;
 * each thread brings its string back through the main thread, where a setter stores it. The
 * threads and the object share only a small link whose owner pointer is cleared on destruction.
 * The functions in MachineReport hold no state of the object, so they can run on a collector
 * thread while it is being destroyed.
 */
#include "inquiry/MachineInfomation.h"

#include "common/Convert.h"
#include "common/MainThreadCall.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mntent.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QX_HAVE_TSC 1
#endif

// Held by shared pointer from the owner and from every running collector, so a thread can still
// ask it for the owner after the TMachineInfo is gone.
struct TMachineInfo::TLink {
    // Null once the owner is gone: the collectors' "terminated" state.
    std::atomic<TMachineInfo*> owner;
};

namespace {

using TResultSetter = void (TMachineInfo::*)(const QString&);

// One collector: computes its result on a thread of its own and hands it to the owner on the
// main thread. The thread is detached and ends by itself; a collector that throws delivers
// nothing.
void StartCollector(const std::shared_ptr<TMachineInfo::TLink>& link, QString (*compute)(),
                    TResultSetter setter) {
    // The lambda copies the shared pointer and the two function pointers; it must not capture the
    // TMachineInfo itself, which may be destroyed before the thread ends.
    std::thread([link, compute, setter] {
        QString result;
        try {
            result = compute();
        } catch (...) {
            // An exception leaving a thread's function would end the whole program, so a failed
            // collector just leaves its field empty.
            return;
        }
        // Only a shortcut that spares the main thread a useless call. The check that counts is the
        // one inside deliver.
        if (!link->owner.load())
            return;
        // The owner is asked again here because it may have gone while the call was waiting. On
        // the main thread the check and the setter cannot be split by the destructor, as long as
        // the owner is destroyed there too. The lambda refers to this thread's locals, so it
        // relies on Run returning only after the call is done.
        auto deliver = [&] {
            if (TMachineInfo* owner = link->owner.load())
                (owner->*setter)(result);
        };
        TMainThreadCall::Run(deliver);
    }).detach();
}

// Joins measuring and formatting into one function without parameters, the shape StartCollector
// takes. A clock of 0 comes out as "0MHz".
QString ClockText() {
    return MachineReport::FormatClock(MachineReport::MeasureCPUClock());
}

QString ReadTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file that cannot be opened and an empty one look the same to the callers: both give an
    // empty string.
    return QString::fromUtf8(file.readAll());
}

// The value of "key: value" or "key=value" lines; quotes around the value removed.
QString FieldOf(const QString& text, const QString& key, QChar separator) {
    for (const QString& line : text.split(u'\n')) {
        const qsizetype at = line.indexOf(separator);
        // The whole key must match after trimming, so "cpu" does not pick up a "cpu MHz" line.
        // Only the first separator splits the line, and a value may contain more of them. The
        // first matching line wins, even with an empty value.
        if (at < 0 || line.left(at).trimmed() != key)
            continue;
        QString value = line.mid(at + 1).trimmed();
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

bool RemovableDevice(const QString& source) {
    if (!source.startsWith(QStringLiteral("/dev/")))
        return false;
    // Resolves links such as the names under /dev/mapper to the real node, since /sys/class/block
    // knows devices by their kernel names. A source that does not exist gives an empty name.
    const QString device = QFileInfo(QFileInfo(source).canonicalFilePath()).fileName();
    if (device.isEmpty())
        return false;
    // A partition's flag is its disk's, one folder up.
    const QString block =
        QFileInfo(QStringLiteral("/sys/class/block/") + device).canonicalFilePath();
    // A whole disk has a "removable" file of its own, a partition has none and falls through to
    // the folder above. The path was made canonical first, because the entries in /sys/class/block
    // are links and ".." has to mean the disk's real folder.
    for (const QString& flag :
         {block + QStringLiteral("/removable"), block + QStringLiteral("/../removable")}) {
        const QString value = ReadTextFile(flag).trimmed();
        if (!value.isEmpty())
            return value == QStringLiteral("1");
    }
    return false;
}

// Mount points of the system's own that are no disks of the user's.
bool SystemMountPoint(const QString& dir) {
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run", "/snap"}) {
        const QString p = QString::fromLatin1(prefix);
        // The added "/" makes the prefix end at a folder name: "/dev/shm" is skipped, "/developer"
        // is not.
        if (dir == p || dir.startsWith(p + u'/'))
            return true;
    }
    return false;
}

} // namespace

TMachineInfo::TMachineInfo() : FLink(std::make_shared<TLink>()) {
    FLink->owner = this;
}

TMachineInfo::~TMachineInfo() {
    // From here on a delivery finds null and drops its result. The link itself lives until the
    // last collector lets go of it.
    FLink->owner = nullptr;
}

void TMachineInfo::StartCollect() {
    // FCollected says that collecting has been started, not that the results are in; the four
    // collector fields may still be empty when it is true.
    if (FCollected)
        return;
    StartCollector(FLink, &MachineReport::ReadCPUName, &TMachineInfo::SetCPUName);
    StartCollector(FLink, &ClockText, &TMachineInfo::SetCPUClock);
    StartCollector(FLink, &MachineReport::ReadOSName, &TMachineInfo::SetOSName);
    StartCollector(FLink, &MachineReport::ReadHDDInfo, &TMachineInfo::SetHDDInfo);
    FMemory = GetMemoryText();
    FLoginUser = GetLoginUserName();
    FComputerName = GetMachineName();
    FCollected = true;
}

QString TMachineInfo::GetReportText() const {
    // Labels are written whether or not their values have arrived. With no processor data yet the
    // line reads "CPU:()".
    return QStringLiteral("OS: ") + FOSName + QStringLiteral("\r\nCPU:") + FCPUName + u'(' +
           FCPUClock + u')' + QStringLiteral("\r\nMemory:") + FMemory +
           QStringLiteral("\r\nログインユーザー名:") + FLoginUser +
           QStringLiteral("\r\nコンピュータ名:") + FComputerName + QStringLiteral("\r\nHDD情報：") +
           FHDDInfo;
}

void TMachineInfo::GetPhysicalMemory(double& totalKB, double& availableKB, int& percent) {
    // MemAvailable is what the system can give without swapping; sysinfo's free memory where
    // the kernel is too old to report it.
    const QString meminfo = ReadTextFile(QStringLiteral("/proc/meminfo"));
    const auto kb = [&](const char* key) {
        // A line "MemTotal: 16316412 kB" yields 16316412: the first word of the value is the
        // number, the unit is cut off. A missing key becomes 0 and leads to the fallback below.
        return FieldOf(meminfo, QString::fromLatin1(key), u':').section(u' ', 0, 0).toDouble();
    };
    totalKB = kb("MemTotal");
    availableKB = kb("MemAvailable");
    // One missing figure replaces both, so that total and available always come from the same
    // source.
    if (totalKB <= 0 || availableKB <= 0) {
        struct sysinfo info {};
        if (::sysinfo(&info) == 0) {
            // sysinfo counts in units of mem_unit bytes. 4194304 units of 4096 bytes make 16777216
            // KB; multiplying as double keeps the product from overflowing where long has 32 bits.
            totalKB = std::floor(double(info.totalram) * info.mem_unit / 1024);
            availableKB = std::floor(double(info.freeram) * info.mem_unit / 1024);
        }
    }
    percent = totalKB > 0 ? int(MachineReport::RoundHalfEven(availableKB / totalKB * 100)) : 0;
}

QString TMachineInfo::GetMemoryText() {
    double total, available;
    int percent;
    GetPhysicalMemory(total, available, percent);
    return MachineReport::FormatMemory(total, available);
}

// Goes by the effective user id, not by an environment variable. An id without an account entry
// gives an empty name.
QString TMachineInfo::GetLoginUserName() {
    // The whole name, also beyond 64 characters.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return {};
}

QString TMachineInfo::GetMachineName() {
    // One byte more than gethostname is told about: the last zero is never overwritten, so a name
    // that fills all 64 places is still terminated.
    char buffer[65] = {};
    ::gethostname(buffer, sizeof buffer - 1);
    return QString::fromLocal8Bit(buffer);
}

namespace MachineReport {

double RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode, which is half to even unless someone changes
    // it: 2.5 gives 2, 3.5 gives 4.
    return std::nearbyint(value);
}

QString FormatClock(std::uint64_t hertz) {
    // Thousandths of the unit, rounded half to even in whole numbers, so that no binary
    // fraction decides a tie.
    const auto thousandths = [hertz](std::uint64_t divisor) {
        std::uint64_t q = hertz / divisor;
        // Compares twice the remainder with the divisor instead of halving it. 2992500000 Hz in
        // GHz leaves q = 2992 and an exact tie, so the even 2992 stays; 2993500000 goes from the
        // odd 2993 up to 2994.
        const std::uint64_t r2 = 2 * (hertz % divisor);
        if (r2 > divisor || (r2 == divisor && q % 2 == 1))
            ++q;
        return q;
    };
    // The comparison is strict: exactly 1000000000 Hz is still shown as "1000MHz". The general
    // format drops trailing zeros, so 3000000000 Hz becomes "3GHz".
    const bool giga = hertz > 1'000'000'000ULL;
    const double value = double(thousandths(giga ? 1'000'000 : 1'000)) / 1000;
    return QString::number(value, 'g', 15) + (giga ? QStringLiteral("GHz") : QStringLiteral("MHz"));
}

QString FormatMemory(double totalKB, double availableKB) {
    const auto mb = [](double kb) {
        return QString::number(RoundHalfEven(kb / 1024 + 0.5), 'f', 0);
    };
    const int percent = totalKB > 0 ? int(RoundHalfEven(availableKB / totalKB * 100)) : 0;
    return mb(availableKB) + QStringLiteral("MB の空き / ") + mb(totalKB) + QStringLiteral("MB (") +
           QString::number(percent) + QStringLiteral("%空き)");
}

QString FormatGB(double bytes) {
    const double gb = bytes / 1024 / 1024 / 1024;
    // Rounds half up in whole tenths, so a carry reaches the integer part by itself: 0.96 GB
    // becomes 10 tenths and prints as "/1.0 GB".
    const auto tenths = static_cast<std::uint64_t>(std::floor(gb * 10 + 0.5));
    QString whole = QString::number(tenths / 10);
    // Commas go in from the right, so earlier insertions do not shift the later positions:
    // "1234567" gets one at 4, then at 1. Stopping at 0 keeps "123" from starting with a comma.
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, u',');
    return u'/' + whole + u'.' + QString::number(tenths % 10) + QStringLiteral(" GB");
}

QString DriveLine(const QString& name, TDriveType type, bool ready, double totalBytes,
                  double freeBytes) {
    QString line = name;
    switch (type) {
    case TDriveType::Unknown:
        line += QStringLiteral("/不明");
        break;
    case TDriveType::Removable:
        line += QStringLiteral("/リムーバブルディスク");
        break;
    case TDriveType::Fixed:
        line += QStringLiteral("/ハードディスク");
        break;
    case TDriveType::Network:
        line += QStringLiteral("/ネットワークドライブ");
        break;
    case TDriveType::CDRom:
        line += QStringLiteral("/CD-ROMドライブ");
        break;
    case TDriveType::RamDisk:
        line += QStringLiteral("/RAMディスク");
        break;
    }
    if (!ready)
        return line + QStringLiteral("///");
    // FormatGB brings the "/" before each size, so none is written here.
    return line + QStringLiteral("/準備完了総量") + FormatGB(totalBytes) + QStringLiteral("空き") +
           FormatGB(freeBytes);
}

TDriveType MountDriveType(const QString& fsType, bool removableDevice) {
    // The lists are built once and then only read, which allows two collectors to use them at the
    // same time. Names are matched exactly and none stands in two lists, so the order of the tests
    // below does not affect the result.
    static const QStringList network = {
        QStringLiteral("nfs"),   QStringLiteral("nfs4"),        QStringLiteral("cifs"),
        QStringLiteral("smb3"),  QStringLiteral("smbfs"),       QStringLiteral("fuse.sshfs"),
        QStringLiteral("9p"),    QStringLiteral("afs"),         QStringLiteral("ceph"),
        QStringLiteral("davfs"), QStringLiteral("fuse.rclone"), QStringLiteral("glusterfs")};
    static const QStringList optical = {QStringLiteral("iso9660"), QStringLiteral("udf")};
    static const QStringList ram = {QStringLiteral("tmpfs"), QStringLiteral("ramfs")};
    static const QStringList disk = {
        QStringLiteral("ext2"),    QStringLiteral("ext3"),     QStringLiteral("ext4"),
        QStringLiteral("xfs"),     QStringLiteral("btrfs"),    QStringLiteral("f2fs"),
        QStringLiteral("jfs"),     QStringLiteral("reiserfs"), QStringLiteral("zfs"),
        QStringLiteral("vfat"),    QStringLiteral("msdos"),    QStringLiteral("exfat"),
        QStringLiteral("ntfs"),    QStringLiteral("ntfs3"),    QStringLiteral("fuseblk"),
        QStringLiteral("hfsplus"), QStringLiteral("overlay")};
    if (network.contains(fsType))
        return TDriveType::Network;
    if (optical.contains(fsType))
        return TDriveType::CDRom;
    if (ram.contains(fsType))
        return TDriveType::RamDisk;
    // The removable flag counts only for ordinary disk formats; an iso9660 medium is a CD-ROM
    // whatever its device says.
    if (disk.contains(fsType))
        return removableDevice ? TDriveType::Removable : TDriveType::Fixed;
    return TDriveType::Unknown;
}

QString TidyName(const QString& text) {
    const QString trimmed = Convert::Trim(text);
    QString result;
    result.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        result += trimmed[i];
        // Skips one blank after each one kept, so pairs are halved rather than whole runs
        // collapsed: two blanks become one, but three or four become two.
        if (trimmed[i] == u' ' && i + 1 < trimmed.size() && trimmed[i + 1] == u' ')
            ++i;
    }
    return result;
}

std::uint64_t MeasureCPUClock() {
#ifdef QX_HAVE_TSC
    unsigned a, b, c, d;
    // A processor that reports its clock itself.
    if (__get_cpuid(0x80860000u, &a, &b, &c, &d) && a > 0x80860000u &&
        __get_cpuid(0x80860001u, &a, &b, &c, &d))
        return std::uint64_t(c) * 1'000'000;
    // Leaf 0 returns the highest leaf available, and bit 4 of edx in leaf 1 says that the
    // time-stamp counter exists. Without it __rdtsc must not be executed.
    if (!__get_cpuid(0, &a, &b, &c, &d) || a < 1 || !__get_cpuid(1, &a, &b, &c, &d) ||
        !(d & (1u << 4)))
        return 0;
    using namespace std::chrono;
    // The fine counter against the millisecond clock: the fine one decides unless the two
    // disagree by 0.1 s or more (a suspended or adjusted clock).
    const auto counter = [] { return steady_clock::now().time_since_epoch().count(); };
    const auto millis = [] {
        timespec ts;
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    };
    // Two readings in a row measure what one reading costs; c1 - c0 is taken off the measured span
    // below.
    const std::int64_t c0 = counter();
    const std::int64_t c1 = counter();
    const std::uint64_t t0 = __rdtsc();
    const std::int64_t m0 = millis();
    const std::int64_t m1 = millis();
    // Spins for a full second and keeps one core busy, so this must not be called on the main
    // thread.
    while (millis() - m1 < 1000) {
    }
    const std::int64_t m2 = millis();
    const std::uint64_t t1 = __rdtsc();
    const std::int64_t c2 = counter();
    // Ticks per second of the steady clock, 1000000000 where it counts nanoseconds.
    const double f = double(steady_clock::period::den) / steady_clock::period::num;
    const double counted = double((c2 - c1) - (c1 - c0)) / f;
    const double clocked = double(m2 - m0) / 1000;
    const double duration = std::fabs(clocked - counted) < 0.1 ? counted : clocked;
    // 2995000000 counter steps in 1.001 s give 2992007992 Hz, which FormatClock shows as
    // "2.992GHz".
    return std::uint64_t(double(t1 - t0) / duration);
#else
    return 0;
#endif
}

QString ReadCPUName() {
    const QString cpuinfo = ReadTextFile(QStringLiteral("/proc/cpuinfo"));
    // Processor families label the name differently. The keys are tried in this order and the
    // first with a non-empty value wins.
    for (const char* key : {"model name", "Model", "Hardware", "cpu model", "cpu"}) {
        const QString name = FieldOf(cpuinfo, QString::fromLatin1(key), u':');
        if (!name.isEmpty())
            return TidyName(name);
    }
    return QStringLiteral("取得できませんでした");
}

QString ReadOSName() {
    // The distribution's name takes the caption's place, the kernel release the service pack's.
    QString caption = FieldOf(ReadTextFile(QStringLiteral("/etc/os-release")),
                              QStringLiteral("PRETTY_NAME"), u'=');
    // The file in /etc takes precedence; the one in /usr/lib is read only when that has no name to
    // offer.
    if (caption.isEmpty())
        caption = FieldOf(ReadTextFile(QStringLiteral("/usr/lib/os-release")),
                          QStringLiteral("PRETTY_NAME"), u'=');
    utsname names{};
    if (caption.isEmpty() || ::uname(&names) != 0)
        return QStringLiteral("取得に失敗しました");
    return TidyName(caption) + u' ' + QString::fromLocal8Bit(names.release);
}

QString ReadHDDInfo() {
    FILE* mounts = ::setmntent("/proc/self/mounts", "r");
    // Thrown on a collector thread this ends in StartCollector's catch, and the disk part of the
    // report stays empty.
    if (!mounts)
        throw std::runtime_error("no mount table");
    QString text;
    QStringList seen;
    // The reentrant form: two reports may be collected at once, and getmntent's one static
    // entry would mix their lines.
    mntent storage{};
    // The entry's strings point into this buffer and are overwritten by the next call, so anything
    // kept longer than one round has to be copied.
    char strings[4096];
    while (const mntent* entry = ::getmntent_r(mounts, &storage, strings, sizeof strings)) {
        const QString dir = QString::fromLocal8Bit(entry->mnt_dir);
        const QString source = QString::fromLocal8Bit(entry->mnt_fsname);
        if (SystemMountPoint(dir) || seen.contains(dir))
            continue;
        const TDriveType type =
            MountDriveType(QString::fromLatin1(entry->mnt_type), RemovableDevice(source));
        if (type == TDriveType::Unknown)
            continue;
        // Noted only after the type test: an entry of unknown type, such as autofs, does not hide
        // a real file system mounted later at the same folder.
        seen << dir;
        struct statvfs fs {};
        // Can wait a long time on a network mount that does not answer, one reason to keep this
        // off the main thread. f_bavail below is the space ordinary users may fill, without the
        // blocks reserved for root.
        const bool ready = ::statvfs(entry->mnt_dir, &fs) == 0;
        text += DriveLine(dir, type, ready, double(fs.f_blocks) * fs.f_frsize,
                          double(fs.f_bavail) * fs.f_frsize) +
                QStringLiteral("\r\n");
    }
    ::endmntent(mounts);
    return text;
}

} // namespace MachineReport
