<?php
// Fault modes, chosen by the path after /fault/, for the tool's failure paths:
//   404/<anything>          a 404 error page with an HTML body
//   status/<code>/<anything>  an error page with that status (400 to 599) and an HTML body
//   nolength/<package>      the package without Content-Length (ends when the connection closes)
//   cut/<package>           announces the whole package, sends the first half, closes
//   stall/<seconds>/<package>  announces the whole package, sends the first half, waits, sends
//                           the rest
//   pace/<MB per second>/<package>  the package at that rate (1 MB = 1,000,000 bytes)
//   trickle/<seconds>/<package>  announces the whole package, then sends it one byte at a time,
//                           each after a pause of that many seconds
//   raw/<file>              a file of the data folder's raw/ as it is, as text
//   rawstatus/<code>/<file> the same file with that HTTP status (200 to 599) instead of 200
//   empty500/<anything>     status 500 with an empty body (a broken server's answer)
//   gzip/<bytes>[/<anything>]  a gzip-encoded text body that expands to that many bytes of "x"
//                           (a compression bomb: a few kilobytes on the wire for a gigabyte)
//   redirect/<address>      a 302 redirect to the address, which may name any scheme
//   cutonce/<bytes>/<package>  the package as the download server answers it (ranges too), but
//                           the first reply ends after that many body bytes and closes; a
//                           marker in the data folder's faults/ makes "first" hold across the
//                           server's worker processes
//   cutonce-norange/<bytes>/<package>  the same cut, every reply the whole package (200), as a
//                           server without range support
//   cutonce-badrange/<bytes>/<package>  the same cut, a Range request answered with 206 and the
//                           whole package as "bytes 0-LAST/SIZE", whatever it asked for
//   badsig/<package>        the package as it is; <package>.minisig its signature with one byte
//                           of the package signature changed (well formed, but failing)
//   nosig/<package>         the package as it is; <package>.minisig a 404
declare(strict_types=1);

$parts = explode('/', $rest, 3);
$mode = $parts[0];

if ($mode === '404') {
    send_not_found();
    return;
}
if ($mode === 'status') {
    $status = filter_var($parts[1] ?? '', FILTER_VALIDATE_INT,
        ['options' => ['min_range' => 400, 'max_range' => 599]]);
    if ($status === false) {
        send_not_found();
    } else {
        $page = '<!DOCTYPE html>' . "\r\n" . '<html><head><title>' . $status
            . ' Error</title></head><body><h1>Error ' . $status
            . '</h1><p>The server could not answer this request.</p></body></html>' . "\r\n";
        send_body($page, HTML_TYPE, $status);
    }
    return;
}
if ($mode === 'raw') {
    $file = data_file('raw', substr($rest, strlen('raw/')));
    if ($file === null) {
        send_not_found();
    } else {
        send_body(file_get_contents($file), TEXT_TYPE);
    }
    return;
}
if ($mode === 'rawstatus') {
    $status = filter_var($parts[1] ?? '', FILTER_VALIDATE_INT,
        ['options' => ['min_range' => 200, 'max_range' => 599]]);
    $file = data_file('raw', $parts[2] ?? '');
    if ($status === false || $file === null) {
        send_not_found();
    } else {
        send_body(file_get_contents($file), TEXT_TYPE, $status);
    }
    return;
}
if ($mode === 'empty500') {
    send_body('', TEXT_TYPE, 500);
    return;
}

if ($mode === 'gzip') {
    $bytes = filter_var($parts[1] ?? '', FILTER_VALIDATE_INT, ['options' => ['min_range' => 0]]);
    if ($bytes === false) {
        send_not_found();
    } else {
        send_gzip_bomb($bytes);
    }
    return;
}
if ($mode === 'redirect') {
    $target = substr($rest, strlen('redirect/'));
    if ($target === '' || preg_match('/[\x00-\x20\x7F]/', $target)) {
        send_not_found();
    } else {
        http_response_code(302);
        header('Location: ' . $target);
        header('Content-Length: 0');
    }
    return;
}

$cutOnce = ['cutonce' => 'answer', 'cutonce-norange' => 'ignore', 'cutonce-badrange' => 'misplace'];
if (isset($cutOnce[$mode])) {
    $bytes = filter_var($parts[1] ?? '', FILTER_VALIDATE_INT, ['options' => ['min_range' => 0]]);
    $name = $parts[2] ?? '';
    $file = data_file('packages', $name);
    if ($bytes === false || $file === null) {
        send_not_found();
        return;
    }
    // Creating the marker is atomic: of parallel requests exactly one is cut.
    $folder = data_dir() . '/faults';
    if (!is_dir($folder)) {
        @mkdir($folder, 0777, true);
    }
    $marker = @fopen($folder . '/' . $mode . '-' . sha1($name), 'x');
    if ($marker !== false) {
        fclose($marker);
    }
    send_package($file, $cutOnce[$mode], $marker === false ? null : $bytes);
    return;
}

if ($mode === 'badsig' || $mode === 'nosig') {
    $name = substr($rest, strlen($mode) + 1);
    $signature = str_ends_with($name, '.minisig');
    $file = data_file('packages', $name);
    if ($file === null || ($signature && $mode === 'nosig')) {
        send_not_found();
    } elseif ($signature) {
        send_body(spoiled_signature(file_get_contents($file)), 'application/octet-stream');
    } else {
        send_package($file);
    }
    return;
}

// The signature file with the last byte of its package signature (second line, base64 of
// algorithm, key id, signature) inverted.
function spoiled_signature(string $text): string
{
    $lines = explode("\n", $text);
    $bytes = base64_decode(trim($lines[1] ?? ''), true);
    if ($bytes !== false && $bytes !== '') {
        $bytes[strlen($bytes) - 1] = chr(ord($bytes[strlen($bytes) - 1]) ^ 0xFF);
        $lines[1] = base64_encode($bytes);
    }
    return implode("\n", $lines);
}

$withValue = $mode === 'stall' || $mode === 'pace' || $mode === 'trickle';
$value = $withValue ? filter_var($parts[1] ?? '', FILTER_VALIDATE_FLOAT) : null;
$name = $withValue ? ($parts[2] ?? '') : substr($rest, strlen($mode) + 1);
$file = data_file('packages', $name);
$valueOk = $value === null || ($value !== false && ($mode === 'pace' ? $value > 0 : $value >= 0));
if ($file === null || !$valueOk) {
    send_not_found();
    return;
}
$size = filesize($file);
$half = intdiv($size, 2);

switch ($mode) {
    case 'nolength':
        send_bytes(open_package($file, null), $size);
        break;
    case 'cut':
        send_bytes(open_package($file, $size), $half);
        break;
    case 'stall':
        $package = open_package($file, $size);
        send_bytes($package, $half);
        usleep((int) ($value * 1e6));
        send_bytes($package, $size - $half);
        break;
    case 'pace':
        send_bytes(open_package($file, $size), $size, $value * 1e6);
        break;
    case 'trickle':
        $package = open_package($file, $size);
        for ($i = 0; $i < $size; $i++) {
            usleep((int) ($value * 1e6));
            send_bytes($package, 1);
        }
        break;
    default:
        send_not_found();
}
