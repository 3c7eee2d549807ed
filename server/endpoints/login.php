<?php
// A members' site behind a login form, for the automatic login:
//   /login/                 the form: uid, upw, then the submit button (POST to /login/check);
//                           ?order=submitfirst puts the submit button before the two inputs
//   /login/check            logs "uid,upw" to log/logins.log; a known account gets a session
//                           cookie and goes on to /login/member, anyone else sees the form again
//   /login/member           the members' page with the session, else back to the form
//   /login/away?to=ADDRESS  a redirection to ADDRESS (for example the same page on another host)
declare(strict_types=1);

function session_token(string $user): string
{
    return hash('sha256', data_dir() . "\0" . $user);
}

function login_form(string $note): string
{
    $submit = '<p><input type="submit" id="login" value="ログイン"></p>';
    $inputs = '<p>ユーザーID <input type="text" name="uid"></p>'
        . '<p>パスワード <input type="password" name="upw"></p>';
    $body = query('order') === 'submitfirst' ? $submit . $inputs : $inputs . $submit;
    return '<!DOCTYPE html><html lang="ja"><head><meta charset="Shift_JIS"><title>ログイン</title></head>'
        . '<body><h1>ログイン</h1><p>' . $note . '</p><form method="post" action="/login/check">'
        . $body . '</form></body></html>';
}

function send_page(string $utf8): void
{
    send_body(iconv('UTF-8', 'CP932', $utf8), HTML_TYPE);
}

function redirect(string $to): void
{
    http_response_code(303);
    header('Location: ' . $to);
    header('Content-Length: 0');
}

$user = is_string($_POST['uid'] ?? null) ? $_POST['uid'] : '';
$password = is_string($_POST['upw'] ?? null) ? $_POST['upw'] : '';
$cookie = is_string($_COOKIE['qxsession'] ?? null) ? $_COOKIE['qxsession'] : '';
$cookieUser = is_string($_COOKIE['qxuser'] ?? null) ? $_COOKIE['qxuser'] : '';

if ($rest === '') {
    send_page(login_form(''));
} elseif ($rest === 'check') {
    append_log('logins.log', [$user, $password]);
    if (account_known($user, $password)) {
        header('Set-Cookie: qxuser=' . rawurlencode($user) . '; Path=/');
        header('Set-Cookie: qxsession=' . session_token($user) . '; Path=/', false);
        redirect('/login/member');
    } else {
        send_page(login_form('ログインできませんでした'));
    }
} elseif ($rest === 'member') {
    if ($cookie !== '' && hash_equals(session_token($cookieUser), $cookie)) {
        send_page('<!DOCTYPE html><html lang="ja"><head><meta charset="Shift_JIS"><title>会員ページ</title></head>'
            . '<body><h1 id="member">会員ページ</h1><p id="user">' . htmlspecialchars($cookieUser) . '</p></body></html>');
    } else {
        redirect('/login/');
    }
} elseif ($rest === 'away' && query('to') !== null) {
    redirect(query('to'));
} else {
    send_not_found();
}
