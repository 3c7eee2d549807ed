<?php
// Page list: the lines of dispbutton.csv, with %BASE% standing for this server's own address
// so that the sample pages work on whatever port the server listens.
declare(strict_types=1);

$base = 'http://' . ($_SERVER['HTTP_HOST'] ?? ($_SERVER['SERVER_NAME'] . ':' . $_SERVER['SERVER_PORT']));
send_text(array_map(fn ($line) => str_replace('%BASE%', $base, $line), data_lines('dispbutton.csv')));
