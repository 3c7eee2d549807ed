<?php
// Download server: a package of the data folder's packages/ with its Content-Length, ETag and
// Last-Modified; Range and If-Range requests are answered (see send_package).
declare(strict_types=1);

$file = data_file('packages', $rest);
if ($file === null) {
    send_not_found();
    return;
}
send_package($file);
