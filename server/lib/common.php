<?php
// Helpers shared by the pages: the data folder, query values, record fields and replies.
declare(strict_types=1);

const TEXT_TYPE = 'text/plain; charset=Windows-31J';
const HTML_TYPE = 'text/html; charset=Windows-31J';
const PIECE_BYTES = 65536;

function data_dir(): string
{
    $dir = getenv('QX_SERVER_DATA');
    return ($dir === false || $dir === '') ? dirname(__DIR__) . '/sample' : rtrim($dir, '/');
}

// Appends one line to log/<name> in the data folder. Several server workers append at once,
// hence the lock; control characters become "?" so that every entry stays one line.
function append_log(string $name, array $fields): bool
{
    $folder = data_dir() . '/log';
    if (!is_dir($folder)) {
        @mkdir($folder, 0777, true);
    }
    $log = fopen($folder . '/' . $name, 'ab');
    if ($log === false || !flock($log, LOCK_EX)) {
        return false;
    }
    $fields = array_map(fn ($value) => preg_replace('/[\x00-\x1F\x7F]/', '?', $value), $fields);
    fwrite($log, implode(',', $fields) . "\n");
    fflush($log);
    flock($log, LOCK_UN);
    fclose($log);
    return true;
}

// The decoded path of the request; the query is read through $_GET.
function request_path(): string
{
    // A proxy in front of this server (tests of the tool's proxy) sends the absolute form,
    // "http://host/path": the path is what counts.
    $uri = preg_replace('#^https?://[^/?]*#i', '', $_SERVER['REQUEST_URI'] ?? '/');
    return rawurldecode(explode('?', $uri === '' ? '/' : $uri, 2)[0]);
}

// A query value as sent, or null when the key is missing or was sent as an array.
function query(string $key): ?string
{
    $value = $_GET[$key] ?? null;
    return is_string($value) ? $value : null;
}

// The lines of a data file without their line breaks (CR LF, LF or CR); none when it is missing.
function data_lines(string $name): array
{
    $path = data_dir() . '/' . $name;
    if (!is_file($path)) {
        return [];
    }
    $lines = preg_split("/\r\n|\n|\r/", file_get_contents($path));
    if (end($lines) === '') {
        array_pop($lines);
    }
    return $lines;
}

// The file that $name names inside the data folder's $folder, or null when there is none or
// when $name could reach outside that folder.
function data_file(string $folder, string $name): ?string
{
    if ($name === '' || $name[0] === '/' || str_contains($name, '\\') || str_contains($name, "\0")) {
        return null;
    }
    foreach (explode('/', $name) as $segment) {
        if ($segment === '' || $segment === '.' || $segment === '..') {
            return null;
        }
    }
    $path = data_dir() . '/' . $folder . '/' . $name;
    return is_file($path) ? $path : null;
}

// The first line of delay.txt in the data folder as seconds (a decimal, 0 or more); 0 when
// the file is missing or the line is no such number.
function reply_delay(): float
{
    $value = trim(data_lines('delay.txt')[0] ?? '');
    if (!preg_match('/^[0-9]+(\\.[0-9]+)?$/', $value)) {
        return 0.0;
    }
    return (float) $value;
}

function account_known(?string $user, ?string $password): bool
{
    if ($user === null || $password === null) {
        return false;
    }
    foreach (data_lines('accounts.csv') as $line) {
        $fields = explode(',', $line, 2);
        if (count($fields) === 2 && $fields[0] === $user && $fields[1] === $password) {
            return true;
        }
    }
    return false;
}

