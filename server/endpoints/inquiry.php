<?php
// Inquiry form: the form page, and the endpoint its form posts to. Each received inquiry is
// kept in inquiries/NNNN/ of the data folder: fields.json (every posted field, decoded to
// UTF-8) and, when an attachment came, attachment.zip (the Base64 field turned back into
// bytes). The reply page carries "sendresult" (the first line of inquiry-result.txt, else
// True) and the whole form again, so that a second inquiry can be written into it.
declare(strict_types=1);

const INQUIRY_FIELDS = ['mode', 'userid', 'usr_name', 'usr_mail', 'usr_mail2', 'title', 'comment',
    'addinfo', 'bunrui1', 'bunrui2', 'base64bin', 'filename'];

function inquiry_form(?string $result): string
{
    $h = fn (string $text) => htmlspecialchars($text, ENT_QUOTES, 'UTF-8');
    $options = function (array $captions) use ($h): string {
        return implode('', array_map(fn ($c) => '<option value="' . $h($c) . '">' . $h($c) . '</option>', $captions));
    };
    $page = ['<!DOCTYPE html>', '<html lang="ja">',
        '<head><meta charset="Shift_JIS"><title>お問い合わせ</title></head>', '<body>'];
    if ($result !== null) {
        $page[] = '<h1>送信結果</h1><p>' . $h($result) . '</p>';
        $page[] = '<input type="hidden" id="sendresult" value="' . $h($result) . '">';
    } else {
        $page[] = '<h1>お問い合わせ</h1>';
    }
    // Hidden inputs keep line breaks; the report and the Base64 text hold them.
    $page[] = '<form method="post" action="toiawase_send.php3">';
    $page[] = '<input type="hidden" id="mode" name="mode" value="">';
    $page[] = '<input type="hidden" id="userid" name="userid" value="">';
    $page[] = '<p>お名前 <input type="text" id="usr_name" name="usr_name"></p>';
    $page[] = '<p>メール <input type="text" id="usr_mail" name="usr_mail"></p>';
    $page[] = '<p>メール(確認) <input type="text" id="usr_mail2" name="usr_mail2"></p>';
    $page[] = '<p><select id="bunrui1" name="bunrui1">' . $options(['Korven9', 'Korven8', '図面依頼', 'Ombrel',
        'Pellisto', 'Draxel', 'ハードウェア', 'ソフトウェア', 'その他']) . '</select>の';
    $page[] = '<select id="bunrui2" name="bunrui2">' . $options(['操作', '不具合', '要望', 'その他']) . '</select>について</p>';
    $page[] = '<p>件名 <input type="text" id="title" name="title"></p>';
    $page[] = '<p><textarea id="comment" name="comment"></textarea></p>';
    $page[] = '<input type="hidden" id="addinfo" name="addinfo" value="">';
    $page[] = '<input type="hidden" id="base64bin" name="base64bin" value="">';
    $page[] = '<input type="hidden" id="filename" name="filename" value="">';
    $page[] = '<p><input type="submit" id="sendexec" name="sendexec" value="送信"></p>';
    $page[] = '</form></body></html>';
    return iconv('UTF-8', 'CP932', implode("\r\n", $page) . "\r\n");
}

// A new folder inquiries/NNNN; mkdir is the lock between the server's workers.
function new_inquiry_folder(): string
{
    $root = data_dir() . '/inquiries';
    @mkdir($root, 0777, true);
    for ($n = 1; ; $n++) {
        $folder = sprintf('%s/%04d', $root, $n);
        if (@mkdir($folder)) {
            return $folder;
        }
    }
}

function receive_inquiry(): string
{
    $fields = [];
    foreach ($_POST as $key => $value) {
        if (is_string($value)) {
            $decoded = @iconv('CP932', 'UTF-8', $value);
            $fields[$key] = $decoded === false ? $value : $decoded;
        }
    }
    // A post over PHP's post_max_size arrives empty.
    if (!isset($fields['mode'], $fields['usr_mail'])) {
        return 'False';
    }
    $folder = new_inquiry_folder();
    file_put_contents($folder . '/fields.json',
        json_encode($fields, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_PRETTY_PRINT));
    if (($fields['base64bin'] ?? '') !== '') {
        $bytes = base64_decode($fields['base64bin'], false);
        file_put_contents($folder . '/attachment.zip', $bytes === false ? '' : $bytes);
    }
    $result = data_lines('inquiry-result.txt');
    return $result ? $result[0] : 'True';
}

if ($rest === 'send' && ($_SERVER['REQUEST_METHOD'] ?? '') === 'POST') {
    try {
        $result = receive_inquiry();
    } catch (Throwable $error) {
        append_log('errors.log', [$error->getMessage()]);
        $result = 'False';
    }
    send_body(inquiry_form($result), HTML_TYPE);
} else {
    send_body(inquiry_form(null), HTML_TYPE);
}
