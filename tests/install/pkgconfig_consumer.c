/* A C11 program built only with the flags `pkg-config --cflags --libs quorvel-qrencode
 * quorvel-mms` prints for an installed tree. */
#include <quorvel/mms.h>
#include <quorvel/qrencode.h>
#include <stdio.h>

#include "bmp_check.h"

int main(void) {
    /* "HELLO" fits version 1 (21 modules); with the one-module border at 10 pixels a module
     * the picture is 230 pixels square. */
    static const QuorvelChar16 text[] = u"HELLO";
    static const QuorvelChar16 path[] = u"pkgconfig.bmp";
    int result;
    remove("pkgconfig.bmp");
    result = QREncode(text, path);
    if (result != 999) {
        fprintf(stderr, "QREncode returned %d\n", result);
        return 1;
    }
    if (quorvel_check_bmp("pkgconfig.bmp", 230) != 0) {
        return 1;
    }
    /* No messaging library is installed where the tests run: SendMMS finds none and still
     * answers 999. */
    result = SendMMS(0, 0, 0, 0);
    if (result != 999) {
        fprintf(stderr, "SendMMS returned %d\n", result);
        return 1;
    }
    puts("pkg-config consumer: QREncode wrote a 230 x 230 BMP; SendMMS returned 999");
    return 0;
}