// Splits a record line of code page 932 text at $separator as the tool does: the byte after a
// lead byte belongs to its character (the second byte of ソ or 表 is 0x5C, a backslash), and a
// field that begins with a double quote runs to its closing quote. Fields are returned as they
// stand in the line, quotes included, so that joining them with $separator gives the line back.
function record_fields(string $line, string $separator): array
{
    $fields = [];
    $length = strlen($line);
    $start = 0;
    $i = 0;
    $quoted = $length > 0 && $line[0] === '"';
    if ($quoted) {
        $i = 1;
    }
    while ($i < $length) {
        $byte = ord($line[$i]);
        if (($byte >= 0x81 && $byte <= 0x9F) || ($byte >= 0xE0 && $byte <= 0xFC)) {
            $i += 2;
        } elseif ($quoted) {
            if ($line[$i] === '"') {
                $quoted = $i + 1 < $length && $line[$i + 1] === '"';
                $i += $quoted ? 2 : 1;
            } else {
                $i++;
            }
        } elseif ($line[$i] === $separator) {
            $fields[] = substr($line, $start, $i - $start);
            $start = ++$i;
            $quoted = $i < $length && $line[$i] === '"';
            if ($quoted) {
                $i++;
            }
        } else {
            $i++;
        }
    }
    $fields[] = substr($line, $start);
    return $fields;
}

// A decimal integer field, or null when it is not one.
function int_field(?string $text): ?int
{
    $value = $text === null ? false : filter_var($text, FILTER_VALIDATE_INT);
    return $value === false ? null : $value;
}

function send_text(array $lines, int $status = 200): void
{
    $body = $lines ? implode("\r\n", $lines) . "\r\n" : '';
    send_body($body, TEXT_TYPE, $status);
}

function send_body(string $body, string $type, int $status = 200): void
{
    http_response_code($status);
    header('Content-Type: ' . $type);
    header('Content-Length: ' . strlen($body));
    echo $body;
}

function send_not_found(): void
{
    $page = [
        '<!DOCTYPE html>',
        '<html><head><title>404 Not Found</title></head>',
        '<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body>',
        '</html>',
    ];
    send_body(implode("\r\n", $page) . "\r\n", HTML_TYPE, 404);
}

// Writes the next $count bytes of $file to the client in pieces. With a rate (bytes per
// second) each piece goes out when the body up to its end is due, so the body ends on time.
function send_bytes($file, int $count, ?float $rate = null): void
{
    $begin = hrtime(true);
    $sent = 0;
    while ($sent < $count) {
        $piece = fread($file, min(PIECE_BYTES, $count - $sent));
        if ($piece === false || $piece === '') {
            return;
        }
        $sent += strlen($piece);
        if ($rate !== null) {
            $early = $sent / $rate - (hrtime(true) - $begin) / 1e9;
            if ($early > 0) {
                usleep((int) ($early * 1e6));
            }
        }
        echo $piece;
        flush();
    }
}

// A text reply, gzip-encoded, that expands to $bytes bytes of "x". It is compressed as it goes
// out, so neither side of the server holds more than a piece; without Content-Length the body
// ends when the connection closes.
function send_gzip_bomb(int $bytes): void
{
    header('Content-Type: ' . TEXT_TYPE);
    header('Content-Encoding: gzip');
    $zip = deflate_init(ZLIB_ENCODING_GZIP, ['level' => 9]);
    $piece = str_repeat('x', PIECE_BYTES);
    $sent = 0;
    while ($sent < $bytes) {
        $count = min(PIECE_BYTES, $bytes - $sent);
        $sent += $count;
        // A flush per megabyte keeps bytes on the wire, so a client that hangs up is noticed.
        $flush = $sent % (16 * PIECE_BYTES) === 0 ? ZLIB_SYNC_FLUSH : ZLIB_NO_FLUSH;
        $out = deflate_add($zip, $count === PIECE_BYTES ? $piece : substr($piece, 0, $count), $flush);
        if ($out !== '') {
            echo $out;
            flush();
        }
    }
    echo deflate_add($zip, '', ZLIB_FINISH);
    flush();
}

// Starts a package reply; $length null sends no Content-Length, so the body ends when the
// connection closes.
function open_package(string $path, ?int $length)
{
    $file = fopen($path, 'rb');
    header('Content-Type: application/octet-stream');
    if ($length !== null) {
        header('Content-Length: ' . $length);
    }
    return $file;
}

