/* A small X client for desktop tests: one top-level window whose size,
 * title, type, state, desktop and content are set from the command line.
 * Prints the window id once the window manager has taken it and the
 * content is drawn, then stays until standard input closes.
 *
 *   --size WxH            client size (default 320x240)
 *   --pos X,Y             place the window there (user-specified position)
 *   --title TEXT          WM_NAME and _NET_WM_NAME; --no-title sets neither
 *   --class INSTANCE.CLASS
 *   --type NAME           _NET_WM_WINDOW_TYPE_<NAME>, e.g. UTILITY, DOCK
 *   --color RRGGBB        fill colour (default a pattern of stripes)
 *   --stripe N            width of the stripes in pixels (default 16)
 *   --undecorated         ask for no frame (Motif hints)
 *   --iconic              start minimised
 *   --desktop N           start on desktop N
 *   --skip-taskbar        set _NET_WM_STATE_SKIP_TASKBAR
 *   --no-pid              do not set _NET_WM_PID
 *   --colors C1,C2,...    fill colours (RRGGBB) shown in turn, each for
 *   --period MS           MS milliseconds (default 500), cycling forever;
 *                         with --period 0, the next one each time a line
 *                         arrives on standard input
 *   --animate             stripes that move every 33 ms (30 frames per second)
 *   --resizable           no fixed size hints, so the window can be resized
 *   --paint-delay MS      once announced, repaint MS milliseconds after each
 *                         exposure, as an application with a heavy canvas does
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static unsigned long fill = 0;
static int use_pattern = 1;
static unsigned stripe = 16;
static unsigned long colors[32];
static int color_count = 0;
static int period_ms = 500;
static int animate = 0;
static int resizable = 0;
static int paint_delay_ms = 0;
static double paint_due = 0; /* when a delayed repaint is due, 0 for none */
static unsigned frame_number = 0;
static unsigned width = 320, height = 240;
static int pos_x = 10, pos_y = 10, has_pos = 0;

static void paint(Display *d, Window w, GC gc) {
    if (animate) {
        for (unsigned x = 0; x < width + 64; x += 32) {
            XSetForeground(d, gc, ((x / 32 + frame_number) % 2) ? 0xE04020 : 0x2060D0);
            XFillRectangle(d, w, gc, (int)x - (int)(frame_number * 4 % 64), 0, 32, height);
        }
        return;
    }
    if (!use_pattern) {
        XSetForeground(d, gc, fill);
        XFillRectangle(d, w, gc, 0, 0, width, height);
        return;
    }
    for (unsigned x = 0; x < width; x += stripe) {
        XSetForeground(d, gc, ((x / stripe) % 2) ? 0xE04020 : 0x2060D0);
        XFillRectangle(d, w, gc, (int)x, 0, stripe, height);
    }
}

static int has_wm_state(Display *d, Window w, Atom wm_state) {
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char *data = NULL;
    int ok = XGetWindowProperty(d, w, wm_state, 0, 2, False, wm_state, &type, &format, &n, &left, &data) == Success &&
             type == wm_state;
    if (data) XFree(data);
    return ok;
}

static int has_property(Display *d, Window w, Atom property) {
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char *data = NULL;
    int ok = XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format, &n, &left, &data) ==
                 Success &&
             type != None;
    if (data) XFree(data);
    return ok;
}

