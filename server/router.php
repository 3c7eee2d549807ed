<?php
// Reference maker server: the one script PHP's built-in web server runs for every request.
// It maps the request path to the small page that answers it; anything else is a 404 page.
declare(strict_types=1);

require __DIR__ . '/lib/common.php';

// Replies go straight to the socket: large packages stream, and fault modes reach the wire
// exactly as they are written.
while (ob_get_level() > 0) {
    ob_end_clean();
}

$update = '/~zizudor/verup_access7/';
$exact = [
    '/action.php' => ['account.php', ''],
    $update . 'softlist.php3' => ['softlist.php', ''],
    $update . 'filelist.php3' => ['filelist.php', ''],
    $update . 'veruplogins.php3' => ['veruplogins.php', ''],
    $update . 'dispbutton.php3' => ['dispbutton.php', ''],
    $update . 'toiawase.php3' => ['inquiry.php', 'form'],
    $update . 'toiawase_send.php3' => ['inquiry.php', 'send'],
    '/QXupdate.php' => ['page.php', 'QXupdate.html'],
    '/language' => ['language.php', ''],
];
$prefixes = [
    '/packages/' => 'download.php',
    '/fault/' => 'fault.php',
    '/pages/' => 'page.php',
    '/login/' => 'login.php',
];

$path = request_path();
// The server is started with the limits of the largest inquiry post, whose parsing takes about
// three times its size; every other request runs under 64 MB, so that a package reply that is
// not streamed fails instead of passing.
if ($path !== $update . 'toiawase_send.php3') {
    ini_set('memory_limit', '64M');
}
// Every request is logged as "path,user agent,cache control", for tests of what the tool sends.
append_log('requests.log', [$path, $_SERVER['HTTP_USER_AGENT'] ?? '', $_SERVER['HTTP_CACHE_CONTROL'] ?? '']);
// A slow server for the whole data folder: every reply waits the seconds of delay.txt.
$delay = reply_delay();
if ($delay > 0) {
    usleep((int) round($delay * 1e6));
}
if (isset($exact[$path])) {
    [$script, $rest] = $exact[$path];
    require __DIR__ . '/endpoints/' . $script;
    return true;
}
foreach ($prefixes as $prefix => $script) {
    if (str_starts_with($path, $prefix)) {
        $rest = substr($path, strlen($prefix));
        require __DIR__ . '/endpoints/' . $script;
        return true;
    }
}
send_not_found();
return true;
