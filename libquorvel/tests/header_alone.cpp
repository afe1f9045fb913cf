// The public header on its own in C++: no C-only constructs, and the names stay C linkage.
#include "quorvel/quorvel.h"

int QuorvelHeaderAloneCxx() {
    quorvel_write_options options;
    quorvel_write_options_init(&options, sizeof options);
    const quorvel_status status = QUORVEL_OK;
    return options.border + static_cast<int>(status);
}
