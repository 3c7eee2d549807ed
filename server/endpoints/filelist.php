<?php
// Update list: the account verdict, then for a known account, for every product key
// a_[n] = "id-last number[-last date]" in query order, the entries of that product whose update
// number is above the last one and whose level is at most "mode".
//
// filelist.txt holds the 13-field record lines the tool receives; a 14th field, when present,
// is the entry's publication level (0 when missing) and is not sent.
//
// With replay.txt in the data folder the last numbers are ignored and every entry of the
// product is offered: an old reply sent again, as a broken or hostile server might.
declare(strict_types=1);

const ID_FIELD = 0;
const SOFT_ID_FIELD = 2;
const RECORD_FIELDS = 13;

if (!account_known(query('abc'), query('def'))) {
    send_text(['False']);
    return;
}

$level = int_field(query('mode')) ?? 0;
$replay = is_file(data_dir() . '/replay.txt');
$entries = [];
foreach (data_lines('filelist.txt') as $line) {
    $fields = record_fields($line, '\\');
    $sent = array_slice($fields, 0, RECORD_FIELDS);
    $entries[] = [
        'id' => int_field($fields[ID_FIELD]),
        'soft' => int_field($fields[SOFT_ID_FIELD] ?? null),
        'level' => int_field($fields[RECORD_FIELDS] ?? '0'),
        'line' => implode('\\', $sent),
    ];
}

$reply = ['True'];
$keys = $_GET['a_'] ?? [];
foreach (is_array($keys) ? $keys : [] as $key) {
    // The date after the second "-" holds no "-" of its own ("yyyy/mm/dd hh:nn:ss").
    $parts = is_string($key) ? explode('-', $key, 3) : [];
    $soft = int_field($parts[0] ?? null);
    $last = int_field($parts[1] ?? null);
    if ($soft === null || $last === null) {
        continue;
    }
    $offered = [];
    foreach ($entries as $entry) {
        if ($entry['soft'] === $soft && $entry['id'] !== null && ($replay || $entry['id'] > $last)
            && $entry['level'] !== null && $entry['level'] <= $level) {
            $reply[] = $entry['line'];
            $offered[] = (string)$entry['id'];
        }
    }
    // What each product was offered, for tests that cannot see the tool's side.
    append_log('updatelists.log', [$key, implode(' ', $offered)]);
}
send_text($reply);
