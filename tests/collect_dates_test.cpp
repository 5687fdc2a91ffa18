// The extension list, the user's date order and the date folders.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "collect/date_folders.h"
#include "collect/selection.h"
#include "platform/locale.h"
#include "platform/posix/date_format.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/local_date.h"
#include "support/scoped_env.h"
#include "support/test_locales.h"

namespace {

using platform::Utf8FromWide;
using platform::WideFromUtf8;

// Covers the steps that decide which files are collected and what their date folders are called. A
// type mask becomes extensions; a locale's strftime format becomes a picture of y, M and d
// letters, which is reduced to a folder pattern and then filled in from a local date. Locale and
// time zone come from the process environment, so the tests that depend on them set the variables
// before calling the code.
std::string Text(const WString& text) { return Utf8FromWide(text); }

// Bits 6 and 7 have no extension, so 0x0C0 gives an empty list and the ten bits of 0x3FF give only
// eight names. Bits above 9 add nothing. In 0x220, bit 5 gives TIFF and bit 9 gives XPS, the lower
// bit first.
TEST(CollectExtensionList, KnownBitsInBitOrder) {
    struct Case {
        std::uint32_t mask;
        std::vector<std::string> extensions;
    } cases[] = {
        {0x3FF, {"BMP", "PNG", "JPG", "JPEG", "TIF", "TIFF", "PDF", "XPS"}},
        {0xFFFFFFFF, {"BMP", "PNG", "JPG", "JPEG", "TIF", "TIFF", "PDF", "XPS"}},
        {0x0C0, {}},
        {0x004, {"JPG"}},
        {0x220, {"TIFF", "XPS"}},
    };
    for (const Case& c : cases) {
        ExtensionList list;
        BuildExtensionList(c.mask, list);
        std::vector<std::string> texts;
        for (const WString& extension : list) texts.push_back(Text(extension));
        EXPECT_EQ(texts, c.extensions) << std::hex << c.mask;
    }
    // Extensions are added behind what the list already holds, so a caller that reuses a list must
    // empty it first.
    ExtensionList list = {WS("KEPT")};
    BuildExtensionList(FileTypePdf, list);
    EXPECT_EQ(list, (ExtensionList{WS("KEPT"), WS("PDF")}));
}

// Flags, widths and the E and O modifiers are dropped, so %_4Y reads as %Y. Literal y, M and d
// vanish, because they would later be taken for picture letters: the word "day" shrinks to "a". A
// lone % at the end vanishes too, while %% stays as one %.
TEST(CollectDateFormat, ConversionsBecomePictures) {
    struct Case {
        const char* format;
        const char* picture;
    } cases[] = {
        {"%m/%d/%Y", "MM/dd/yyyy"},
        {"%d.%m.%Y", "dd.MM.yyyy"},
        {"%Y-%m-%d", "yyyy-MM-dd"},
        {"%D", "MM/dd/yy"},
        {"%F", "yyyy-MM-dd"},
        {"%e %b %G", "d MMM yyyy"},
        {"%h %B %g %C", "MMM MMM yy yy"},
        {"%Ey/%Om/%Od", "yy/MM/dd"},
        {"%-d.%-m.%_4Y", "dd.MM.yyyy"},
        {"%x", ""},
        {"100%% %d", "100% dd"},
        {"%A, day %j at %H:%M", ", a  at :"},  // literal y, M, d never decide
        {"dd %m", " MM"},
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "yyyy\xE5\xB9\xB4MM\xE6\x9C\x88" "dd\xE6\x97\xA5"},
        {"%d%", "dd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(platform::PictureFromDateFormat(WideFromUtf8(c.format))), c.picture)
            << c.format;
    }
}

TEST(CollectFormatDate, ZeroPaddedDigits) {
    // The weekday stays zero even where that is wrong for the date, so the formatted text must not
    // depend on it.
    auto date = [](int year, int month, int day) {
        SYSTEMTIME time{};
        time.wYear = WORD(year);
        time.wMonth = WORD(month);
        time.wDay = WORD(day);
        return time;
    };
    // Doubled letters pad to two digits and single ones do not: 3 May 2011 is 03052011 as ddMMyyyy
    // but 3/5/11 as d/M/yy. The refused dates include 29 February in 1900, which was no leap year
    // although 2000 was, and the last day before 1601.
    struct Case {
        SYSTEMTIME date;
        const char* picture;
        const char* text;  // null: not a date
    } cases[] = {
        {date(2011, 5, 23), "yyyyMMdd", "20110523"},
        {date(2011, 5, 23), "MMddyyyy", "05232011"},
        {date(2011, 5, 3), "ddMMyyyy", "03052011"},
        {date(2011, 5, 3), "yyyyMM", "201105"},
        {date(2011, 5, 3), "MMyyyy", "052011"},
        {date(2011, 5, 3), "d/M/yy", "3/5/11"},
        {date(2011, 12, 31), "d.M.yyyy x", "31.12.2011 x"},
        {date(2005, 1, 9), "yy-MM-dd", "05-01-09"},
        {date(1601, 1, 1), "yyyyMMdd", "16010101"},
        {date(2012, 2, 29), "yyyyMMdd", "20120229"},
        {date(2000, 2, 29), "yyyyMMdd", "20000229"},
        {date(2011, 2, 29), "yyyyMMdd", nullptr},
        {date(1900, 2, 29), "yyyyMMdd", nullptr},
        {date(2011, 4, 31), "yyyyMMdd", nullptr},
        {date(2011, 0, 1), "yyyyMMdd", nullptr},
        {date(2011, 13, 1), "yyyyMMdd", nullptr},
        {date(2011, 5, 0), "yyyyMMdd", nullptr},
        {date(1600, 12, 31), "yyyyMMdd", nullptr},
    };
    for (const Case& c : cases) {
        // A refused date must also clear the old text, so that no earlier folder name is left
        // behind.
        WString text = WS("stale");
        const bool formatted = platform::FormatDate(c.date, WideFromUtf8(c.picture), &text);
        EXPECT_EQ(formatted, c.text != nullptr) << c.picture << " " << c.date.wYear;
        EXPECT_EQ(Text(text), c.text ? c.text : "") << c.picture << " " << c.date.wYear;
    }
}

// Real locales, and one whose date names no year, month or day.
class CollectLocale : public testing::Test {
protected:
    static void SetUpTestSuite() {
        locales_ = std::make_unique<TestLocales>(std::vector<std::string>{
            "en_US", "de_DE", "en_GB", "sv_SE", TestLocales::kWeekday});
    }
    static void TearDownTestSuite() { locales_.reset(); }

