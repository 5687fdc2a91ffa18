// A small table-driven runner for the Windows test hosts: each case runs,
// prints one line, and the host ends with "N passed, M failed".
#ifndef FTPMAN_TESTS_WIN32_CASE_RUNNER_H
#define FTPMAN_TESTS_WIN32_CASE_RUNNER_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace wintest {

// What a case found wrong; empty when it passed.
class Failures {
public:
    void Add(const std::string& what) { lines_.push_back(what); }
    bool Empty() const { return lines_.empty(); }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

struct Case {
    const char* name;
    void (*run)(Failures& failures);
};

// Runs every case in order; the process's exit code.
inline int RunCases(const std::vector<Case>& cases) {
    int passed = 0, failed = 0;
    for (const Case& c : cases) {
        Failures failures;
        c.run(failures);
        std::printf("%s %s\n", failures.Empty() ? "ok  " : "FAIL", c.name);
        for (const std::string& line : failures.Lines()) std::printf("       %s\n", line.c_str());
        std::fflush(stdout);
        (failures.Empty() ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

template <typename T>
std::string Text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace wintest

// Records a failure, with where it happened and both values, when `actual`
// is not `expected`.
#define EXPECT_EQUAL(failures, actual, expected)                                             \
    do {                                                                                     \
        const auto& actual_ = (actual);                                                      \
        const auto& expected_ = (expected);                                                  \
        if (!(actual_ == expected_))                                                         \
            (failures).Add(std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " +     \
                           #actual " is " + wintest::Text(actual_) + ", expected " +          \
                           wintest::Text(expected_));                                        \
    } while (0)

// Records a failure, with where it happened, when `condition` is false.
#define EXPECT_HOLDS(failures, condition)                                                    \
    do {                                                                                     \
        if (!(condition))                                                                    \
            (failures).Add(std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " +     \
                           #condition " is false");                                          \
    } while (0)

#endif
