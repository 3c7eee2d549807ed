/*
 * Builds zip archives in memory with libarchive and makes repeatable filler bytes for their
 * entries. The writer hands each finished block to a callback that appends it to a QByteArray, so
 * no file is touched.
 */
#include "support/TestArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <random>

namespace TestArchive {

QByteArray Zip(const std::vector<TEntry>& entries) {
    QByteArray out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Stored entries keep their bytes as given, so the archive's size follows the content's.
    archive_write_set_options(a, "zip:compression=store");
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* target, const void* data, size_t size) -> la_ssize_t {
            // Returning the full size tells libarchive that the whole block was taken.
            static_cast<QByteArray*>(target)->append(static_cast<const char*>(data),
                                                     static_cast<qsizetype>(size));
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const TEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        const QByteArray path = e.Path.toUtf8();
        archive_entry_set_pathname(entry, path.constData());
        // "data/" becomes a folder entry with 0755 and size 0; its Content and Mode are ignored.
        const bool folder = e.Path.endsWith(u'/');
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : (e.Mode ? e.Mode : 0644));
        archive_entry_set_size(entry, folder ? 0 : e.Content.size());
        archive_write_header(a, entry);
        if (!folder)
            archive_write_data(a, e.Content.constData(), static_cast<size_t>(e.Content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, so the bytes are complete only after this.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

QByteArray Noise(int size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

} // namespace TestArchive
