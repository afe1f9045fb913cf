/* Checks the BMP file a consumer had QREncode write: the "BM" signature, the file size field
 * against the size on disk, and the picture's width and height. C and C++. */
#ifndef QUORVEL_INSTALL_TEST_BMP_CHECK_H
#define QUORVEL_INSTALL_TEST_BMP_CHECK_H

#include <stdio.h>

static unsigned long quorvel_read_le32(const unsigned char* bytes) {
    return (unsigned long)bytes[0] | (unsigned long)bytes[1] << 8 | (unsigned long)bytes[2] << 16 |
           (unsigned long)bytes[3] << 24;
}

/* Returns 0 when the file is a BMP of side x side pixels whose size field matches the file;
 * otherwise prints what is wrong and returns 1. A negative height (top-down rows) counts. */
static int quorvel_check_bmp(const char* path, long side) {
    unsigned char header[26];
    FILE* file = fopen(path, "rb");
    long disk_size;
    unsigned long width;
    unsigned long height;
    if (file == NULL) {
        fprintf(stderr, "%s: not written\n", path);
        return 1;
    }
    if (fread(header, 1, sizeof header, file) != sizeof header || fseek(file, 0, SEEK_END) != 0 ||
        (disk_size = ftell(file)) < 0) {
        fprintf(stderr, "%s: shorter than a BMP header\n", path);
        fclose(file);
        return 1;
    }
    fclose(file);
    if (header[0] != 'B' || header[1] != 'M') {
        fprintf(stderr, "%s: no BM signature\n", path);
        return 1;
    }
    if (quorvel_read_le32(header + 2) != (unsigned long)disk_size) {
        fprintf(stderr, "%s: size field %lu, file %ld bytes\n", path, quorvel_read_le32(header + 2),
                disk_size);
        return 1;
    }
    width = quorvel_read_le32(header + 18);
    height = quorvel_read_le32(header + 22);
    if (height & 0x80000000UL) {
        height = 0x100000000UL - height;
    }
    if (width != (unsigned long)side || height != (unsigned long)side) {
        fprintf(stderr, "%s: %lu x %lu pixels, expected %ld x %ld\n", path, width, height, side,
                side);
        return 1;
    }
    return 0;
}

#endif
