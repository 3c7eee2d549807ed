#include "platform/Registry.h"

#include "platform/Cp932Bytes.h"
#include "platform/IniFile.h"

#include <cstdlib>

namespace {

// Drops leading and trailing "\". A trailing 0x5C may be the second byte of a double-byte
// character, so the end is found by walking the text character by character.
std::string NormalKey(const std::string& keyPath) {
    std::size_t start = keyPath.find_first_not_of('\\'); // a first byte is never a trail byte
    if (start == std::string::npos)
        return {};
    std::size_t end = start; // one past the last character that is not a single-byte "\"
    for (std::size_t i = start; i < keyPath.size();) {
        std::size_t length = Cp932Bytes::CharLength(keyPath, i);
        if (length == 2 || keyPath[i] != '\\')
            end = i + length;
        i += length;
    }
    return keyPath.substr(start, end - start);
}

} // namespace

namespace Registry {

std::string StorePath() {
    const char* path = std::getenv("QX_REGISTRY");
    return path && *path ? path : "/etc/qxsupporttool/registry.ini";
}

bool KeyExists(const std::string& keyPath) {
    TIniFile store(StorePath());
    std::string key = NormalKey(keyPath);
    for (const std::string& section : store.ReadSections())
        if (IniFile::SameName(NormalKey(section), key))
            return true;
    return false;
}

bool ReadValue(const std::string& keyPath, const std::string& name, std::string& value) {
    value.clear();
    TIniFile store(StorePath());
    std::string key = NormalKey(keyPath);
    std::string entry = name.empty() ? "@" : name;
    for (const std::string& section : store.ReadSections()) {
        if (IniFile::SameName(NormalKey(section), key) && store.ValueExists(section, entry)) {
            value = store.ReadString(section, entry, {});
            return true;
        }
    }
    return false;
}

} // namespace Registry
