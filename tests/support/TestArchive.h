#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Archives made at test time with libarchive, so each case shows exactly what it holds.
namespace TestArchive {
struct TEntry {
    QString Path; // a path ending in "/" is a folder
    QByteArray Content;
    int Mode = 0; // permissions of a file; 0: 0644
};
QByteArray Zip(const std::vector<TEntry>& entries);
// Bytes that no compressor shrinks: a package of about that size.
QByteArray Noise(int size, unsigned seed);
} // namespace TestArchive
