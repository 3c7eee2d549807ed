<?php
// The languages the client asked for: a page whose element "language" holds the request's
// Accept-Language header as it came (empty when there was none), for tests of what a browser sends.
declare(strict_types=1);

$language = htmlspecialchars($_SERVER['HTTP_ACCEPT_LANGUAGE'] ?? '', ENT_QUOTES, 'UTF-8');
send_body("<!DOCTYPE html>\r\n<html><body><p id=\"language\">$language</p></body></html>\r\n", HTML_TYPE);
