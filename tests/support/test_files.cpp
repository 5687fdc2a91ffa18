/*
 * Gives tests a private folder and simple ways to write, read, compare, date and list files in it.
 * TempDir owns the folder and removes it on destruction, even if a test has taken permissions away
 * inside it. The helpers take plain paths and share no state. Those that prepare files throw on
 * failure, while ReadFile and LastWriteSeconds report a missing file through their result.
 */
#include "support/test_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR that is not absolute is passed over, since paths built on it would depend on the
    // working directory.
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/ftpman-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
    chmod(path_.c_str(), 0755);  // reachable by the unprivileged user of some tests
}

TempDir::~TempDir() {
    // Errors are ignored because a destructor must not throw.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator enters a folder only when it is incremented, after this body has restored
        // the owner's rights to it. Symbolic links are skipped, as changing permissions through
        // one would alter its target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    // An empty or unreadable file inserts nothing, and the result is an empty string for both.
    buffer << in.rdbuf();
    return buffer.str();
}

::testing::AssertionResult Holds(const std::string& path, const std::string& content) {
    if (!fs::exists(path)) return ::testing::AssertionFailure() << path << " is missing";
    std::string found = ReadFile(path);
    if (found == content) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " holds " << found.size()
                                         << " other bytes, not the " << content.size() << " expected";
}

std::string PseudoRandomBytes(size_t size, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        std::uint64_t word = generator();
        // Each 64-bit word supplies eight bytes, lowest first, whatever the machine's byte order.
        // For size 10 the second word supplies only two.
        for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = char(word >> (8 * k));
    }
    return bytes;
}

void SetFileTime(const std::string& path, long long unixSeconds) {
    struct timespec times[2];
    times[0].tv_sec = unixSeconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    // A symbolic link gets the time itself, not its target.
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

long long LastWriteSeconds(const std::string& path) {
    struct stat status;
    // Unlike SetFileTime this follows symbolic links, so for a link it reports the target's time.
    return stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no fixed order, so sorting is what lets tests compare the list with
    // a literal one.
    std::sort(names.begin(), names.end());
    return names;
}
