// What the KWin driver (desktop_kwin.bash) asks of KWin on Wayland that neither D-Bus nor a
// script offers: keys through KWin's fake input, as a keyboard types them, and an output switched
// on or off through KWin's output management, as the display settings do.
//   kwin-client keys CODE…        each evdev key code pressed and released; S+CODE with Shift
//   kwin-client output NAME on|off
//   kwin-client hold              a keyboard that stays until the client is ended
// Built by the driver against the protocol files of plasma-wayland-protocols.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"

enum { kMaxDevices = 8, kShiftCode = 42 };

struct device {
  struct kde_output_device_v2* proxy;
  char name[64];
};

static struct org_kde_kwin_fake_input* fakeInput;
static struct kde_output_management_v2* management;
static struct device devices[kMaxDevices];
static int deviceCount;
static int applyAnswer;  // 0 waiting, 1 applied, -1 failed

static void onGeometry(void* d, struct kde_output_device_v2* o, int32_t x, int32_t y, int32_t pw, int32_t ph,
                       int32_t subpixel, const char* make, const char* model, int32_t transform) {
  (void)d, (void)o, (void)x, (void)y, (void)pw, (void)ph, (void)subpixel, (void)make, (void)model, (void)transform;
}
static void onMode(void* d, struct kde_output_device_v2* o, struct kde_output_device_mode_v2* m) { (void)d, (void)o, (void)m; }
static void onDone(void* d, struct kde_output_device_v2* o) { (void)d, (void)o; }
static void onFixed(void* d, struct kde_output_device_v2* o, wl_fixed_t f) { (void)d, (void)o, (void)f; }
static void onText(void* d, struct kde_output_device_v2* o, const char* t) { (void)d, (void)o, (void)t; }
static void onInt(void* d, struct kde_output_device_v2* o, int32_t i) { (void)d, (void)o, (void)i; }
static void onUint(void* d, struct kde_output_device_v2* o, uint32_t u) { (void)d, (void)o, (void)u; }
static void onName(void* data, struct kde_output_device_v2* o, const char* name) {
  (void)o;
  struct device* device = data;
  snprintf(device->name, sizeof device->name, "%s", name);
}

static const struct kde_output_device_v2_listener deviceListener = {
    onGeometry, onMode, onMode, onDone, onFixed, onText, onInt, onText,
    onText, onText, onUint, onUint, onUint, onUint, onName,
};

static void onGlobal(void* data, struct wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    fakeInput = wl_registry_bind(registry, id, &org_kde_kwin_fake_input_interface, 4);
  } else if (strcmp(interface, kde_output_management_v2_interface.name) == 0) {
    management = wl_registry_bind(registry, id, &kde_output_management_v2_interface, 1);
  } else if (strcmp(interface, kde_output_device_v2_interface.name) == 0 && version >= 2 &&
             deviceCount < kMaxDevices) {
    struct device* device = &devices[deviceCount++];
    device->proxy = wl_registry_bind(registry, id, &kde_output_device_v2_interface, 2);
    kde_output_device_v2_add_listener(device->proxy, &deviceListener, device);
  }
}

static void onGlobalRemove(void* data, struct wl_registry* registry, uint32_t id) { (void)data, (void)registry, (void)id; }

static const struct wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

static void onApplied(void* data, struct kde_output_configuration_v2* c) { (void)data, (void)c, applyAnswer = 1; }
static void onFailed(void* data, struct kde_output_configuration_v2* c) { (void)data, (void)c, applyAnswer = -1; }

static const struct kde_output_configuration_v2_listener configurationListener = {onApplied, onFailed};

static void key(uint32_t code, int pressed) {
  org_kde_kwin_fake_input_keyboard_key(fakeInput, code,
                                       pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

static int typeKeys(struct wl_display* display, int count, char** codes) {
  if (!fakeInput) {
    fprintf(stderr, "kwin-client: no fake input\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "tavimo tests", "keys of the desktop test");
  for (int i = 0; i < count; i++) {
    const char* text = codes[i];
    const int shifted = strncmp(text, "S+", 2) == 0;
    const uint32_t code = (uint32_t)strtoul(shifted ? text + 2 : text, NULL, 10);
    if (shifted)
      key(kShiftCode, 1);
    key(code, 1);
    key(code, 0);
    if (shifted)
      key(kShiftCode, 0);
    // One key at a time reaches the program, as typed: KWin hands each to the window that has
    // the keyboard when it arrives, which may be a new one after the key before.
    if (wl_display_roundtrip(display) < 0)
      return 1;
  }
  return 0;
}

static int switchOutput(struct wl_display* display, const char* name, int on) {
  struct device* device = NULL;
  for (int i = 0; i < deviceCount; i++)
    if (strcmp(devices[i].name, name) == 0)
      device = &devices[i];
  if (!management || !device) {
    fprintf(stderr, "kwin-client: no output management or no output %s\n", name);
    return 1;
  }
  struct kde_output_configuration_v2* configuration = kde_output_management_v2_create_configuration(management);
  kde_output_configuration_v2_add_listener(configuration, &configurationListener, NULL);
  kde_output_configuration_v2_enable(configuration, device->proxy, on);
  kde_output_configuration_v2_apply(configuration);
  while (applyAnswer == 0)
    if (wl_display_dispatch(display) < 0)
      return 1;
  return applyAnswer == 1 ? 0 : 1;
}

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "kwin-client: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, NULL);
  // The globals, then the outputs' own events.
  if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0)
    return 1;
  int status = 2;
  if (argc >= 2 && strcmp(argv[1], "keys") == 0)
    status = typeKeys(display, argc - 2, argv + 2);
  else if (argc == 2 && strcmp(argv[1], "hold") == 0 && fakeInput) {
    org_kde_kwin_fake_input_authenticate(fakeInput, "tavimo tests", "the keyboard of the desktop test");
    if (wl_display_roundtrip(display) < 0)
      return 1;
    puts("ready");
    fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    status = 0;
  } else if (argc == 4 && strcmp(argv[1], "output") == 0)
    status = switchOutput(display, argv[2], strcmp(argv[3], "on") == 0);
  else
    fprintf(stderr, "usage: kwin-client keys CODE… | output NAME on|off | hold\n");
  wl_display_disconnect(display);
  return status;
}
