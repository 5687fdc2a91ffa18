// Local files for the tests: temporary folders, whole files written and read,
// last-write times and folder listings.
#ifndef FTPMAN_TESTS_SUPPORT_TEST_FILES_H
#define FTPMAN_TESTS_SUPPORT_TEST_FILES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A folder below the system's temporary folder, removed with what it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `content` to `path`, making the missing folders on the way.
void WriteFile(const std::string& path, const std::string& content);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Whether the file at `path` holds exactly `content`, without printing either
// when they are large.
::testing::AssertionResult Holds(const std::string& path, const std::string& content);

// `size` bytes that repeat nowhere within a file, the same for the same `seed`.
std::string PseudoRandomBytes(size_t size, unsigned seed);

// Sets the last-write (and access) time of `path` to `unixSeconds` UTC.
void SetFileTime(const std::string& path, long long unixSeconds);
// The last-write time in whole seconds since 1970 UTC; -1 when `path` is missing.
long long LastWriteSeconds(const std::string& path);

// Everything below `folder`, by relative path ("sub", "sub/a.jpg"), sorted;
// nothing when `folder` is missing.
std::vector<std::string> NamesIn(const std::string& folder);

#endif
