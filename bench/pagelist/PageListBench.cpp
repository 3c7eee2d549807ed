// The page list as the start-up sequence loads it on the main thread: TDispURLList::LoadFromServer
// fetches the reply from the reference server, decodes it, reads every line's seven fields and
// sorts the pages by their order. run.sh runs each round in a fresh process and times a reference
// pipeline (curl | iconv | awk | sort) on the same reply in the same run.
//
//   bench_pagelist reply FILE LINES [BYTES]
//                                      write a reply of LINES page lines (code page 932 captions
//                                      and hints, orders from 0 to 99, so most orders repeat);
//                                      with BYTES, shorter captions and each line padded to BYTES
//                                      bytes before its CR LF (200,000 lines of 81 bytes are a
//                                      reply at both of the request's limits)
//   bench_pagelist run BASE            one LoadFromServer against update server BASE; prints its
//                                      seconds, the pages kept and a digest of their order

#include "common/Cp932.h"
#include "common/ServerAddresses.h"
#include "pages/DispURL.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

QByteArray Reply(int lines, int bytes) {
    std::mt19937 random(60000);
    std::uniform_int_distribution<int> order(0, 99);
    const QByteArray caption =
        Cp932::Encode(QString::fromUtf8(bytes > 0 ? "操作説明" : "操作説明ソフト表示"));
    const QByteArray hint = Cp932::Encode(
        QString::fromUtf8(bytes > 0 ? "ヒント" : "ユーザーサイトに自動でログインします"));
    QByteArray reply;
    for (int i = 0; i < lines; ++i) {
        QByteArray line = caption + QByteArray::number(i) + ",http://127.0.0.1/pages/p" +
                          QByteArray::number(i) + ".html," + (i % 3 == 0 ? "True" : "0") +
                          ",uid,upw," + QByteArray::number(order(random)) + "," + hint;
        if (line.size() < bytes)
            line += QByteArray(bytes - line.size(), '-');
        reply += line + "\r\n";
    }
    return reply;
}

bool Write(const char* path, const QByteArray& bytes) {
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int Run(const QString& base) {
    TServerAddresses servers;
    servers.UpdateServer = base;
    TDispURLList list;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = list.LoadFromServer(servers);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The order of the captions, so that runs of different builds can be compared.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (int i = 0; i < list.Count(); ++i)
        digest.addData(list.Items(i)->Caption().toUtf8() + '\n');
    std::printf("seconds %.4f\npages %d\ndigest %s\n", took.count(), list.Count(),
                digest.result().toHex().left(12).constData());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "reply") == 0)
        return Write(argv[2], Reply(std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 0)) ? 0
                                                                                             : 1;
    if (argc == 3 && std::strcmp(argv[1], "run") == 0)
        return Run(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: bench_pagelist reply FILE LINES [BYTES] | run BASE\n");
    return 2;
}
