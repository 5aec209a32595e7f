// slide-latency-probe STEPS SETTLE_MS DISPLAY...
//
// Presses and releases Right through XTest on each display in turn, then reads a 16 × 16 block
// at the centre of the screen until it changes; prints one line per press:
//   STEP DISPLAY_INDEX MICROSECONDS   (MICROSECONDS -1: no change within 60 s)
// The displays take turns within a step, and which one goes first alternates from step to
// step, so that both meet the same load. After each change the probe waits SETTLE_MS, so the
// program that just drew has finished its slide before the next press anywhere.
// Built by bench/slide-latency: gcc -O2 slide-latency-probe.c -lX11 -lXtst

#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kBlock = 16, kMaxDisplays = 8 };
static const long kPollNs = 200 * 1000;
static const long long kTimeoutUs = 60LL * 1000 * 1000;

struct Screen {
    Display* display;
    Window root;
    int x, y;
    KeyCode right;
    unsigned char block[kBlock * kBlock * 4];
};

static long long nowUs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void sleepNs(long ns)
{
    struct timespec t = {ns / 1000000000L, ns % 1000000000L};
    nanosleep(&t, NULL);
}

// Reads the block into out; returns 0 when the server gave nothing.
static int readBlock(struct Screen* screen, unsigned char* out)
{
    XImage* image = XGetImage(screen->display, screen->root, screen->x, screen->y, kBlock, kBlock, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    for (int row = 0; row < kBlock; ++row) {
        const int bytes = image->bytes_per_line < kBlock * 4 ? image->bytes_per_line : kBlock * 4;
        memcpy(out + row * kBlock * 4, image->data + (long)row * image->bytes_per_line, (size_t)bytes);
    }
    XDestroyImage(image);
    return 1;
}

static int openScreen(struct Screen* screen, const char* name)
{
    memset(screen, 0, sizeof *screen);
    screen->display = XOpenDisplay(name);
    if (!screen->display) {
        fprintf(stderr, "slide-latency-probe: cannot open display %s\n", name);
        return 0;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(screen->display, &event, &error, &major, &minor)) {
        fprintf(stderr, "slide-latency-probe: display %s has no XTest\n", name);
        return 0;
    }
    const int number = DefaultScreen(screen->display);
    screen->root = RootWindow(screen->display, number);
    screen->x = DisplayWidth(screen->display, number) / 2 - kBlock / 2;
    screen->y = DisplayHeight(screen->display, number) / 2 - kBlock / 2;
    screen->right = XKeysymToKeycode(screen->display, XK_Right);
    return screen->right != 0 && readBlock(screen, screen->block);
}

// One press of Right; the microseconds until the block differs from before, or -1.
static long long step(struct Screen* screen)
{
    unsigned char now[sizeof screen->block];
    readBlock(screen, screen->block);
    const long long start = nowUs();
    XTestFakeKeyEvent(screen->display, screen->right, True, CurrentTime);
    XTestFakeKeyEvent(screen->display, screen->right, False, CurrentTime);
    XFlush(screen->display);
    for (;;) {
        sleepNs(kPollNs);
        if (readBlock(screen, now) && memcmp(now, screen->block, sizeof now) != 0)
            return nowUs() - start;
        if (nowUs() - start > kTimeoutUs)
            return -1;
    }
}

int main(int argc, char** argv)
{
    if (argc < 4 || argc - 3 > kMaxDisplays) {
        fprintf(stderr, "usage: slide-latency-probe STEPS SETTLE_MS DISPLAY...\n");
        return 2;
    }
    const long steps = strtol(argv[1], NULL, 10);
    const long settleMs = strtol(argv[2], NULL, 10);
    const int count = argc - 3;
    static struct Screen screens[kMaxDisplays];
    for (int i = 0; i < count; ++i)
        if (!openScreen(&screens[i], argv[3 + i]))
            return 1;
    for (long s = 0; s < steps; ++s)
        for (int turn = 0; turn < count; ++turn) {
            const int i = (int)((turn + s) % count);
            const long long us = step(&screens[i]);
            printf("%ld %d %lld\n", s, i, us);
            fflush(stdout);
            sleepNs(settleMs * 1000000L);
        }
    for (int i = 0; i < count; ++i)
        XCloseDisplay(screens[i].display);
    return 0;
}
