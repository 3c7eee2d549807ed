#pragma once

#include <QString>
#include <string>

// Paths as text and as the platform layer takes them.

// The folder with a trailing "/". An empty folder stays empty: a folder not given is never
// taken for the root.
QString WithSlash(const QString& folder);

// The file system's bytes of a path given as text, as the platform layer takes it.
std::string LocalPath(const QString& path);

// A path from the platform layer as text.
QString FromLocalPath(const std::string& path);
