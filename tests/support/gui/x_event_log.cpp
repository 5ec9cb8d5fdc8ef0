// Prints, one line each as the X server reports them, the bells rung on it ("bell") and the
// top-level windows mapped on it ("map TITLE"), so that a script can check what a program did and
// in which order. Prints "ready" once it listens; runs until it is stopped.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {
// A window may be gone before its title is asked for: that is no reason to stop listening.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}
}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x-event-log: no display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    int opcode = 0;
    int xkbEvent = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkbEvent, &error, &major, &minor)) {
        std::fprintf(stderr, "x-event-log: the X server has no keyboard extension\n");
        return 1;
    }
    XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == xkbEvent) {
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
            if (xkb->any.xkb_type == XkbBellNotify) {
                std::printf("bell\n");
            }
        } else if (event.type == MapNotify) {
            char* title = nullptr;
            XFetchName(display, event.xmap.window, &title);
            std::printf("map %s\n", title != nullptr ? title : "");
            if (title != nullptr) {
                XFree(title);
            }
        }
        std::fflush(stdout);
    }
}
