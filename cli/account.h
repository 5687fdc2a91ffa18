// The password of a job's account, for the library to find: it reads the
// netrc file FTPMAN_NETRC names (else ~/.netrc). When that holds none, the
// password is asked for on the terminal and handed over in a netrc text in
// memory (a memfd named by FTPMAN_NETRC=/proc/self/fd/N): never on the
// command line, in the environment or on disk.
#ifndef FTPMAN_CLI_ACCOUNT_H
#define FTPMAN_CLI_ACCOUNT_H

#include <string>

#include "cli/arguments.h"

namespace cli {

class AccountPassword {
public:
    AccountPassword() = default;
    // Empties the netrc text in memory and closes it.
    ~AccountPassword();
    AccountPassword(const AccountPassword&) = delete;
    AccountPassword& operator=(const AccountPassword&) = delete;

    // For an account, makes sure the library can find a password, asking on
    // the terminal when no netrc file has one.
    // Without a terminal nothing is asked: the job then fails saying that no
    // password was found. The reason when the text cannot be handed over.
    std::string Prepare(const Arguments& arguments);

    // The netrc file the job is to read the password from: the one in
    // memory when the password was asked for; empty otherwise.
    const std::string& NetrcFile() const { return netrcFile_; }
    // Whether the netrc entry that gives the password says "cleartext yes".
    bool NetrcClearText() const { return clearText_; }

private:
    int memory_ = -1;
    bool clearText_ = false;
    std::string netrcFile_;
};

// Reads a line from the terminal with its echo off, after `prompt`; false
// without a terminal or at its end. Ctrl-C there ends the program as a
// SIGINT does, with the terminal put back first.
bool AskOnTerminal(const std::string& prompt, std::string* answer);

}  // namespace cli

#endif
