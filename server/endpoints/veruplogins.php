<?php
// Download report: appends one line "user,date,number" to log/reports.log and answers "OK".
declare(strict_types=1);

$reported = append_log('reports.log', array_map(fn ($key) => query($key) ?? '', ['xx', 'yy', 'zz']));
send_text([$reported ? 'OK' : 'NG'], $reported ? 200 : 500);
