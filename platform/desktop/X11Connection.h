#pragma once

struct xcb_connection_t;

// Sends what Qt has buffered to the display server now, so that every title and icon change
// of a tick reaches it.
void FlushDisplay();

// Qt's own connection to the X server, or null when the program is not on X11.
xcb_connection_t *X11Connection();
