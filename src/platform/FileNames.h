#pragma once

// The names the platform layer gives its own files, the same on every system.

#include <string>
#include <string_view>

// The temporary files of a whole-file save lie beside the file as "<fileName>.<pid>.<n>.tmp":
// the process id and a counter, so that concurrent savers never share one and the leftovers of
// a process that died can be told from the files of one that runs.
std::string TemporaryName(const std::string& fileName, unsigned long long pid,
                          unsigned long long counter);

// The process id in such a name (name and base without their folder), or 0 when name is not
// one.
unsigned long long TemporaryNameOwner(std::string_view name, std::string_view base);

// name as a file name: letters, digits, "_" and "-" kept, every other byte as "%XX".
std::string PlainFileName(const std::string& name);
