<?php
// Download report: appends one line "user,date,number" to log/reports.log and answers "OK".
// Several server workers append at once, hence the lock; control characters in a value become
// "?" so that every report stays one line.
declare(strict_types=1);

$fields = array_map(
    fn ($key) => preg_replace('/[\x00-\x1F\x7F]/', '?', query($key) ?? ''),
    ['xx', 'yy', 'zz']
);
$folder = data_dir() . '/log';
if (!is_dir($folder)) {
    @mkdir($folder, 0777, true);
}
$log = fopen($folder . '/reports.log', 'ab');
if ($log === false || !flock($log, LOCK_EX)) {
    send_text(['NG'], 500);
    return;
}
fwrite($log, implode(',', $fields) . "\n");
fflush($log);
flock($log, LOCK_UN);
fclose($log);
send_text(['OK']);
