// quorvel-qr: writes a text as a QR Code symbol image.
#include <cstdio>
#include <string>

#include "options.h"
#include "write_bmp.h"

int main(int argc, char** argv) {
    using quorvel::tool::Options;
    Options options;
    std::string error;
    if (!quorvel::tool::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "quorvel-qr: %s (see quorvel-qr --help)\n", error.c_str());
        return quorvel::tool::ExitUsage;
    }
    switch (options.action) {
        case Options::Action::Help:
            std::fputs(quorvel::tool::UsageText().c_str(), stdout);
            return 0;
        case Options::Action::Version:
            std::puts("quorvel-qr " QUORVEL_VERSION);
            return 0;
        case Options::Action::Write:
            break;
    }
    return quorvel::tool::WriteBmpCommand(options, stdin, stderr);
}
