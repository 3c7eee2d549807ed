/*
 * Turns libarchive's last error into text and switches the calling thread's locale for an object's
 * lifetime.
 */
#include "update/LibArchive.h"

#include <stdexcept>
#include <string>

namespace Archiver {

QString Message(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown failure");
}

ThreadLocale::ThreadLocale(const char* name) : locale_(newlocale(LC_CTYPE_MASK, name, locale_t{})) {
    if (locale_ == locale_t{})
        throw std::runtime_error(std::string("the locale ") + name + " is not available");
    previous_ = uselocale(locale_);
}

ThreadLocale::~ThreadLocale() {
    // The earlier locale goes back first, since one still in use must not be freed.
    uselocale(previous_);
    freelocale(locale_);
}

} // namespace Archiver
