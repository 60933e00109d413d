// A pointer for the tests under a wlroots compositor (sway), through its virtual pointer
// protocol, done in the order given:
//   move:X:Y           the pointer to X,Y of a WIDTHxHEIGHT screen (--screen WIDTHxHEIGHT first;
//                      1280x800 unless told)
//   button:CODE:STATE  evdev button code (BTN_LEFT is 272), STATE 1 pressed, 0 released
//   sleep:SECONDS
// A headless sway has no input devices, so its seat offers no pointer and XWayland gets no
// clicks; the virtual pointer is such a device for as long as this program runs.
#include "virtual-pointer-client.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

static struct zwlr_virtual_pointer_manager_v1 *manager;
static struct wl_seat *seat;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
    uint32_t version)
{
    (void)data, (void)version;
    if (strcmp(interface, "zwlr_virtual_pointer_manager_v1") == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, "wl_seat") == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static void globalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener listener = {global, globalRemove};

static uint32_t now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(int argc, char **argv)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "virtual-pointer: cannot connect to the Wayland display\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(
            stderr, "virtual-pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer
        = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    unsigned width = 1280, height = 800;
    for (int i = 1; i < argc; ++i) {
        unsigned a, b;
        double seconds;
        if (strcmp(argv[i], "--screen") == 0 && i + 1 < argc
            && sscanf(argv[i + 1], "%ux%u", &width, &height) == 2)
            ++i;
        else if (sscanf(argv[i], "move:%u:%u", &a, &b) == 2) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), a, b, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (sscanf(argv[i], "button:%u:%u", &a, &b) == 2) {
            zwlr_virtual_pointer_v1_button(pointer, now(), a, b);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (sscanf(argv[i], "sleep:%lf", &seconds) == 1)
            usleep((useconds_t)(seconds * 1e6));
        else {
            fprintf(stderr, "virtual-pointer: cannot read %s\n", argv[i]);
            return 2;
        }
        wl_display_roundtrip(display);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_disconnect(display);
    return 0;
}
