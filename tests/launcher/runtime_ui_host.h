// A test host for the in-game settings overlay: values and texts kept by item key, every callback
// logged, failures switched on per callback.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "launcher/lattice_runtime_ui.h"

namespace runtime_ui_test {

// Stands in for the program behind the overlay, keeping its state in maps by item key. desc()
// stores this object's address as user data and each static callback finds its way back through
// of(), so the Host must stay alive and unmoved while the descriptor is used. Tests preset the
// maps and failure switches, then read the counters and logs.
struct Host {
  std::map<std::string, int> values;
  std::map<std::string, std::string> texts;
  std::map<std::string, bool> disabled;
  // fail_text covers both reading and writing a text.
  bool fail_get = false, fail_set = false, fail_activate = false, fail_text = false;
  int set_calls = 0, changed = 0;
  std::vector<std::string> activated;
  std::vector<int> open_reports;

  static Host &of(void *u) { return *static_cast<Host *>(u); }
  // A key never set reads as 0, because the map lookup creates it. On failure the output is left
  // untouched.
  static int get_value(void *u, const LatticeRuntimeUiItem *item, int *out) {
    Host &h = of(u);
    if (h.fail_get)
      return 0;
    *out = h.values[item->key];
    return 1;
  }
  static int set_value(void *u, const LatticeRuntimeUiItem *item, int value) {
    Host &h = of(u);
    // Counted before the failure check, so refused writes count too.
    ++h.set_calls;
    if (h.fail_set)
      return 0;
    h.values[item->key] = value;
    return 1;
  }
  static int activate(void *u, const LatticeRuntimeUiItem *item) {
    Host &h = of(u);
    if (h.fail_activate)
      return 0;
    h.activated.push_back(item->key);
    return 1;
  }
  // Items are enabled unless a test marks their key disabled.
  static int is_enabled(void *u, const LatticeRuntimeUiItem *item) { return !of(u).disabled[item->key]; }
  static void on_changed(void *u) { ++of(u).changed; }
  static void on_open_changed(void *u, int open) { of(u).open_reports.push_back(open); }
  static int get_text(void *u, const LatticeRuntimeUiItem *item, char *out, size_t size) {
    Host &h = of(u);
    if (h.fail_text)
      return 0;
    const std::string &t = h.texts[item->key];
    // With size 4, "abc" gets its terminator but "abcd" fills all four bytes and gets none.
    size_t n = t.size() < size ? t.size() : size;  // no terminator when it does not fit
    t.copy(out, n);
    if (n < size)
      out[n] = '\0';
    return 1;
  }
  static int set_text(void *u, const LatticeRuntimeUiItem *item, const char *text) {
    Host &h = of(u);
    if (h.fail_text)
      return 0;
    h.texts[item->key] = text;
    return 1;
  }

  LatticeRuntimeUiDesc desc(const LatticeRuntimeUiItem *items, size_t count, const char *platform = "PSX") {
    LatticeRuntimeUiDesc d{};
    d.title = "Settings";
    // Only the pointer is kept, so the item array must outlive the descriptor.
    d.items = items;
    d.item_count = count;
    d.user_data = this;
    d.get_value = get_value;
    d.set_value = set_value;
    d.activate = activate;
    d.is_enabled = is_enabled;
    d.on_changed = on_changed;
    d.on_open_changed = on_open_changed;
    d.get_text = get_text;
    d.set_text = set_text;
    d.platform = platform;
    return d;
  }
};

inline LatticeRuntimeUiItem item(const char *key, const char *section, int kind, int min = 0, int max = 1,
                                 int step = 1) {
  LatticeRuntimeUiItem it{};
  it.key = key;
  it.section = section;
  // The key doubles as the label. Two items with one key would share one value in the Host.
  it.label = key;
  it.help = "";
  it.kind = kind;
  it.min = min;
  it.max = max;
  it.step = step;
  return it;
}

}  // namespace runtime_ui_test
