/* The public header as a C program sees it. */
#include "quorvel/mms.h"

int CallSendMMSFromC(uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t fourth);

int CallSendMMSFromC(uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t fourth) {
    return SendMMS(first, second, third, fourth);
}
