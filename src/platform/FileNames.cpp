/*
 * Builds and parses temporary file names, and escapes arbitrary names into file names.
 * TemporaryNameOwner must accept what TemporaryName builds, so a change to the pattern has to
 * touch both.
 */
#include "platform/FileNames.h"

#include <charconv>

std::string TemporaryName(const std::string& fileName, unsigned long long pid,
                          unsigned long long counter) {
    return fileName + "." + std::to_string(pid) + "." + std::to_string(counter) + ".tmp";
}

unsigned long long TemporaryNameOwner(std::string_view name, std::string_view base) {
    const std::string_view suffix = ".tmp";
    // The length check comes first: it makes the index into name valid and leaves at least one
    // character for middle.
    if (name.size() <= base.size() + 1 + suffix.size() || !name.starts_with(base) ||
        name[base.size()] != '.' || !name.ends_with(suffix))
        return 0;
    const std::string_view middle =
        name.substr(base.size() + 1, name.size() - base.size() - 1 - suffix.size());
    const std::size_t dot = middle.find('.');
    // Refusing a leading zero also rules out process id 0, so a result of 0 can only mean no
    // match.
    if (dot == std::string_view::npos || dot == 0 || middle.front() == '0')
        return 0;
    unsigned long long pid = 0;
    unsigned long long counter = 0;
    const char* pidEnd = middle.data() + dot;
    const char* end = middle.data() + middle.size();
    const auto [p1, e1] = std::from_chars(middle.data(), pidEnd, pid);
    const auto [p2, e2] = std::from_chars(pidEnd + 1, end, counter);
    // Both numbers must be used up to their last character: "12.3" gives 12, but "12.3.4" stops at
    // the second dot and is refused.
    if (e1 != std::errc() || p1 != pidEnd || e2 != std::errc() || p2 != end || pidEnd + 1 == end)
        return 0;
    return pid;
}

std::string PlainFileName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string file;
    for (unsigned char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            // "%" is escaped too, so different names stay different: "a.b" becomes "a%2Eb".
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 0x0F];
        }
    }
    return file;
}
