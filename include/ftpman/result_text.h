// The name and a plain sentence for every result code, for hosts that show
// them to a person.
#ifndef FTPMAN_RESULT_TEXT_H
#define FTPMAN_RESULT_TEXT_H

#include <string>

#include "ftpman/ftpman.h"

namespace ftpman {

// Each entry ties a code to two string literals, so the pointers stay valid for the whole run and
// nobody frees them. DescribeResult copies both into strings of its own before handing them out.
struct ResultText {
    ResultCode code;
    // Spelled exactly as the enumerator, so that a person can search for the shown name. Nothing
    // ties the two together at compile time: renaming a code means editing this text too.
    const char* name;
    const char* explanation;
};

// Holds the fixed codes only; the computed listing errors have no entry and are described from
// their number. The order is free, since lookup compares codes and not positions. A new code needs
// an entry here, or DescribeResult answers ResultUnknown for it.
inline constexpr ResultText kResultTexts[] = {
    {ResultOk, "ResultOk", "The operation succeeded."},
    {ResultCancelled, "ResultCancelled", "The job was cancelled before it finished."},
    {ResultOutOfMemory, "ResultOutOfMemory", "Memory ran out."},
    {ResultInvalidArgument, "ResultInvalidArgument",
     "A required argument was missing, an option was out of range, or the host text "
     "contained a double quote."},
    {ResultNotAskedFor, "ResultNotAskedFor",
     "The job was started without OptionKeepTally, so no tally of its files was kept."},
    {ResultDestinationNotWritable, "ResultDestinationNotWritable",
     "The destination folder could not be created, or no file could be created in it."},
    {ResultTreeTooDeep, "ResultTreeTooDeep", "The remote tree is deeper than 32 levels."},
    {ResultListingTooLarge, "ResultListingTooLarge",
     "A remote folder lists more than 1,000,000 entries, the most one listing may hold."},
    {ResultTooManyEntries, "ResultTooManyEntries",
     "The remote site lists more than 10,000,000 entries, the most one job may list."},
    {ResultNamesTooLarge, "ResultNamesTooLarge",
     "The names of the files to fetch and the folders to walk pass 256 MiB, the most one job "
     "may keep."},
    {ResultNoDateFolder, "ResultNoDateFolder",
     "No date format could be chosen for folder names, or today's date gave no folder name."},
    {ResultNoFileDateFolder, "ResultNoFileDateFolder",
     "A file's last-write date gave no folder name."},
    {ResultShellOpenFailed, "ResultShellOpenFailed",
     "The system's file browser could not be started."},
    {ResultDestinationUnavailable, "ResultDestinationUnavailable",
     "The volume of the destination folder does not answer."},
    {ResultBusy, "ResultBusy", "A job is already running on this manager."},
    {ResultThreadStartFailed, "ResultThreadStartFailed",
     "The job's thread could not be started."},
    {ResultFileTimeFailed, "ResultFileTimeFailed",
     "A downloaded file could not be opened, or its time could not be set."},
    {ResultDownloadFailed, "ResultDownloadFailed",
     "A file could not be fetched: there was no connection, or the download failed."},
    {ResultPlaceFailed, "ResultPlaceFailed",
     "A fetched file could not be put at its local path."},
    {ResultInternetOpenFailed, "ResultInternetOpenFailed",
     "The internet client could not be opened."},
    {ResultConnectThreadFailed, "ResultConnectThreadFailed",
     "The thread that connects could not be started."},
    {ResultConnectNoObject, "ResultConnectNoObject",
     "A connect was started without a file system object."},
    {ResultConnectTimeout, "ResultConnectTimeout",
     "The server did not accept the connection and the login within 10 seconds."},
    {ResultConnectExitUnknown, "ResultConnectExitUnknown",
     "The outcome of the connect could not be read."},
    {ResultConnectFailed, "ResultConnectFailed",
     "No connection was made: the host is unknown, refused the connection or the login, or "
     "the connection could not be secured."},
};

// The error numbers that a connect, a listing or a fetch meets most often:
// the internet client's own, and the system's for the local file.
struct InternetErrorText {
    int number;
    // A clause, not a sentence: it starts in lower case and has no full stop, because
    // DescribeResult puts it after a colon and adds the stop itself.
    const char* reason;
};

// Keyed by the positive error number, not by a result code. DescribeResult looks up only numbers
// from 12000 to 12174, the ones its band covers; the entries outside that range answer callers
// that hold a raw error number and call FindInternetErrorReason themselves.
inline constexpr InternetErrorText kInternetErrorTexts[] = {
    {3, "a folder on the way is missing"},
    {5, "access was denied"},
    {29, "the file could not be written"},
    {87, "the name cannot be sent to the server"},
    {112, "the disk is full"},
    {12002, "the server did not answer in time"},
    {12003, "the server refused the request"},
    {12005, "the host text is not valid"},
    {12007, "the host name could not be resolved"},
    {12014, "the server refused the login"},
    {12017, "the operation was cancelled"},
    {12029, "no connection could be made to the server"},
    {12031, "the server dropped the connection"},
    {12037, "the server's certificate has expired or is not valid yet"},
    {12038, "the server's certificate is for another name"},
    {12045, "the server's certificate is not trusted"},
    {12152, "the server's reply could not be understood"},
    {12157, "the TLS connection failed"},
    // The POSIX client's own, for accounts and TLS.
    {12301, "the server refused TLS"},
    {12302, "no password was found for the account"},
    {12303, "an account's password is never sent without TLS"},
    {12304, "the TLS setting is not valid"},
};

// The band of listing errors: InternetResultBase minus the error number.
inline constexpr ResultCode kListingErrorFirst = InternetResultBase - 12000;  // -100
// The end furthest from zero, and still part of the band. Together with the first end it admits
// the error numbers 12000 to 12174.
inline constexpr ResultCode kListingErrorLast = InternetResultBase - 12174;   // -274

// The codes are negative and fall as the error number rises, so the first end is the upper limit
// and the last end the lower one. For example -102 is inside, while -99 and -275 are not. The test
// covers the whole range, whether or not the reason table knows the number.
constexpr bool IsListingError(ResultCode code) {
    return code <= kListingErrorFirst && code >= kListingErrorLast;
}

// The internet client's error number behind a listing error.
constexpr int InternetErrorOf(ResultCode code) { return InternetResultBase - code; }

// The entry of the fixed table for `code`; null for the computed band and
// for codes the library never produces.
constexpr const ResultText* FindResultText(ResultCode code) {
    // A plain scan in which the first match wins, so a second entry for the same code would never
    // be seen. It can run at compile time, and the pointer it returns refers to the static table.
    for (const ResultText& entry : kResultTexts)
        if (entry.code == code) return &entry;
    return nullptr;
}

// Takes the number that InternetErrorOf gives back, not the result code: error 12002 arrives as
// the code -102, and 11900 + 102 restores it.
constexpr const char* FindInternetErrorReason(int number) {
    for (const InternetErrorText& entry : kInternetErrorTexts)
        if (entry.number == number) return entry.reason;
    // An unlisted number is an ordinary case, so callers must test for null before they use the
    // text.
    return nullptr;
}

// Owns its text, unlike the table entries, because the sentence for a listing error is put
// together at run time.
struct ResultDescription {
    std::string name;
    std::string explanation;
};

// Tries the fixed table first, then the listing band, then falls back to a general sentence, so
// both fields are filled for every code. The strings may allocate, so std::bad_alloc can come out
// of it.
inline ResultDescription DescribeResult(ResultCode code) {
    if (const ResultText* entry = FindResultText(code)) return {entry->name, entry->explanation};
    if (IsListingError(code)) {
        int number = InternetErrorOf(code);
        const char* reason = FindInternetErrorReason(number);
        // The code -102 gives "Listing the remote folders failed with internet client error 12002:
        // the server did not answer in time." For a number without a reason, such as 12001, the
        // colon is left out too and the sentence ends after the number.
        return {"ResultListingError",
                "Listing the remote folders failed with internet client error " +
                    std::to_string(number) + (reason ? std::string(": ") + reason : "") + "."};
    }
    return {"ResultUnknown", "The library gave a code this program does not know."};
}

}  // namespace ftpman

#endif
