#pragma once

#include <QString>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <memory>

// Owning handles of libarchive and the thread locale its name conversion reads.
namespace Archiver {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ReadArchive = std::unique_ptr<archive, ReadFree>;
using WriteArchive = std::unique_ptr<archive, WriteFree>;
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

// libarchive's last error message of a.
QString Message(archive* a);

// libarchive converts entry names between an archive's character set and the locale of the
// calling thread, and sets the ZIP UTF-8 flag by it. The program may run under any locale
// (even "C"), so each archive operation sets the one it needs, for its own thread only.
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name);
    ~ThreadLocale();
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = locale_t{};
};

} // namespace Archiver
