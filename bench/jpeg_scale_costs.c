/* jpeg_scale_costs FILE [REPS]: libjpeg's decode of FILE from memory at each DCT scale M/8,
 * the output thrown away; prints per scale the output size and the least CPU time of REPS
 * decodes (default 7), then the extra time over scale 8/8 per pixel of the full picture.
 * The least CPU time is the figure least disturbed by other work on a shared machine. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <jpeglib.h>

static double cpuMilliseconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double decodeOnce(const unsigned char* bytes, unsigned long size, int eighths, unsigned* w, unsigned* h)
{
    struct jpeg_decompress_struct c;
    struct jpeg_error_mgr e;
    const double start = cpuMilliseconds();
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, bytes, size);
    jpeg_read_header(&c, TRUE);
    c.scale_num = eighths;
    c.scale_denom = 8;
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    unsigned char* rows = malloc((size_t)c.output_width * 3 * 16);
    JSAMPROW pointers[16];
    for (int i = 0; i < 16; ++i)
        pointers[i] = rows + (size_t)i * c.output_width * 3;
    while (c.output_scanline < c.output_height)
        jpeg_read_scanlines(&c, pointers, 16);
    *w = c.output_width;
    *h = c.output_height;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    free(rows);
    return cpuMilliseconds() - start;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: jpeg_scale_costs FILE [REPS]\n");
        return 2;
    }
    const int reps = argc > 2 ? atoi(argv[2]) : 7;
    FILE* f = fopen(argv[1], "rb");
    if (!f)
        return 1;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* bytes = malloc((size_t)size);
    if (fread(bytes, 1, (size_t)size, f) != (size_t)size)
        return 1;
    fclose(f);
    double best[9];
    unsigned w[9], h[9];
    for (int r = 0; r < reps; ++r)
        for (int m = 1; m <= 8; ++m) {
            const double ms = decodeOnce(bytes, (unsigned long)size, m, &w[m], &h[m]);
            if (r == 0 || ms < best[m])
                best[m] = ms;
        }
    const double fullPixels = (double)w[8] * h[8];
    for (int m = 1; m <= 8; ++m)
        printf("%d/8 %ux%u %.2f ms, over 8/8: %.3f ns per full-size pixel\n", m, w[m], h[m], best[m],
               (best[m] - best[8]) * 1e6 / fullPixels);
    return 0;
}
