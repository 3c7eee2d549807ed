// The history dialog on a large "FileList.dat" with every product's entries (SoftID 0): made,
// filled and shown until its first paint, against a plain QTableWidget loaded, filled with the
// same seven texts per row and shown, in the same run. Also the list's own sort: the descending
// sort by update number the dialog does (every number distinct), and the sort on a key that
// repeats (product), each against std::stable_sort on the same keys.
//
//   QT_QPA_PLATFORM=offscreen bench_updatelog [lines] [rounds]   (defaults 100000 and 3)

#include "support/BestSeconds.h"
#include "support/History.h"
#include "update/FileList.h"
#include "update/ui/FileGrid.h"
#include "update/ui/FormUpdateLog.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Keys of a list in its order, as the sort compares them.
std::vector<int> Keys(const TFileList& list, int TFileElement::*field) {
    std::vector<int> keys;
    for (int i = 0; i < list.Count(); ++i)
        keys.push_back(list.Items(i)->*field);
    return keys;
}

} // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir dir;
    ::setenv("QX_PROGRAM_DIR", QFile::encodeName(dir.path() + QStringLiteral("/")).constData(), 1);
    {
        QFile file(dir.filePath(TFileList::kFileName));
        if (!file.open(QIODevice::WriteOnly) || file.write(HistoryBytes(lines)) < 0) {
            std::fprintf(stderr, "cannot write the history\n");
            return 1;
        }
    }
    QApplication app(argc, argv);

    int rows = 0;
    const double dialog = BestSeconds(rounds, [&] {
        TfrmUpdateLog form(nullptr);
        form.SoftID = 0;
        form.show();
        QApplication::processEvents();
        rows = form.grdFileList->RowCount() - 1;
    });

    const double table = BestSeconds(rounds, [&] {
        TFileList list;
        list.LoadFromFile(dir.path());
        QTableWidget plain(list.Count(), 7);
        plain.resize(780, 440);
        for (int r = 0; r < list.Count(); ++r) {
            const TFileElement& e = *list.Items(r);
            const QString texts[7] = {QString::number(e.FID),
                                      e.FTitle + e.FCategory,
                                      e.FDescription.join(QStringLiteral("\r\n")),
                                      QString::number(r),
                                      QString::number(e.FUpdateDate),
                                      QString(),
                                      QString()};
            for (int c = 0; c < 7; ++c)
                plain.setItem(r, c, new QTableWidgetItem(texts[c]));
        }
        plain.show();
        QApplication::processEvents();
    });

    TFileList list;
    list.LoadFromFile(dir.path());
    double sortById = 1e30, stableById = 1e30;
    for (int r = 0; r < rounds; ++r) {
        list.Sort(skID, false);
        sortById = std::min(sortById, BestSeconds(1, [&] { list.Sort(skID, true); }));
        std::vector<int> keys = Keys(list, &TFileElement::FID);
        std::reverse(keys.begin(), keys.end());
        stableById = std::min(stableById, BestSeconds(1, [&] {
                                  std::stable_sort(keys.begin(), keys.end(), std::greater<int>());
                              }));
    }

    // Repeating keys take the exchange sort itself: quadratic, so on a smaller list.
    const int repeated = std::min(lines, 5000);
    TFileList part;
    part.LoadFromFile(dir.path());
    while (part.Count() > repeated)
        part.Delete(part.Count() - 1);
    std::vector<int> products = Keys(part, &TFileElement::FSoftID);
    const double exchange = BestSeconds(1, [&] { part.Sort(skSoftID, false); });
    const double stable =
        BestSeconds(1, [&] { std::stable_sort(products.begin(), products.end()); });

    if (rows != lines || Keys(part, &TFileElement::FSoftID) != products) {
        std::fprintf(stderr, "mismatch: %d rows shown of %d, or the sorts disagree\n", rows, lines);
        return 1;
    }
    std::printf("history %d lines, best of %d rounds\n", lines, rounds);
    std::printf("TfrmUpdateLog filled and shown     %8.3f s\n", dialog);
    std::printf("plain QTableWidget loaded, shown   %8.3f s\n", table);
    std::printf("ratio dialog / plain table         %8.2f\n", dialog / table);
    std::printf("Sort(skID) %d distinct keys    %8.4f s   std::stable_sort %8.4f s\n", lines,
                sortById, stableById);
    std::printf("Sort(skSoftID) %d, 40 products  %8.4f s   std::stable_sort %8.4f s\n", repeated,
                exchange, stable);
    return 0;
}
