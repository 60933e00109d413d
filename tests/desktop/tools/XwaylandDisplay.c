// Preloaded into GNOME Shell: its XWayland takes display :XWAYLAND_DISPLAY_NUMBER (and the next
// one for mutter's own services) instead of the first free one from :0, which mutter has no
// option for. libmutter exports the call that sets it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

__attribute__((constructor)) static void overrideDisplayNumber(void)
{
    void (*set)(int) = (void (*)(int))dlsym(RTLD_DEFAULT, "meta_xwayland_override_display_number");
    const char *number = getenv("XWAYLAND_DISPLAY_NUMBER");
    if (set && number)
        set(atoi(number));
}
