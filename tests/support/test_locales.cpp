#include "support/test_locales.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

// Only LC_TIME: localedef warns about the other categories (and exits 1)
// but still writes the locale.
constexpr char kWeekdaySource[] = R"src(comment_char %
escape_char /
LC_TIME
abday "Sun";"Mon";"Tue";"Wed";"Thu";"Fri";"Sat"
day "Sunday";"Monday";"Tuesday";"Wednesday";"Thursday";"Friday";"Saturday"
abmon "Jan";"Feb";"Mar";"Apr";"May";"Jun";"Jul";"Aug";"Sep";"Oct";"Nov";"Dec"
mon "January";"February";"March";"April";"May";"June";"July";"August";"September";"October";"November";"December"
d_t_fmt "%a %H:%M"
d_fmt "%A (day %j)"
t_fmt "%H:%M"
am_pm "AM";"PM"
t_fmt_ampm "%I:%M %p"
END LC_TIME
)src";

}  // namespace

TestLocales::TestLocales(const std::vector<std::string>& names)
    : locpath_("LOCPATH", folder_.path().c_str()) {
    // Output paths with a slash make localedef write a folder instead of
    // adding to the system's archive. The builds run side by side.
    std::string command = "d='" + folder_.path() + "'; ";
    for (const std::string& name : names) {
        std::string source = "'" + name + "'";
        if (name == kWeekday) {
            std::ofstream(folder_ / "weekday.src") << kWeekdaySource;
            source = "\"$d/weekday.src\" -c";
        }
        command += "localedef -i " + source + " -f UTF-8 \"$d/" + name +
                   ".UTF-8\" >/dev/null 2>&1 & ";
    }
    command += "wait";
    std::system(command.c_str());
}

bool TestLocales::Built(const std::string& name) const {
    struct stat status;
    return stat((folder_ / (name + ".UTF-8/LC_TIME")).c_str(), &status) == 0;
}

// glibc's newlocale never frees its own copy of LOCPATH (an argz list), so
// each locale lookup leaks it while LOCPATH is set. Only those two lists are
// left out of the leak report: a locale object that is never freed still shows.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\nleak:__argz_create_sep\n";
}
