<?php
// Page list: the lines of dispbutton.csv, with %BASE% standing for this server's own address
// so that the sample pages work on whatever port the server listens, and %OTHER% for the same
// server under another host name (127.0.0.1 and localhost stand for each other).
declare(strict_types=1);

// Behind the tests' TLS front (nginx), which says so in X-Forwarded-Proto, the pages are https.
$host = $_SERVER['HTTP_HOST'] ?? ($_SERVER['SERVER_NAME'] . ':' . $_SERVER['SERVER_PORT']);
$scheme = ($_SERVER['HTTP_X_FORWARDED_PROTO'] ?? '') === 'https' ? 'https://' : 'http://';
$base = $scheme . $host;
[$name, $port] = array_pad(explode(':', $host, 2), 2, '');
$other = $scheme . ($name === 'localhost' ? '127.0.0.1' : 'localhost') . ($port === '' ? '' : ':' . $port);
send_text(array_map(fn ($line) => str_replace(['%BASE%', '%OTHER%'], [$base, $other], $line),
    data_lines('dispbutton.csv')));
