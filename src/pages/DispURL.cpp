#include "pages/DispURL.h"

#include "common/Convert.h"
#include "common/InetAccess.h"
#include "common/RecordLine.h"
#include "common/ServerAddresses.h"
#include "platform/FreeMemory.h"

#include <QStringList>
#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int kFieldCount = 7;

// Counts over positions 0 to size - 1: add to one, sum a range, find the n-th unit.
class TFenwick {
public:
    explicit TFenwick(int size, int fill = 0) : FTree(static_cast<size_t>(size) + 1, 0) {
        for (int i = 0; i < size; ++i)
            Add(i, fill);
    }
    void Add(int position, int delta) {
        for (size_t i = static_cast<size_t>(position) + 1; i < FTree.size(); i += i & (~i + 1))
            FTree[i] += delta;
    }
    // Sum over the positions from to end - 1.
    qint64 Between(int from, int end) const { return Prefix(end) - Prefix(from); }
    // The position at which the sum from 0 reaches n + 1 (every count 0 or 1).
    int Nth(int n) const {
        size_t at = 0;
        size_t step = 1;
        while (step * 2 < FTree.size())
            step *= 2;
        qint64 left = n + 1;
        for (; step > 0; step /= 2)
            if (at + step < FTree.size() && FTree[at + step] < left) {
                at += step;
                left -= FTree[at];
            }
        return static_cast<int>(at);
    }

private:
    qint64 Prefix(int end) const {
        qint64 sum = 0;
        for (size_t i = static_cast<size_t>(end); i > 0; i -= i & (~i + 1))
            sum += FTree[i];
        return sum;
    }

    std::vector<qint64> FTree;
};

// The exchange sort's order without its n² steps (a page list of tens of thousands of lines took
// minutes). A pass i carries the element at i along the chain of later elements that are each
// strictly smaller than the one before, every chain element moving into the next one's place,
// until the smallest reaches i. The elements of one order v move among themselves only through
// the smaller ones: seen in list order, an element of order v joins a queue at its back, and a
// smaller element moves the queue's front to its back; the queue at the end is their order after
// the sort. The moves between two joins make one rotation, counted in a tree of the smaller
// elements' positions; the joins are inserts at computed ranks in a circular list, placed from
// the last to the first in a tree of free places. O(n log n) in all. Result[t] is the position
// in orders of the element that the sort puts at t.
std::vector<int> SortedPositions(const std::vector<int>& orders) {
    const int n = static_cast<int>(orders.size());
    std::vector<int> byOrder(static_cast<size_t>(n));
    std::iota(byOrder.begin(), byOrder.end(), 0);
    std::stable_sort(byOrder.begin(), byOrder.end(), [&orders](int a, int b) {
        return orders[static_cast<size_t>(a)] < orders[static_cast<size_t>(b)];
    });

    TFenwick smaller(n); // positions of the elements of the orders already placed
    std::vector<int> result;
    result.reserve(static_cast<size_t>(n));
    std::vector<int> rank;
    std::vector<int> place;
    for (size_t first = 0; first < byOrder.size();) {
        size_t end = first + 1;
        while (end < byOrder.size() && orders[static_cast<size_t>(byOrder[end])] ==
                                           orders[static_cast<size_t>(byOrder[first])])
            ++end;
        const int m = static_cast<int>(end - first);
        const auto positionOf = [&](int k) { return byOrder[first + static_cast<size_t>(k)]; };
        // The queue as a circular list whose front is at rank head: a join goes in at rank head,
        // just before the front, which is the back of the circle; a rotation by r moves head on
        // by r.
        rank.assign(static_cast<size_t>(m), 0);
        int head = 0;
        for (int k = 0; k < m; ++k) {
            if (k > 0)
                head = static_cast<int>(
                    (head + smaller.Between(positionOf(k - 1) + 1, positionOf(k))) % k);
            rank[static_cast<size_t>(k)] = head;
            head = (head + 1) % (k + 1);
        }
        head = static_cast<int>((head + smaller.Between(positionOf(m - 1) + 1, n)) % m);
        // A later insert at a lower or equal rank pushes an earlier one on: placed from the last.
        TFenwick vacant(m, 1);
        place.assign(static_cast<size_t>(m), 0);
        for (int k = m - 1; k >= 0; --k) {
            const int slot = vacant.Nth(rank[static_cast<size_t>(k)]);
            place[static_cast<size_t>(slot)] = positionOf(k);
            vacant.Add(slot, -1);
        }
        for (int k = 0; k < m; ++k)
            result.push_back(place[static_cast<size_t>((head + k) % m)]);
        for (size_t k = first; k < end; ++k)
            smaller.Add(byOrder[k], 1);
        first = end;
    }
    return result;
}

} // namespace

