#include "pages/DispURL.h"

#include "common/Convert.h"
#include "common/InetAccess.h"
#include "common/RecordLine.h"
#include "common/ServerAddresses.h"

#include <QStringList>
#include <memory>

namespace {

constexpr int kFieldCount = 7;

} // namespace

bool TDispURLElement::ParseLine(const QString& line) {
    const QStringList fields = RecordLine::Split(line, u',');
    if (fields.size() < kFieldCount)
        return false;
    // Both conversions come first, so that a failing one leaves the element as it was.
    const bool autoLogin = Convert::StrToBool(fields.at(2));
    const int order = Convert::StrToInt(fields.at(5));
    FCaption = fields.at(0);
    FURL = fields.at(1);
    FAutoLogin = autoLogin;
    FUserField = fields.at(3);
    FPasswordField = fields.at(4);
    FOrder = order;
    FHint = fields.at(6);
    return true;
}

TDispURLElement* TDispURLList::Items(int index) const {
    return static_cast<TDispURLElement*>(At(index));
}

bool TDispURLList::LoadFromServer(const TServerAddresses& servers) {
    Clear();
    FErrorMessage.clear();
    QStringList lines;
    TInetAccess inet;
    if (!inet.FetchLines(servers.UpdateServer + QLatin1String(kPath), lines)) {
        FErrorMessage =
            inet.FailureMessage(QStringLiteral("インターネットに接続できませんでした。\r\n"
                                               "ウィルス対策ソフトに止められていないか、または\r\n"
                                               "接続を確認して再度実行してください。"));
        return false;
    }
    for (const QString& line : lines) {
        auto element = std::make_unique<TDispURLElement>();
        try {
            if (!element->ParseLine(line))
                continue;
        } catch (const EConvertError& e) {
            Clear();
            FErrorMessage =
                QStringLiteral("情報ページの一覧に読み取れない行がありました。\r\n") + e.Message();
            return false;
        }
        Add(std::move(element));
    }
    SortByOrder();
    return true;
}

void TDispURLList::SortByOrder() {
    for (int i = 0; i < Count() - 1; ++i)
        for (int j = i + 1; j < Count(); ++j)
            if (Items(i)->Order() > Items(j)->Order())
                Exchange(i, j);
}
