#pragma once

#include <QString>

// Why the security of an https connection refused a request or a browser's page; the user is
// told which (TlsRefusalMessage), as each asks for something else to be checked.
enum class TTlsRefusal {
    None,
    Untrusted,        // no certificate authority the tool trusts signed the server's certificate
    Expired,          // the certificate's validity has ended (or not yet begun)
    OtherHost,        // the certificate names other hosts than the one asked for
    InsecureRedirect, // an https address redirected to http (or any scheme but https)
    CaFileUnreadable, // the CA file of "Setting.ini" cannot be read
    Handshake,        // no secure connection could be agreed on
};

QString TlsRefusalMessage(TTlsRefusal refusal);