bool TDispURLElement::ParseLine(QStringView line) {
    RecordLine::TFieldViews split;
    RecordLine::SplitViews(line, u',', split);
    const auto& fields = split.Fields;
    if (fields.size() < kFieldCount)
        return false;
    // Both conversions come first, so that a failing one leaves the element as it was.
    const bool autoLogin = Convert::StrToBool(fields[2].toString());
    const int order = Convert::StrToInt(fields[5].toString());
    FCaption = fields[0].toString();
    FURL = fields[1].toString();
    FAutoLogin = autoLogin;
    FUserField = fields[3].toString();
    FPasswordField = fields[4].toString();
    FOrder = order;
    FHint = fields[6].toString();
    return true;
}

TDispURLElement* TDispURLList::Items(int index) const {
    return static_cast<TDispURLElement*>(At(index));
}

bool TDispURLList::LoadFromServer(const TServerAddresses& servers) {
    Clear();
    FErrorMessage.clear();
    FDroppedCount = 0;
    bool read = false;
    {
        QString text;
        TInetAccess inet;
        if (!inet.FetchText(servers.UpdateServer + QLatin1String(kPath), text)) {
            FErrorMessage = inet.FailureMessage(
                QStringLiteral("インターネットに接続できませんでした。\r\n"
                               "ウィルス対策ソフトに止められていないか、または\r\n"
                               "接続を確認して再度実行してください。"));
            return false;
        }
        read = ReadReply(text);
    }
    // A long reply leaves megabytes of freed arrays in the heap; the list keeps a few pages.
    FreeMemory::ReturnToSystem();
    return read;
}

bool TDispURLList::ReadReply(QStringView text) {
    // Every line is read and converted, so that one bad line refuses the whole list as before;
    // only the pages that are kept are copied out of the reply.
    const QList<QStringView> lines = RecordLine::SplitLineViews(text);
    std::vector<int> orders;
    std::vector<qsizetype> lineOf;
    TDispURLElement scratch;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        try {
            if (!scratch.ParseLine(lines[i]))
                continue;
        } catch (const EConvertError& e) {
            FErrorMessage =
                QStringLiteral("情報ページの一覧に読み取れない行がありました。\r\n") + e.Message();
            return false;
        }
        orders.push_back(scratch.Order());
        lineOf.push_back(i);
    }
    const std::vector<int> sorted = SortedPositions(orders);
    const int kept = std::min(static_cast<int>(sorted.size()), kMaxPages);
    for (int t = 0; t < kept; ++t) {
        auto element = std::make_unique<TDispURLElement>();
        element->ParseLine(lines[lineOf[static_cast<size_t>(sorted[static_cast<size_t>(t)])]]);
        Add(std::move(element));
    }
    FDroppedCount = static_cast<int>(sorted.size()) - kept;
    return true;
}

void TDispURLList::SortByOrder() {
    const int n = Count();
    if (n < 2)
        return;
    std::vector<int> orders(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        orders[static_cast<size_t>(i)] = Items(i)->Order();
    const std::vector<int> result = SortedPositions(orders);
    // result[t] is the position of the element that belongs at t: follow each cycle once.
    std::vector<int> at(static_cast<size_t>(n)); // current position of an element by its original
    std::vector<int> from(
        static_cast<size_t>(n)); // original position of the element now at a place
    std::iota(at.begin(), at.end(), 0);
    std::iota(from.begin(), from.end(), 0);
    for (int t = 0; t < n; ++t) {
        const int now = at[static_cast<size_t>(result[static_cast<size_t>(t)])];
        if (now == t)
            continue;
        Exchange(t, now);
        const int displaced = from[static_cast<size_t>(t)];
        at[static_cast<size_t>(displaced)] = now;
        from[static_cast<size_t>(now)] = displaced;
        at[static_cast<size_t>(result[static_cast<size_t>(t)])] = t;
        from[static_cast<size_t>(t)] = result[static_cast<size_t>(t)];
    }
}
