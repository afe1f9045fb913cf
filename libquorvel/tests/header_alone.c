/* The public header on its own in strict C99: it must bring everything it uses. */
#include "quorvel/quorvel.h"

int quorvel_header_alone_c(void) {
    quorvel_encode_options options;
    quorvel_encode_options_init(&options, sizeof options);
    return options.level + (int)QUORVEL_RGBA(1, 2, 3, 4);
}
