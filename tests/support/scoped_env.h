// Sets or unsets one environment variable for a test and restores it after.
#ifndef FTPMAN_TESTS_SUPPORT_SCOPED_ENV_H
#define FTPMAN_TESTS_SUPPORT_SCOPED_ENV_H

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class ScopedEnv {
public:
    // A null `value` unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Apply(value);
    }
    ~ScopedEnv() { Apply(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Apply(const char* value) {
        if (value) {
            setenv(name_.c_str(), value, 1);
        } else {
            unsetenv(name_.c_str());
        }
        if (name_ == "TZ") tzset();  // the C library reads TZ only when told to
    }

    std::string name_;
    std::optional<std::string> old_;
};

#endif
