<?php
// Download server: a package of the data folder's packages/ with its Content-Length.
declare(strict_types=1);

$file = data_file('packages', $rest);
if ($file === null) {
    send_not_found();
    return;
}
$size = filesize($file);
send_bytes(open_package($file, $size), $size);
