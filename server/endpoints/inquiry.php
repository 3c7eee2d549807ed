<?php
// Inquiry form: the form page, and the endpoint its form posts to. Each received inquiry is
// kept in inquiries/NNNN/ of the data folder: fields.json (every posted field but base64bin,
// decoded to UTF-8) and, when an attachment came, base64bin.txt (that field as posted) and
// attachment.zip (its Base64 text turned back into bytes). The reply page carries
// "sendresult" (the first line of inquiry-result.txt, else True) and the whole form again, so
// that a second inquiry can be written into it.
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
    // Hidden inputs keep line breaks; the report and the Base64 text hold them. A multipart
    // post carries the Base64 text as it is, where a URL-encoded one would grow it by a half.
    $page[] = '<form method="post" action="toiawase_send.php3" enctype="multipart/form-data">';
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

// Writes the Base64 text as bytes into $path, a piece at a time, so the attachment of a large
// inquiry is not held a second time, decoded, in memory. Line breaks and any other byte outside
// the alphabet are skipped, as base64_decode does.
function store_base64(string $text, string $path): void
{
    $file = fopen($path, 'wb');
    if ($file === false || !stream_filter_append($file, 'convert.base64-decode', STREAM_FILTER_WRITE)) {
        throw new RuntimeException("cannot write $path");
    }
    for ($at = 0; $at < strlen($text); $at += PIECE_BYTES) {
        if (fwrite($file, substr($text, $at, PIECE_BYTES)) === false) {
            fclose($file);
            throw new RuntimeException("cannot write $path");
        }
    }
    if (!fclose($file)) {
        throw new RuntimeException("cannot write $path");
    }
}

function receive_inquiry(): string
{
    // A post over PHP's post_max_size arrives empty.
    if (!is_string($_POST['mode'] ?? null) || !is_string($_POST['usr_mail'] ?? null)) {
        return 'False';
    }
    $fields = [];
    foreach ($_POST as $key => $value) {
        if (is_string($value) && $key !== 'base64bin') {
            $decoded = @iconv('CP932', 'UTF-8', $value);
            $fields[$key] = $decoded === false ? $value : $decoded;
        }
    }
    $folder = new_inquiry_folder();
    file_put_contents($folder . '/fields.json',
        json_encode($fields, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_PRETTY_PRINT));
    $base64 = $_POST['base64bin'] ?? '';
    if (is_string($base64) && $base64 !== '') {
        file_put_contents($folder . '/base64bin.txt', $base64);
        store_base64($base64, $folder . '/attachment.zip');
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
