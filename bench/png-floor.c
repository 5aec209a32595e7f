/* png-floor FILE: the floor of decoding an 8-bit RGB or RGBA PNG that is not interlaced, the
 * least any PNG reader must do: read the file, join the IDAT chunks, inflate them at once with
 * zlib's uncompress() into one buffer, undo the row filters in plain C, print a checksum. No
 * CRC check, no reduction, no colour handling: a decoder that also fits the picture and
 * distrusts every byte is measured against this.
 * Build: gcc -O2 png-floor.c -lz */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

static uint32_t be32(const unsigned char *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

static int paeth(int a, int b, int c) {
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

int main(int argc, char **argv) {
    if (argc != 2) { fprintf(stderr, "usage: png-floor FILE\n"); return 2; }
    FILE *f = fopen(argv[1], "rb");
    if (!f) { perror(argv[1]); return 1; }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *file = malloc(size);
    if (!file || fread(file, 1, size, f) != (size_t)size) return 1;
    fclose(f);
    if (size < 33 || file[24] != 8 || (file[25] != 2 && file[25] != 6) || file[28] != 0) {
        fprintf(stderr, "png-floor: only 8-bit RGB or RGBA, not interlaced\n");
        return 1;
    }
    size_t width = be32(file + 16), height = be32(file + 20), bpp = file[25] == 6 ? 4 : 3;
    size_t stride = width * bpp, rawSize = (stride + 1) * height, zSize = 0;
    unsigned char *z = malloc(size);
    for (long at = 8; at + 12 <= size;) {
        uint32_t length = be32(file + at);
        if (!memcmp(file + at + 4, "IDAT", 4)) { memcpy(z + zSize, file + at + 8, length); zSize += length; }
        at += 12 + (long)length;
    }
    unsigned char *raw = malloc(rawSize);
    uLongf got = rawSize;
    if (uncompress(raw, &got, z, zSize) != Z_OK || got != rawSize) { fprintf(stderr, "png-floor: bad data\n"); return 1; }
    unsigned char *pixels = malloc(stride * height);
    for (size_t y = 0; y < height; ++y) {
        const unsigned char *in = raw + y * (stride + 1) + 1, *up = y ? pixels + (y - 1) * stride : NULL;
        unsigned char *out = pixels + y * stride;
        size_t i = 0, lead = bpp < stride ? bpp : stride;
        switch (in[-1]) {
        case 1:
            memcpy(out, in, lead);
            for (i = lead; i < stride; ++i) out[i] = in[i] + out[i - bpp];
            break;
        case 2:
            for (; i < stride; ++i) out[i] = in[i] + (up ? up[i] : 0);
            break;
        case 3:
            for (; i < lead; ++i) out[i] = in[i] + (up ? up[i] : 0) / 2;
            for (; i < stride; ++i) out[i] = in[i] + (out[i - bpp] + (up ? up[i] : 0)) / 2;
            break;
        case 4:
            for (; i < lead; ++i) out[i] = in[i] + (up ? up[i] : 0);
            for (; i < stride; ++i)
                out[i] = in[i] + (up ? paeth(out[i - bpp], up[i], up[i - bpp]) : out[i - bpp]);
            break;
        default: memcpy(out, in, stride); break;
        }
    }
    unsigned long sum = 0;
    for (size_t i = 0; i < stride * height; i += 4099) sum += pixels[i];
    printf("%zux%zu sum %lu\n", width, height, sum);
    return 0;
}