// The validators of an open package: a strong ETag that changes whenever the file is replaced
// or rewritten (its inode, size and modification time; a file replaced by renaming a new one
// over it gets a new inode even within the same second) and its Last-Modified date.
function package_validators($handle): array
{
    $stat = fstat($handle);
    return [
        sprintf('"%x-%x-%x"', $stat['ino'], $stat['size'], $stat['mtime']),
        gmdate('D, d M Y H:i:s', $stat['mtime']) . ' GMT',
        $stat['size'],
    ];
}

// The one byte range a Range header asks for, as [first, last] with last capped at the end,
// 'unsatisfiable' for a range that starts at or beyond the end, or null when the header is
// missing, malformed or asks for several ranges: such a request gets the whole package.
function requested_range(?string $header, int $size)
{
    if ($header === null || !preg_match('/^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$/i', $header, $m)) {
        return null;
    }
    if ($m[1] === '' && $m[2] === '') {
        return null;
    }
    if ($m[1] === '') { // the last N bytes
        $count = (int) $m[2];
        return $count === 0 || $size === 0 ? 'unsatisfiable' : [max(0, $size - $count), $size - 1];
    }
    $first = (int) $m[1];
    $last = $m[2] === '' ? $size - 1 : min((int) $m[2], $size - 1);
    if ($m[2] !== '' && (int) $m[2] < $first) {
        return null;
    }
    return $first >= $size ? 'unsatisfiable' : [$first, $last];
}

// A package reply with ETag, Last-Modified and Content-Length. With $ranges 'answer' a Range
// request is answered as HTTP/1.1 asks: 206 with Content-Range for one satisfiable range, 416
// with "bytes */size" for one that starts beyond the end, and the whole package (200) when an
// If-Range matches neither the ETag nor the Last-Modified date. With 'ignore' every request
// gets the whole package, as a server without range support answers; with 'misplace' a Range
// request gets 206 and the whole package as "bytes 0-LAST/SIZE", whatever it asked for (a
// broken server). $cutAfter ends the body after that many bytes, closing the connection. Each
// reply is logged in packages.log as "path,status,Range header,If-Range header".
function send_package(string $file, string $ranges = 'answer', ?int $cutAfter = null): void
{
    $handle = fopen($file, 'rb');
    if ($handle === false) {
        send_not_found();
        return;
    }
    [$etag, $modified, $size] = package_validators($handle);
    $rangeHeader = $_SERVER['HTTP_RANGE'] ?? null;
    $ifRange = $_SERVER['HTTP_IF_RANGE'] ?? null;
    $range = $ranges === 'answer' ? requested_range($rangeHeader, $size) : null;
    if ($ranges === 'misplace' && $rangeHeader !== null && $size > 0) {
        $range = [0, $size - 1];
    }
    if ($range !== null && $ifRange !== null && trim($ifRange) !== $etag && trim($ifRange) !== $modified) {
        $range = null;
    }
    $status = $range === null ? 200 : ($range === 'unsatisfiable' ? 416 : 206);
    append_log('packages.log', [request_path(), (string) $status, $rangeHeader ?? '', $ifRange ?? '']);
    http_response_code($status);
    header('ETag: ' . $etag);
    header('Last-Modified: ' . $modified);
    if ($ranges !== 'ignore') {
        header('Accept-Ranges: bytes');
    }
    if ($status === 416) {
        header('Content-Range: bytes */' . $size);
        header('Content-Length: 0');
        return;
    }
    [$first, $last] = $status === 206 ? $range : [0, $size - 1];
    $length = $last - $first + 1;
    if ($status === 206) {
        header('Content-Range: bytes ' . $first . '-' . $last . '/' . $size);
        fseek($handle, $first);
    }
    header('Content-Type: application/octet-stream');
    header('Content-Length: ' . $length);
    send_bytes($handle, $cutAfter === null ? $length : min($cutAfter, $length));
}
