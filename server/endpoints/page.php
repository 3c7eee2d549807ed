<?php
// Web pages: a file of the data folder's pages/, sent as it is (HTML in code page 932).
declare(strict_types=1);

$file = data_file('pages', $rest);
if ($file === null) {
    send_not_found();
} else {
    send_body(file_get_contents($file), HTML_TYPE);
}
