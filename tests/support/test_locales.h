// Locales built for a test into a folder of its own, with LOCPATH pointing
// there while the object lives. The system's locale archive is never touched.
#ifndef FTPMAN_TESTS_SUPPORT_TEST_LOCALES_H
#define FTPMAN_TESTS_SUPPORT_TEST_LOCALES_H

#include <memory>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/test_files.h"

class TestLocales {
public:
    // The locale whose short date names no year, month or day.
    static constexpr const char* kWeekday = "weekday";

    // Builds NAME.UTF-8 for each of `names`: a locale of the system's sources
    // ("de_DE") or kWeekday.
    explicit TestLocales(const std::vector<std::string>& names);

    // Whether NAME.UTF-8 was built.
    bool Built(const std::string& name) const;

private:
    TempDir folder_;
    ScopedEnv locpath_;
};

#endif
