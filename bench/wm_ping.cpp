// Measures how long a window keeps its user waiting, from outside the
// program, as a window manager does: sends the window _NET_WM_PING every
// 40 ms and times each answer. A window that is busy answers late, and a
// ping sent while an earlier one waits is not sent (the wait goes on).
// Prints, a line each, the wall-clock nanoseconds a ping was sent and the
// milliseconds its answer took, until the window goes or the time is up.
//
//   wm_ping NAME SECONDS   # the first top-level window whose name holds NAME
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A top-level window under parent whose name holds name and that answers
// pings, searched depth first (a reparenting window manager adds frames).
std::optional<Window> Find(Display* display, Window parent, const char* name, Atom ping) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        Atom* protocols = nullptr;
        int protocol_count = 0;
        if (XFetchName(display, children[i], &title) != 0 && title != nullptr &&
            std::strstr(title, name) != nullptr &&
            XGetWMProtocols(display, children[i], &protocols, &protocol_count) != 0) {
            for (int p = 0; p < protocol_count; ++p) {
                found = protocols[p] == ping ? std::optional<Window>(children[i]) : found;
            }
            XFree(protocols);
        }
        if (title != nullptr) {
            XFree(title);
        }
        if (!found) {
            found = Find(display, children[i], name, ping);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: wm_ping NAME SECONDS\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("wm_ping: no display\n", stderr);
        return 1;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(display);
    // Answers come back to the root window.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    const std::int64_t end = Now() + static_cast<std::int64_t>(std::atof(argv[2]) * 1e9);
    std::optional<Window> window;
    while (!window && Now() < end) {
        window = Find(display, root, argv[1], ping);
        if (!window) {
            poll(nullptr, 0, 20);
        }
    }
    if (!window) {
        std::fprintf(stderr, "wm_ping: no window named %s\n", argv[1]);
        return 1;
    }
    long serial = 0;
    std::int64_t sent_at = 0;
    bool waiting = false;
    std::int64_t next = Now();
    while (Now() < end) {
        if (!waiting && Now() >= next) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = *window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(ping);
            event.xclient.data.l[1] = ++serial;
            event.xclient.data.l[2] = static_cast<long>(*window);
            sent_at = Now();
            if (XSendEvent(display, *window, False, NoEventMask, &event) == 0) {
                break;
            }
            XFlush(display);
            waiting = true;
            next = sent_at + 40'000'000;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 5);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                event.xclient.data.l[1] == serial && waiting) {
                waiting = false;
                std::printf("%lld %.1f\n", static_cast<long long>(sent_at),
                            static_cast<double>(Now() - sent_at) / 1e6);
                std::fflush(stdout);
            } else if (event.type == DestroyNotify && event.xdestroywindow.window == *window) {
                return 0;
            }
        }
    }
    if (waiting) {
        std::printf("%lld %.1f unanswered\n", static_cast<long long>(sent_at),
                    static_cast<double>(Now() - sent_at) / 1e6);
    }
    XCloseDisplay(display);
    return 0;
}
