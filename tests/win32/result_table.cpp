// Prints the rows the SDK's README must hold in its table of result codes,
// from the table the library's own headers give a compiler: 0 and 1 first,
// then the errors from -2 down. sdk_test.sh compares them with the README
// in the archive, whose table the build makes from the same header.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ftpman/result_text.h"

int main() {
    std::vector<ftpman::ResultText> rows(std::begin(ftpman::kResultTexts),
                                         std::end(ftpman::kResultTexts));
    auto order = [](ResultCode code) { return code >= 0 ? code : 1000 - code; };
    std::sort(rows.begin(), rows.end(),
              [&](const ftpman::ResultText& a, const ftpman::ResultText& b) {
                  return order(a.code) < order(b.code);
              });
    for (const ftpman::ResultText& row : rows)
        std::printf("| %d | `%s` | %s |\n", int(row.code), row.name, row.explanation);
    return 0;
}
