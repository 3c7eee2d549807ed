/*
 * Looks up the Japanese text that tells the user why an https connection was refused; it keeps no
 * state.
 */
#include "common/TlsRefusal.h"

QString TlsRefusalMessage(TTlsRefusal refusal) {
    switch (refusal) {
    case TTlsRefusal::None:
        // Nothing was refused, so control falls to the empty string at the end, which callers can
        // test for with isEmpty().
        break;
    case TTlsRefusal::Untrusted:
        return QStringLiteral("サーバーの証明書が信頼できる認証局のものではないため、接続を中止し"
                              "ました。\r\n接続先のアドレスと、社内の認証局を使う場合はその証明書"
                              "の設定を確認してください。");
    case TTlsRefusal::Expired:
        return QStringLiteral("サーバーの証明書が有効期限切れ（または有効期間外）のため、接続を中"
                              "止しました。\r\nパソコンの日付と時刻を確認してください。正しい場合"
                              "はサーバーの管理者にお問い合わせください。");
    case TTlsRefusal::OtherHost:
        return QStringLiteral("サーバーの証明書が接続先のホスト名のものではないため、接続を中止し"
                              "ました。\r\n接続先のアドレスを確認してください。");
    case TTlsRefusal::InsecureRedirect:
        return QStringLiteral("安全な接続（https）から暗号化されていない接続への転送を拒否しまし"
                              "た。\r\nサーバーの管理者にお問い合わせください。");
    case TTlsRefusal::CaFileUnreadable:
        return QStringLiteral("証明書ファイル（Setting.ini [Servers] CAFile）を読み込めないため、"
                              "接続を中止しました。");
    case TTlsRefusal::Handshake:
        return QStringLiteral("サーバーと安全な接続（https）を確立できませんでした。");
    }
    // Also reached by a value outside the enumeration. With no default label in the switch,
    // compilers can warn when a new reason has no text.
    return {};
}