    // A fatal failure here keeps the test body from running, so a missing locale is reported as
    // such and not as a wrong picture.
    void SetUp() override {
        for (const char* name : {"en_US", "de_DE", "en_GB", "sv_SE", TestLocales::kWeekday}) {
            ASSERT_TRUE(locales_->Built(name)) << "localedef did not build " << name;
        }
    }

    static std::unique_ptr<TestLocales> locales_;
};

std::unique_ptr<TestLocales> CollectLocale::locales_;

TEST_F(CollectLocale, PicturesFollowTheUsersDateOrder) {
    struct Case {
        const char *all, *time, *lang;
        const char* shortDate;
        // A folder pattern keeps the order of the short date but drops the separators and widens
        // the year: dd/MM/yy gives ddMMyyyy. The month pattern leaves out the day as well, giving
        // MMyyyy.
        const char *dayPicture, *monthPicture;
    } cases[] = {
        {"en_US.UTF-8", nullptr, nullptr, "MM/dd/yyyy", "MMddyyyy", "MMyyyy"},
        {"de_DE.UTF-8", nullptr, nullptr, "dd.MM.yyyy", "ddMMyyyy", "MMyyyy"},
        {"en_GB.UTF-8", nullptr, nullptr, "dd/MM/yy", "ddMMyyyy", "MMyyyy"},
        {"sv_SE.UTF-8", nullptr, nullptr, "yyyy-MM-dd", "yyyyMMdd", "yyyyMM"},
        // LC_ALL before LC_TIME before LANG.
        {"sv_SE.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "yyyy-MM-dd", "yyyyMMdd", "yyyyMM"},
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "dd.MM.yyyy", "ddMMyyyy", "MMyyyy"},
        {nullptr, nullptr, "en_GB.UTF-8", "dd/MM/yy", "ddMMyyyy", "MMyyyy"},
        // A locale that cannot be loaded falls back to "C": %m/%d/%y.
        {"xx_XX.UTF-8", nullptr, nullptr, "MM/dd/yy", "MMddyyyy", "MMyyyy"},
        {nullptr, nullptr, nullptr, "MM/dd/yy", "MMddyyyy", "MMyyyy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.time ? c.time : "-") + " " +
                     (c.lang ? c.lang : "-"));
        ScopedEnv all("LC_ALL", c.all), time("LC_TIME", c.time), lang("LANG", c.lang);
        WString format;
        EXPECT_TRUE(platform::GetShortDateFormat(&format));
        EXPECT_EQ(Text(format), c.shortDate);

        WString picture = WS("stale");
        EXPECT_TRUE(GetDateFolderPattern(picture, true));
        EXPECT_EQ(Text(picture), c.dayPicture);
        EXPECT_TRUE(GetDateFolderPattern(picture, false));
        EXPECT_EQ(Text(picture), c.monthPicture);
    }
}

TEST_F(CollectLocale, ADateWithoutYearMonthOrDayGivesNoPicture) {
    ScopedEnv all("LC_ALL", "weekday.UTF-8");
    WString picture = WS("stale");
    EXPECT_FALSE(GetDateFolderPattern(picture, true));
    EXPECT_TRUE(picture.empty());
}

TEST(CollectDateFolders, AFilesFolderIsItsLocalDate) {
    // TZ offsets count westward, so JST-9 is nine hours ahead of UTC and EST5 five behind. This
    // moment is 08:30 on the 24th in the first and 18:30 on the 23rd in the second. For EST5, two
    // and a half hours more is 21:00, still the 23rd; five and a half is exactly midnight, already
    // the 24th.
    const long long may23At2330Utc = 1306193400;  // 2011-05-23 23:30 UTC
    struct Case {
        const char* zone;
        FILETIME lastWrite;
        const char* picture;
        const char* folder;
    } cases[] = {
        {"JST-9", FileTimeFromUnix(may23At2330Utc), "yyyyMMdd", "20110524"},
        {"EST5", FileTimeFromUnix(may23At2330Utc), "yyyyMMdd", "20110523"},
        {"UTC0", FileTimeFromUnix(may23At2330Utc), "yyyyMMdd", "20110523"},
        {"EST5", FileTimeFromUnix(may23At2330Utc + 2 * 3600 + 1800), "yyyyMMdd", "20110523"},
        {"EST5", FileTimeFromUnix(may23At2330Utc + 5 * 3600 + 1800), "yyyyMMdd", "20110524"},
        {"JST-9", FileTimeFromUnix(1306872000), "MMyyyy", "062011"},      // 31 May 20:00 UTC
        {"EST5", FileTimeFromUnix(1293850800), "ddMMyyyy", "31122010"},   // 1 Jan 03:00 UTC
        {"UTC0", U64ToFileTime(0), "yyyyMMdd", "16010101"},
        {"EST5", U64ToFileTime(0), "yyyyMMdd", ""},  // before the first representable time
        {"UTC0", U64ToFileTime(~0ull), "yyyyMMdd", ""},
    };
    for (const Case& c : cases) {
        ScopedEnv zone("TZ", c.zone);
        // Time zero is the start of 1601 in UTC; five hours west of that it is still 1600, which
        // gives an empty folder name.
        EXPECT_EQ(Text(FormatFileDateFolder(WideFromUtf8(c.picture), c.lastWrite)), c.folder)
            << c.zone << " " << FileTimeToU64(c.lastWrite);
    }
}

TEST(CollectDateFolders, TodayIsTheLocalDate) {
    // Fourteen hours apart: on most of the day the two zones name different dates.
    for (const char* zone : {"JST-9", "EST5"}) {
        ScopedEnv tz("TZ", zone);
        std::string before, today, after;
        // Midnight may pass between the calls, so the reading is repeated until the dates before
        // and after agree.
        do {
            before = LocalDateNow("%Y%m%d");
            today = Text(FormatTodayFolder(WS("yyyyMMdd")));
            after = LocalDateNow("%Y%m%d");
        } while (before != after);
        EXPECT_EQ(today, before) << zone;
    }
    EXPECT_EQ(Text(FormatTodayFolder(WS("yyyyMMdd"))).size(), 8u);
}

}  // namespace
