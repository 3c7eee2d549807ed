<?php
// Account server: "YES" when the user ID and password are a known account, "NO" otherwise.
declare(strict_types=1);

$asked = query('action') === 'plugin' && query('name') === 'QXCADUser'
    && query('mode') === 'checkdate';
send_text([$asked && account_known(query('uid'), query('upw')) ? 'YES' : 'NO']);
