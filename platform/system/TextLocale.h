#pragma once

// Qt hands Xlib every window title in UTF-8, and Xlib writes the legacy WM_NAME in the encoding
// of the C library's locale: under LC_ALL=C, or a locale of another encoding, that title holds
// UTF-8 bytes marked as Latin-1, which the tools that read it show garbled and cannot search
// for. Where the locale's character type is not UTF-8, it becomes the same locale in UTF-8, or
// C.UTF-8; the texts, the messages and their language stay as they were. Call once the
// application is made (Qt sets the locale from the environment then), before the first window.
void UseUtf8Characters();
