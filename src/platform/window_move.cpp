/*
 * Sends the window manager a _NET_WM_MOVERESIZE message, after checking that it lists the request
 * as supported. The pointer grab is given up before the message goes out, and a false result
 * leaves the move to the caller.
 */
#include "platform/window_move.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vantoril::platform {
namespace {

constexpr long kMoveResizeMove = 8;  // _NET_WM_MOVERESIZE_MOVE
constexpr long kSourceApplication = 1;

// Whether the window manager lists `atom` in the root window's _NET_SUPPORTED.
bool window_manager_supports(Display* display, Atom atom) {
    // True means "only if it exists": the atom is None when no client has ever named it, so no
    // window manager can have set the property.
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    if (supported == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    bool found = false;
    // Xlib delivers format 32 items as longs, even where a long has 64 bits, so the data can be
    // read as an array of Atom.
    if (data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == atom;
    }
    if (data) XFree(data);
    return found;
}

}  // namespace

bool request_x11_window_move(void* handle, unsigned long window, int x_root, int y_root) {
    auto* display = static_cast<Display*>(handle);
    if (!display || window == 0) return false;
    const Atom move = XInternAtom(display, "_NET_WM_MOVERESIZE", True);
    if (move == None || !window_manager_supports(display, move)) return false;
    // The window manager takes the pointer for the move.
    XUngrabPointer(display, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = move;
    event.xclient.format = 32;
    event.xclient.data.l[0] = x_root;
    event.xclient.data.l[1] = y_root;
    event.xclient.data.l[2] = kMoveResizeMove;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = kSourceApplication;
    // Window managers select these substructure events on the root window, so the message goes
    // there while naming the window to move.
    const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    return sent != 0;
}

}  // namespace vantoril::platform
