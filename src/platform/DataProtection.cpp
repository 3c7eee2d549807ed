/*
 * Turns short secrets into printable, encrypted strings and back, under one key that is read from
 * disk again for each call. ProtectText gets the key through LoadOrCreateKey, which makes the key
 * file on first use, while UnprotectText goes straight to ReadKey, so looking at a stored value
 * never creates a key. ReadKey hands back an errno value and leaves the decision to its caller;
 * CreateKey and LoadOrCreateKey throw.
 */
#include "platform/DataProtection.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Encoder and decoder must use the same variant: values already stored were written with it.
constexpr int Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// Wipes itself, so the key does not linger in freed memory.
struct TKey {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> Bytes;
    ~TKey() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool SodiumReady() {
    // The static runs sodium_init once, even when threads arrive together. It returns 1 when the
    // library was already initialised, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// 0 when the key was read, else an errno value (EINVAL for a file of the wrong size or kind).
// Opened without blocking: a pipe in the key file's place must not stop the program.
int ReadKey(const std::string& path, TKey& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    // Checked on the descriptor, not the path, so that the file judged is the file read.
    const int kind = ::fstat(fd, &st) != 0  ? errno
                     : S_ISDIR(st.st_mode)  ? EISDIR
                     : !S_ISREG(st.st_mode) ? EINVAL
                                            : 0;
    if (kind != 0) {
        ::close(fd);
        return kind;
    }
    // One byte more than a key, so that a file that is too long shows: with a 32-byte key, got
    // reaches 33 and the size check below refuses it without reading the rest.
    unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
    std::size_t got = 0;
    int error = 0;
    while (got < sizeof buffer) {
        ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (error == 0 && got != key.Bytes.size())
        error = EINVAL;
    if (error == 0)
        std::copy(buffer, buffer + got, key.Bytes.begin());
    // Reached on failure too, so a partly read key is wiped from the stack as well.
    sodium_memzero(buffer, sizeof buffer);
    return error;
}

// Creates the folders above path with mode 0700 where they are missing.
void MakeFolders(const std::string& path) {
    // Starts at 1 to pass over the root slash. "/a/b/datakey" makes "/a", then "/a/b"; the last
    // part is the file and is left alone.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), folder);
    }
}

// Writes a new random key beside path and links it into place, so that the key file appears
// complete or not at all, and a key another process made first is never overwritten.
void CreateKey(const std::string& path) {
    MakeFolders(path);
    TKey key;
    randombytes_buf(key.Bytes.data(), key.Bytes.size());
    // A leftover from an earlier process with the same id would make the O_EXCL open fail, so it
    // is unlinked first.
    std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), temp);
    ssize_t n = ::write(fd, key.Bytes.data(), key.Bytes.size());
    int error = 0;
    // A short write sets no errno, so it is reported as EIO.
    if (n != static_cast<ssize_t>(key.Bytes.size()))
        error = n < 0 ? errno : EIO;
    else if (::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // link, unlike rename, fails with EEXIST when path is taken. That counts as success here: the
    // key already there stays, and the caller reads it.
    if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        error = errno;
    ::unlink(temp.c_str());
    if (error != 0)
        throw std::system_error(error, std::generic_category(), path);
}

// The mutex covers threads of this process, which would share one temporary name because it holds
// only the process id. Competing processes are settled by the link in CreateKey.
void LoadOrCreateKey(TKey& key) {
    static std::mutex creating;
    std::lock_guard lock(creating);
    std::string path = DataProtection::KeyFilePath();
    int error = ReadKey(path, key);
    // Only a missing file leads to a new key. One that is unreadable or of the wrong size is an
    // error, since values protected earlier depend on it.
    if (error == ENOENT) {
        CreateKey(path);
        // Read back instead of taken from CreateKey, because another process's key may have been
        // linked first.
        error = ReadKey(path, key);
    }
    if (error != 0)
        throw std::system_error(error, std::generic_category(), path);
}

} // namespace

namespace DataProtection {

std::string KeyFilePath() {
    std::string path = Environment("QX_KEY_FILE");
    if (!path.empty())
        return path;
    std::string config = Environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one; otherwise the key's place would
    // depend on the working directory.
    if (config.empty() || config.front() != '/') {
        std::string home = Environment("HOME");
        if (home.empty()) {
            const passwd* user = ::getpwuid(::getuid());
            home = user && user->pw_dir ? user->pw_dir : "";
        }
        config = home + "/.config";
    }
    return config + "/qxsupporttool/datakey";
}

std::string ProtectText(const std::string& plain) {
    if (!SodiumReady())
        throw std::runtime_error("libsodium cannot be initialised");
    TKey key;
    LoadOrCreateKey(key);
    // Nonce, tag and ciphertext in one buffer. Ten bytes of text give 24 + 16 + 10 = 50 bytes,
    // which encode to 67 characters plus the NUL.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    unsigned char* nonce = box.data();
    // A nonce must not repeat under the same key, so each call draws a new one; the same text
    // therefore gives a different value each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.Bytes.data());
    std::string text(sodium_base64_encoded_len(box.size(), Variant), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), Variant);
    text.resize(text.size() - 1); // the terminating NUL
    return Prefix + text;
}

bool UnprotectText(const std::string& stored, std::string& plain) {
    const std::string prefix = Prefix;
    if (stored.compare(0, prefix.size(), prefix) != 0 || !SodiumReady())
        return false;
    const std::string text = stored.substr(prefix.size());
    // Nothing after the prefix holds no nonce and no tag, and an empty buffer has no address
    // for the decoder to write to.
    if (text.empty())
        return false;
    std::vector<unsigned char> box(text.size());
    std::size_t boxSize = 0;
    // With no ignore list and no end pointer, a character outside the alphabet anywhere makes the
    // decoding fail.
    if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &boxSize,
                          nullptr, Variant) != 0 ||
        boxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    TKey key;
    if (ReadKey(KeyFilePath(), key) != 0)
        return false;
    const unsigned char* nonce = box.data();
    const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
    // Counts the tag as well as the text. The minimum checked above keeps this and the next
    // subtraction from wrapping: a box of 50 bytes gives 26 here and 10 for opened.
    std::size_t cipherSize = boxSize - crypto_secretbox_NONCEBYTES;
    std::string opened(cipherSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()), cipher,
                                   cipherSize, nonce, key.Bytes.data()) != 0)
        return false;
    plain = std::move(opened);
    return true;
}

} // namespace DataProtection
