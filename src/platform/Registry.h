#pragma once

#include <string>

// The read-only registry store that stands in for HKEY_LOCAL_MACHINE: an INI file whose
// sections are key paths and whose entries are the keys' text values ("@" names the default
// value). Key paths compare without regard to ASCII case, and leading and trailing "\" do not
// matter: "\SOFTWARE\Maker\Product\" and "software\maker\product" are the same key. Key paths,
// names and values are code page 932 bytes. Every call reads the store afresh.
// On Windows (win/Registry.cpp) it is HKEY_LOCAL_MACHINE itself, read in its 32-bit view
// (KEY_WOW64_32KEY), where the maker's 32-bit products keep their keys; REG_SZ and
// REG_EXPAND_SZ values (unexpanded) are text values, others do not count.
namespace Registry {

// $QX_REGISTRY when set and not empty, else /etc/qxsupporttool/registry.ini.
std::string StorePath();

// True when the key can be opened: its section exists in the store.
bool KeyExists(const std::string& keyPath);

// Reads a text value of a key; the empty name reads the default value. False, with value
// emptied, when the key or the value does not exist.
bool ReadValue(const std::string& keyPath, const std::string& name, std::string& value);

} // namespace Registry
