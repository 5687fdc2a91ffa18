// A tiny host built against an installed ftpman: it links the library, uses
// every public header, creates a manager and releases it.
#include <ftpman/ftpman.h>
#include <ftpman/message_window.h>
#include <ftpman/result_text.h>

#include <cstdio>

int main() {
    IFtpMan* manager = CreateFtpManDllClass();
    if (!manager) {
        std::puts("no manager");
        return 1;
    }
    ftpman::MessageWindow window;  // what a host would pump
    std::printf("created, last result %s\n",
                ftpman::DescribeResult(manager->GetLastResult()).name.c_str());
    manager->Release();
    std::puts("released");
    return window.Descriptor() >= 0 ? 0 : 1;
}
