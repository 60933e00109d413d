// Input for the tests through KWin's org_kde_kwin_fake_input, done in the order given:
//   key:CODE:STATE     evdev key code, STATE 1 pressed, 0 released
//   button:CODE:STATE  evdev button code (BTN_LEFT is 272)
//   move:X:Y           the pointer to X,Y on the screen
//   sleep:SECONDS
// KWin 5 offers the interface only to a program that a .desktop file names with
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input; KWin 6 only without its permission checks.
#include "fake-input-client.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input *fake;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
    uint32_t version)
{
    (void)data;
    if (strcmp(interface, "org_kde_kwin_fake_input") == 0)
        fake = wl_registry_bind(
            registry, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}

static void globalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener listener = {global, globalRemove};

int main(int argc, char **argv)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake-input: cannot connect to the Wayland display\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &listener, NULL);
    wl_display_roundtrip(display);
    if (!fake) {
        fprintf(stderr, "fake-input: KWin does not offer org_kde_kwin_fake_input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "yugepot-tests", "end-to-end test");
    for (int i = 1; i < argc; ++i) {
        unsigned a, b;
        double x, y, seconds;
        if (sscanf(argv[i], "key:%u:%u", &a, &b) == 2)
            org_kde_kwin_fake_input_keyboard_key(fake, a, b);
        else if (sscanf(argv[i], "button:%u:%u", &a, &b) == 2)
            org_kde_kwin_fake_input_button(fake, a, b);
        else if (sscanf(argv[i], "move:%lf:%lf", &x, &y) == 2)
            org_kde_kwin_fake_input_pointer_motion_absolute(
                fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
        else if (sscanf(argv[i], "sleep:%lf", &seconds) == 1)
            usleep((useconds_t)(seconds * 1e6));
        else {
            fprintf(stderr, "fake-input: cannot read %s\n", argv[i]);
            return 2;
        }
        wl_display_roundtrip(display);
    }
    wl_display_disconnect(display);
    return 0;
}