/* Whether the window manager lists the window among its clients. */
static int in_client_list(Display *d, Window w) {
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char *data = NULL;
    int found = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &n, &left, &data) == Success &&
        type == XA_WINDOW && format == 32) {
        for (unsigned long i = 0; i < n; i++) found |= ((unsigned long *)data)[i] == w;
    }
    if (data) XFree(data);
    return found;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    const char *title = "Brivon test window", *type = NULL, *klass = "brivon-test.BrivonTest";
    int no_title = 0, undecorated = 0, iconic = 0, desktop = -1, skip_taskbar = 0, no_pid = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i], *v = i + 1 < argc ? argv[i + 1] : "";
        if (!strcmp(a, "--size")) { sscanf(v, "%ux%u", &width, &height); i++; }
        else if (!strcmp(a, "--pos")) { has_pos = sscanf(v, "%d,%d", &pos_x, &pos_y) == 2; i++; }
        else if (!strcmp(a, "--title")) { title = v; i++; }
        else if (!strcmp(a, "--no-title")) no_title = 1;
        else if (!strcmp(a, "--class")) { klass = v; i++; }
        else if (!strcmp(a, "--type")) { type = v; i++; }
        else if (!strcmp(a, "--color")) { fill = strtoul(v, NULL, 16); use_pattern = 0; i++; }
        else if (!strcmp(a, "--stripe")) { stripe = (unsigned)atoi(v); if (!stripe) stripe = 16; i++; }
        else if (!strcmp(a, "--undecorated")) undecorated = 1;
        else if (!strcmp(a, "--iconic")) iconic = 1;
        else if (!strcmp(a, "--desktop")) { desktop = atoi(v); i++; }
        else if (!strcmp(a, "--skip-taskbar")) skip_taskbar = 1;
        else if (!strcmp(a, "--no-pid")) no_pid = 1;
        else if (!strcmp(a, "--colors")) {
            char *copy = strdup(v), *save = NULL;
            for (char *t = strtok_r(copy, ",", &save); t && color_count < 32; t = strtok_r(NULL, ",", &save))
                colors[color_count++] = strtoul(t, NULL, 16);
            free(copy);
            if (color_count) { fill = colors[0]; use_pattern = 0; }
            i++;
        }
        else if (!strcmp(a, "--period")) { period_ms = atoi(v); i++; }
        else if (!strcmp(a, "--animate")) animate = 1;
        else if (!strcmp(a, "--resizable")) resizable = 1;
        else if (!strcmp(a, "--paint-delay")) { paint_delay_ms = atoi(v); i++; }
        else { fprintf(stderr, "unknown option %s\n", a); return 2; }
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "no display\n"); return 1; }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), pos_x, pos_y, width, height, 0, 0, 0);
    XSelectInput(d, w, ExposureMask | StructureNotifyMask | PropertyChangeMask);

    char instance[256] = "brivon-test", class_name[256] = "BrivonTest";
    const char *dot = strchr(klass, '.');
    if (dot) {
        snprintf(instance, sizeof instance, "%.*s", (int)(dot - klass), klass);
        snprintf(class_name, sizeof class_name, "%s", dot + 1);
    }
    XClassHint hint = {instance, class_name};
    XSetClassHint(d, w, &hint);

    if (!no_title) {
        XStoreName(d, w, title);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, (const unsigned char *)title, (int)strlen(title));
    }
    if (!no_pid) {
        long pid = getpid();
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        (unsigned char *)&pid, 1);
    }
    if (type) {
        char name[128];
        snprintf(name, sizeof name, "_NET_WM_WINDOW_TYPE_%s", type);
        Atom value = XInternAtom(d, name, False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        (unsigned char *)&value, 1);
    }
    if (undecorated) {
        long hints[5] = {2, 0, 0, 0, 0}; /* flags: decorations; decorations: none */
        Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
        XChangeProperty(d, w, motif, motif, 32, PropModeReplace, (unsigned char *)hints, 5);
    }
    if (desktop >= 0) {
        long value = desktop;
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                        (unsigned char *)&value, 1);
    }
    if (skip_taskbar) {
        Atom state = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        (unsigned char *)&state, 1);
    }
    XWMHints *wm_hints = XAllocWMHints();
    wm_hints->flags = StateHint;
    wm_hints->initial_state = iconic ? IconicState : NormalState;
    XSetWMHints(d, w, wm_hints);
    XFree(wm_hints);
    /* Keep the size the test asked for: no window manager resizing. */
    XSizeHints *size = XAllocSizeHints();
    size->flags = (resizable ? 0 : PMinSize | PMaxSize) | USSize | (has_pos ? USPosition : 0);
    size->x = pos_x;
    size->y = pos_y;
    size->min_width = size->max_width = size->width = (int)width;
    size->min_height = size->max_height = size->height = (int)height;
    XSetWMNormalHints(d, w, size);
    XFree(size);

    GC gc = XCreateGC(d, w, 0, NULL);
    Atom wm_state = XInternAtom(d, "WM_STATE", False);
    XMapWindow(d, w);
    XFlush(d);

    /* With a window manager running, wait (long) until it has taken the
     * window; without one there is nobody to wait for. */
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    double wait_for_manager = has_property(d, DefaultRootWindow(d), check) ? 20.0 : 0.3;
    int announced = 0;
    double start = now();
    struct pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == Expose && e.xexpose.count == 0) {
                if (announced && paint_delay_ms > 0) {
                    if (paint_due == 0) paint_due = now() + paint_delay_ms / 1000.0;
                } else {
                    paint(d, w, gc);
                }
            }
            if (e.type == ConfigureNotify && (e.xconfigure.width != (int)width || e.xconfigure.height != (int)height)) {
                width = (unsigned)e.xconfigure.width;
                height = (unsigned)e.xconfigure.height;
                paint(d, w, gc);
            }
        }
        /* Announce once the window manager has taken the window, with the
         * content drawn. */
        if (!announced &&
            (has_wm_state(d, w, wm_state) || in_client_list(d, w) || now() - start > wait_for_manager)) {
            paint(d, w, gc);
            XSync(d, False);
            usleep(50000);
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == Expose && e.xexpose.count == 0) paint(d, w, gc);
            }
            XSync(d, False);
            printf("%lu\n", (unsigned long)w);
            fflush(stdout);
            announced = 1;
        }
        if (paint_due != 0 && now() >= paint_due) {
            paint_due = 0;
            paint(d, w, gc);
            XFlush(d);
        }
        /* Change the picture on its own schedule. */
        if (announced && ((color_count > 1 && period_ms > 0) || animate)) {
            double step = animate ? 0.033 : period_ms / 1000.0;
            unsigned due = (unsigned)((now() - start) / step);
            if (due != frame_number) {
                frame_number = due;
                if (color_count > 1) fill = colors[frame_number % color_count];
                paint(d, w, gc);
                XFlush(d);
            }
        }
        int busy = (color_count > 1 && period_ms > 0) || animate || paint_due != 0;
        if (poll(fds, 2, busy ? 5 : 50) > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[64];
            ssize_t got = read(0, buf, sizeof buf);
            if (got <= 0) break;
            if (color_count > 1 && period_ms <= 0) {
                for (ssize_t i = 0; i < got; i++) {
                    if (buf[i] == '\n') fill = colors[++frame_number % color_count];
                }
                paint(d, w, gc);
                XFlush(d);
            }
        }
    }
    XCloseDisplay(d);
    return 0;
}
