// The table of result names and explanations that hosts show to people.
#include <gtest/gtest.h>

#include <set>

#include "ftpman/result_text.h"

namespace {

struct Named {
    ResultCode code;
    const char* name;
};

// Every code of ftpman.h, spelled by its identifier.
#define NAMED(code) Named{code, #code}
// This list is kept by hand beside kResultTexts, so a new code has to be added to both; a code
// added to one alone fails the size check below.
constexpr Named kEveryCode[] = {
    NAMED(ResultOk),                  NAMED(ResultCancelled),
    NAMED(ResultOutOfMemory),         NAMED(ResultInvalidArgument),
    NAMED(ResultDestinationNotWritable), NAMED(ResultTreeTooDeep),
    NAMED(ResultNoDateFolder),        NAMED(ResultNoFileDateFolder),
    NAMED(ResultShellOpenFailed),     NAMED(ResultDestinationUnavailable),
    NAMED(ResultBusy),                NAMED(ResultThreadStartFailed),
    NAMED(ResultFileTimeFailed),      NAMED(ResultDownloadFailed),
    NAMED(ResultInternetOpenFailed),  NAMED(ResultConnectThreadFailed),
    NAMED(ResultConnectNoObject),     NAMED(ResultConnectTimeout),
    NAMED(ResultConnectExitUnknown),  NAMED(ResultConnectFailed),
    NAMED(ResultListingTooLarge),     NAMED(ResultTooManyEntries),
    NAMED(ResultNamesTooLarge),
    NAMED(ResultNotAskedFor),         NAMED(ResultPlaceFailed),
};
#undef NAMED

TEST(ResultText, EveryCodeHasItsOwnNameAndASentence) {
    // Equal sizes, no code twice and each code here described under its own name together tie the
    // two tables to the same set of codes.
    EXPECT_EQ(std::size(ftpman::kResultTexts), std::size(kEveryCode));
    std::set<ResultCode> seen;
    for (const ftpman::ResultText& entry : ftpman::kResultTexts) {
        EXPECT_TRUE(seen.insert(entry.code).second) << "twice: " << entry.code;
        // Listing errors are described by their number range, so a table entry inside that range
        // would give one code two meanings.
        EXPECT_FALSE(ftpman::IsListingError(entry.code)) << entry.code;
        std::string explanation = entry.explanation;
        // This has to be an ASSERT: back() on an empty string is undefined, so the test must stop
        // before reaching it.
        ASSERT_FALSE(explanation.empty()) << entry.name;
        EXPECT_EQ(explanation.back(), '.') << entry.name;
    }
    for (const Named& named : kEveryCode) {
        ftpman::ResultDescription description = ftpman::DescribeResult(named.code);
        EXPECT_EQ(description.name, named.name) << named.code;
    }
}

TEST(ResultText, ListingErrorsGiveTheInternetErrorNumber) {
    struct Case {
        ResultCode code;
        const char* explanation;
    };
    // The number shown is 11900 minus the code: -102 gives 12002 and -274 gives 12174. The first
    // and last rows are the two ends of the range and carry the number alone, while the rows
    // between add a reason in words.
    const Case cases[] = {
        {-100, "Listing the remote folders failed with internet client error 12000."},
        {-102, "Listing the remote folders failed with internet client error 12002: "
               "the server did not answer in time."},
        {-103, "Listing the remote folders failed with internet client error 12003: "
               "the server refused the request."},
        {-129, "Listing the remote folders failed with internet client error 12029: "
               "no connection could be made to the server."},
        {-131, "Listing the remote folders failed with internet client error 12031: "
               "the server dropped the connection."},
        {-274, "Listing the remote folders failed with internet client error 12174."},
    };
    for (const Case& c : cases) {
        ftpman::ResultDescription description = ftpman::DescribeResult(c.code);
        EXPECT_EQ(description.name, "ResultListingError") << c.code;
        EXPECT_EQ(description.explanation, c.explanation);
    }
}

TEST(ResultText, CodesTheLibraryNeverGivesAreUnknown) {
    // -99 and -275 lie one step outside the listing range at either end. Naming the element type
    // converts each value to ResultCode; a bare braced list would need them all to have one type
    // already.
    for (ResultCode code : std::initializer_list<ResultCode>{2, -1, -3, -37, -99, -275, InternetResultBase}) {
        EXPECT_FALSE(ftpman::IsListingError(code)) << code;
        // A code outside both the table and the range still yields a description, under a name
        // that no row of kEveryCode uses.
        EXPECT_EQ(ftpman::DescribeResult(code).name, "ResultUnknown") << code;
    }
}

}  // namespace
