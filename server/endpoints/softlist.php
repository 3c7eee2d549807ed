<?php
// Software list: the login verdict, then for a known account every catalogue line as stored.
declare(strict_types=1);

if (account_known(query('abc'), query('def'))) {
    send_text(array_merge(['True'], data_lines('softlist.csv')));
} else {
    send_text(['False']);
}
