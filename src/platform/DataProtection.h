#pragma once

#include <string>

// Protection of a stored secret (the account password) for the current user: authenticated
// encryption (libsodium secretbox) under a random key kept in a per-user key file of mode 0600.
// The key file is $QX_KEY_FILE when set and not empty, else
// ($XDG_CONFIG_HOME or ~/.config)/qxsupporttool/datakey; it is created on first protection.
// On Windows (win/DataProtection.cpp) the system protects it for the user (CryptProtectData):
// the value is Prefix + URL-safe Base64 of the system's blob, and there is no key file
// (KeyFilePath is empty).
namespace DataProtection {

// The printable form every protected value starts with; a stored value without it is plain.
inline constexpr const char* Prefix = "QXDP1:";

std::string KeyFilePath();

// Prefix + URL-safe Base64 (no padding) of nonce and ciphertext. Throws std::system_error
// when the key file cannot be created or read.
std::string ProtectText(const std::string& plain);

// False for anything that is not a value protected with this user's key: no prefix, bad
// Base64, too short, tampered, another key, or no key file. plain is set on success only.
bool UnprotectText(const std::string& stored, std::string& plain);

} // namespace DataProtection
