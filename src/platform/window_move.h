#pragma once
// Asking the X11 window manager to move a window interactively
// (_NET_WM_MOVERESIZE), as a title bar drag does.

namespace vantoril::platform {

// `display` and `window` are the X11 display and window of the window to
// move; (x_root, y_root) the pointer on the screen. False when the window
// manager does not offer the request (or there is none): the caller then
// follows the pointer itself.
bool request_x11_window_move(void* display, unsigned long window, int x_root, int y_root);

}  // namespace vantoril::platform
