#include "options.h"

namespace quorvel::tool {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
    *options = Options{};
    bool haveText = false;
    bool haveOutput = false;
    bool optionsEnded = false;

    const auto takeText = [&](const std::string& argument) {
        if (haveText) {
            *error = "more than one TEXT given: '" + argument + "' (quote a text with spaces)";
            return false;
        }
        haveText = true;
        options->textFromStdin = argument == "-";
        options->text = options->textFromStdin ? std::string() : argument;
        return true;
    };
    const auto takeOutput = [&](const std::string& value) {
        if (haveOutput) {
            *error = "-o given more than once";
            return false;
        }
        if (value.empty()) {
            *error = "-o needs a file name";
            return false;
        }
        if (value == "-") {
            *error = "-o - (standard output) is not supported; name a file";
            return false;
        }
        haveOutput = true;
        options->output = value;
        return true;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument == "-" || !StartsWith(argument, "-")) {
            if (!takeText(argument)) {
                return false;
            }
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            options->action = Options::Action::Help;
            return true;
        } else if (argument == "-V" || argument == "--version") {
            options->action = Options::Action::Version;
            return true;
        } else if (argument == "-o" || argument == "--output") {
            if (i + 1 >= argc) {
                *error = argument + " needs a file name";
                return false;
            }
            if (!takeOutput(argv[++i])) {
                return false;
            }
        } else if (StartsWith(argument, "--output=")) {
            if (!takeOutput(argument.substr(9))) {
                return false;
            }
        } else if (StartsWith(argument, "-o")) {
            if (!takeOutput(argument.substr(2))) {
                return false;
            }
        } else {
            *error = "unknown option '" + argument + "'";
            return false;
        }
    }
    if (!haveOutput) {
        *error = "no output file given (use -o FILE.bmp)";
        return false;
    }
    return true;
}

std::string UsageText() {
    return "Usage: quorvel-qr [TEXT] -o FILE.bmp\n"
           "Writes TEXT as a QR Code symbol to FILE.bmp, exactly as the QREncode library\n"
           "call does: the text in code page 932 (Shift JIS; at most 199 bytes), error\n"
           "correction level M, 10 pixels a module, a one-module white border.\n"
           "\n"
           "  TEXT              the text, in UTF-8; '-' or none reads all of standard input\n"
           "  -o, --output FILE the BMP file to write (replaced if it exists)\n"
           "  --                the next argument is TEXT even if it begins with '-'\n"
           "  -h, --help        show this help\n"
           "  -V, --version     show the version\n"
           "\n"
           "Exit status: 0 file written, 1 no file written (the message says why),\n"
           "2 usage error.\n";
}

}  // namespace quorvel::tool
