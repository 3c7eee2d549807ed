// The update-list request on the main thread, as the tool makes it: TUpdate::GetFileList
// fetches the reply from the reference server, decodes it, reads the verdict of line 0 and
// the entries of the other lines, dropping repeated update numbers. run.sh times a reference
// pipeline (curl | iconv | awk) on the same reply in the same run.
//
//   bench_updatelist reply FILE ENTRIES     write a reply of ENTRIES entry lines, every tenth
//                                           repeating the number of an earlier one
//   bench_updatelist line FILE KIND         write a reply whose first line is just under the
//                                           16 MiB reply limit, then 100 entries; KIND is ascii,
//                                           kanji (double-byte, 0x5C trail bytes), invalid
//                                           (bytes that are no code page 932) or quoted (line 1
//                                           is an entry whose quoted title fills the reply)
//   bench_updatelist run BASE ROUNDS        GetFileList against update server BASE; prints
//                                           the best seconds and the entries kept

#include "app/Update.h"
#include "common/Cp932.h"
#include "common/InetAccess.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray EntryLine(int id, const QByteArray& title) {
    return QByteArray::number(id) + "\\2011/06/01\\1063\\" +
           Cp932::Encode(QString::fromUtf8("表示ソフト")) + "\\3\\" +
           Cp932::Encode(QString::fromUtf8("不具合の修正<br>図面表示の改善<br>")) + "\\" + title +
           "\\pkg" + QByteArray::number(id) + ".zip\\1.5\\False\\2011/06/02 09:30:00\\" +
           "2011/06/03 10:00:00\\" + QByteArray::number(id % 50) + "\r\n";
}

QByteArray Reply(int entries) {
    QByteArray reply = "True\r\n";
    for (int i = 1; i <= entries; ++i) {
        // Every tenth line repeats an earlier number: the first line with a number wins.
        const int id = i % 10 == 0 ? i / 2 : i;
        reply += EntryLine(id, Cp932::Encode(QString::fromUtf8("アップデート ")) +
                                   QByteArray::number(i));
    }
    return reply;
}

QByteArray FirstLine(const char* kind) {
    const qsizetype size = TInetAccess::kReplyLimit - 64 * 1024; // the entries fit behind it
    QByteArray line;
    line.reserve(size + 64);
    if (std::strcmp(kind, "ascii") == 0) {
        line.fill('x', size);
    } else if (std::strcmp(kind, "kanji") == 0) {
        const QByteArray pair = Cp932::Encode(QString::fromUtf8("表ソ"));
        while (line.size() < size)
            line += pair;
    } else if (std::strcmp(kind, "invalid") == 0) {
        line.fill('\xFF', size);
    } else if (std::strcmp(kind, "quoted") == 0) {
        QByteArray title = "\"";
        while (title.size() < size - 200)
            title += "ab\"\"cd" + Cp932::Encode(QString::fromUtf8("表"));
        title += "\"";
        return "True\r\n" + EntryLine(1, title);
    } else {
        return {};
    }
    return line + "\r\n";
}

bool Write(const char* path, const QByteArray& bytes) {
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int Run(const QString& base, int rounds) {
    QTemporaryDir program;
    ::setenv("QX_PROGRAM_DIR", program.path().toLocal8Bit().constData(), 1);
    ::setenv("QX_KEY_FILE", program.filePath("key").toLocal8Bit().constData(), 1);
    double best = 1e30;
    int kept = 0;
    for (int r = 0; r < rounds; ++r) {
        TUpdate update;
        update.Setting->Servers.UpdateServer = base;
        const auto start = std::chrono::steady_clock::now();
        update.GetFileList();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        kept = update.FileList->Count();
    }
    std::printf("seconds %.4f\nentries %d\n", best, kept);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "reply") == 0)
        return Write(argv[2], Reply(std::atoi(argv[3]))) ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "line") == 0) {
        QByteArray reply = FirstLine(argv[3]);
        if (reply.isEmpty())
            return 2;
        if (!reply.startsWith("True\r\n"))
            reply += Reply(100).mid(6);
        return Write(argv[2], reply) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "run") == 0)
        return Run(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: bench_updatelist reply FILE ENTRIES | line FILE KIND | "
                         "run BASE ROUNDS\n");
    return 2;
}
