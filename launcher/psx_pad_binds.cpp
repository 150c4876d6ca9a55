// The PlayStation gamepad bindings of input.ini: the global mapping, up to 16 remembered devices
// with their own mappings, names and dead zones, and the rewrite that keeps every section the
// store does not own.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/host_files.h"
#include "launcher/launcher_bind_files.h"
#include "launcher/psx_binds.h"

namespace {

// Caches one ini file's gamepad mappings in static memory. Every entry point goes through
// ensure_init, which reloads when the path changes, fills in defaults and repairs d-pad clashes. A
// setter then alters one device's slot in s_maps and calls write_ini, which rereads the file and
// replaces only the sections this store owns. A device's mapping, name and dead zone share one
// slot, found by GUID. Getters and delete never create a slot, while the other setters take a free
// one for a new GUID and do nothing when none is left.
constexpr int kInputs = 24, kSlots = 16;

// The position in this table is the input number callers pass, and kPsxPadDefaults follows the
// same order. The first four must stay the d-pad directions, because heal_dpad_cardinal_collisions
// walks indices 0 to 3.
const char *const kPsxPadKeyName[kInputs] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};

const char *const kPsxPadDefaults[kInputs] = {
    "dpup",         "dpdown",     "dpleft",     "dpright", "y",     "b",      "a",      "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",       "lefty+",     "leftx-",     "leftx+",  "righty-", "righty+", "rightx-", "rightx+"};

const char *const kHead[] = {"; Ferrule input mapping. PSX buttons are active when any listed",
                             "; source is pressed. Per-device overrides live in [mapping.<guid>].",
                             "; [gamepads] lists previously used pads (guid = display name).",
                             "",
                             "[controller]",
                             "enabled = true",
                             "device = 0",
                             "deadzone = 3277",
                             ""};

// An input's sources as the file lists them ("a, b"), any of which the runtime honours; empty is
// unbound. The launcher shows and heals by the first.
using Sources = std::string[kInputs];

// One device slot. It counts only while in_use is set; assigning PsxPadMap{} frees it for
// alloc_map.
struct PsxPadMap {
  std::string guid;  // at most 39 characters
  std::string name;  // at most 63 characters
  int name_custom = 0;
  int deadzone = 10;
  Sources sources;
  bool in_use = false;
};

// Changed only by loading and healing; no setter edits it. It seeds new device slots and is the
// fallback for labels.
Sources s_global;
PsxPadMap s_maps[kSlots];
std::string s_path;
bool s_init;


std::string first_source(const std::string &list) { return host_trim(list.substr(0, list.find(','))); }

// The list lower-cased, each source trimmed, "none" and "disabled" dropped, joined with ", ".
std::string normalised_list(const std::string &value) {
  std::string out;
  size_t at = 0;
  // The bound includes value.size(), so an empty value or a trailing comma just yields an empty
  // piece, which is dropped. " DPUP, none ,A" becomes "dpup, a".
  while (at <= value.size()) {
    size_t comma = value.find(',', at);
    if (comma == std::string::npos)
      comma = value.size();
    const std::string one = host_lower(host_trim(value.substr(at, comma - at))).substr(0, 47);
    at = comma + 1;
    if (one.empty() || one == "none" || one == "disabled")
      continue;
    if (!out.empty())
      out += ", ";
    out += one;
  }
  return out;
}

void set_defaults(Sources &s) {
  for (int i = 0; i < kInputs; ++i)
    s[i] = kPsxPadDefaults[i];
}

// The comparison is exact, case included. load_ini lower-cases the GUIDs it reads, so callers must
// pass lower case to match a loaded device.
PsxPadMap *find_map(const char *guid) {
  if (!guid || !guid[0])
    return nullptr;
  for (PsxPadMap &m : s_maps)
    if (m.in_use && m.guid == guid)
      return &m;
  return nullptr;
}

// Takes the first free slot, or returns null when all are used. The global mapping is laid over
// the defaults, so an input unbound globally starts with its default here.
PsxPadMap *alloc_map(const char *guid) {
  for (PsxPadMap &m : s_maps) {
    if (m.in_use)
      continue;
    m = PsxPadMap{};
    m.in_use = true;
    m.guid = std::string(guid ? guid : "").substr(0, 39);
    set_defaults(m.sources);
    for (int i = 0; i < kInputs; ++i)
      if (!s_global[i].empty())
        m.sources[i] = s_global[i];
    return &m;
  }
  return nullptr;
}

PsxPadMap *find_or_alloc(const char *guid) {
  PsxPadMap *m = find_map(guid);
  return m ? m : alloc_map(guid);
}

// Unknown keys are ignored. A known key replaces the whole list, so "none" stores an empty one,
// whereas a missing line leaves the earlier sources in place.
void parse_mapping_line(Sources &sources, const std::string &key, const std::string &value) {
  const std::string k = host_lower(key.substr(0, 31));
  for (int i = 0; i < kInputs; ++i)
    if (k == kPsxPadKeyName[i]) {
      sources[i] = normalised_list(value);
      return;
    }
}

// Clamps while the value is still a long, so a huge number from strtol cannot wrap when narrowed:
// 250 gives 100, -5 gives 0.
int clamp_pct(long v) { return (int)std::min(100L, std::max(0L, v)); }

// Whether the text holds a line (after leading blanks) that begins with "ls_" or "rs_".
bool has_stick_lines(const std::string &text) {
  for (const std::string &l : launcher_bind_files::split_lines(text)) {
    const size_t i = l.find_first_not_of(" \t");
    if (i != std::string::npos && (l.compare(i, 3, "ls_") == 0 || l.compare(i, 3, "rs_") == 0))
      return true;
  }
  return false;
}

// Rebuilds the whole store, so no device of a previous path survives. Empty text leaves the
// defaults and no devices.
void load_ini(const std::string &text) {
  set_defaults(s_global);
  for (PsxPadMap &m : s_maps)
    m = PsxPadMap{};
  std::string section;
  PsxPadMap *target = nullptr;
  for (std::string line : launcher_bind_files::split_lines(text)) {
    line = host_trim(line.substr(0, 255));
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      section = host_lower(line.substr(1, line.find(']') - 1).substr(0, 95));
      target = nullptr;
      // With no free slot target stays null and the section's lines are skipped.
      if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8)
        target = find_or_alloc(section.substr(8, 39).c_str());
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string key = host_trim(line.substr(0, eq)), value = host_trim(line.substr(eq + 1));
    if (section == "mapping") {
      parse_mapping_line(s_global, key, value);
    } else if (section.compare(0, 8, "mapping.") == 0 && target) {
      const std::string k = host_lower(key.substr(0, 31));
      if (k == "deadzone")
        target->deadzone = clamp_pct(std::strtol(value.c_str(), nullptr, 10));
      else if (k == "name_custom")
        target->name_custom = std::strtol(value.c_str(), nullptr, 10) != 0;
      else if (k == "name") {
        // write_ini stores names under [gamepads], so a name key here only fills a gap.
        if (target->name.empty())
          target->name = value.substr(0, 63);
      } else
        parse_mapping_line(target->sources, key, value);
    } else if (section == "gamepads") {
      const std::string guid = host_lower(key).substr(0, 39);
      // A device listed here gets a slot even without a mapping section of its own. write_ini puts
      // [gamepads] before [mapping], so on reload the slot starts from the defaults and its own
      // section then sets each input.
      if (PsxPadMap *m = find_or_alloc(guid.c_str()))
        m->name = value.substr(0, 63);
    }
  }
}

// An input that took another d-pad input's default while that input still holds it gets its own
// default back.
bool heal_dpad_cardinal_collisions(Sources &s) {
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    const std::string first = first_source(s[i]);
    if (first.empty() || first == kPsxPadDefaults[i])
      continue;
    // Only a real clash counts: with up and down both on "dpdown", up goes back to "dpup". Up on
    // "dpdown" with down on "dpup" is a swap and stays.
    for (int j = 0; j < 4; ++j)
      if (j != i && first == kPsxPadDefaults[j] && first_source(s[j]) == kPsxPadDefaults[j]) {
        s[i] = kPsxPadDefaults[i];
        changed = true;
        break;
      }
  }
  return changed;
}

// Must recognise the same headers load_ini consumes: write_ini would keep an unrecognised one and
// then write that section a second time. For "[mapping.abc]" the name is 12 - 0 - 1 = 11
// characters long.
bool owned_section(const std::string &line) {
  const size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '[')
    return false;
  const std::string name = host_lower(line.substr(i + 1, line.find(']', i) - i - 1).substr(0, 95));
  return name == "mapping" || name == "gamepads" || name.compare(0, 8, "mapping.") == 0;
}

void append_sources(std::string &out, const Sources &s) {
  char line[320];
  for (int i = 0; i < kInputs; ++i) {
    // Unbound has to be written out as "none", because a missing line would load as a default or
    // global source.
    std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxPadKeyName[i], s[i].empty() ? "none" : s[i].c_str());
    out += line;
  }
}

// Rereads the file first, so changes made elsewhere to foreign sections since loading survive. The
// store's own sections are replaced by what is in memory.
void write_ini() {
  using namespace launcher_bind_files;
  const char *path = s_path.c_str();
  std::string old;
  if (read_whole(path, old) == Read::unreadable)
    return;  // never replace what we could not read
  std::string out;
  bool owned = false;
  // Ownership lasts from one header to the next. Lines before the first header are kept, while
  // comments inside owned sections are dropped.
  for (const std::string &l : split_lines(old)) {
    const size_t i = l.find_first_not_of(" \t");
    if (i != std::string::npos && l[i] == '[')
      owned = owned_section(l);
    if (!owned && !l.empty())
      out += l + "\n";
  }
  // Nothing foreign was kept, so the file gets the standard head. Its [controller] section is not
  // owned, so later rewrites carry it along.
  if (out.empty())
    for (const char *h : kHead)
      out += std::string(h) + "\n";
  bool named = false;
  for (const PsxPadMap &m : s_maps)
    named |= m.in_use && !m.name.empty();
  if (named) {
    out += "[gamepads]\n";
    for (const PsxPadMap &m : s_maps)
      if (m.in_use && !m.name.empty())
        out += m.guid + " = " + m.name + "\n";
    out += "\n";
  }
  out += "[mapping]\n";
  append_sources(out, s_global);
  out += "\n";
  char line[96];
  for (const PsxPadMap &m : s_maps) {
    if (!m.in_use)
      continue;
    out += "[mapping." + m.guid + "]\n";
    std::snprintf(line, sizeof line, "%-9s = %d\n", "deadzone", clamp_pct(m.deadzone));
    out += line;
    std::snprintf(line, sizeof line, "%-9s = %d\n", "name_custom", m.name_custom ? 1 : 0);
    out += line;
    append_sources(out, m.sources);
    out += "\n";
  }
  write_whole(path, out);
}

// Loads once per path; later calls with the same path do not notice outside edits. Cutting p
// before the comparison lets an overlong path match its stored form.
void ensure_init(const char *path) {
  const std::string p = std::string(path ? path : "input.ini").substr(0, 1023);
  if (s_init && p == s_path)
    return;
  s_path = p;
  std::string text;
  const launcher_bind_files::Read r = launcher_bind_files::read_whole(s_path.c_str(), text);
  load_ini(text);
  bool healed = heal_dpad_cardinal_collisions(s_global);
  for (PsxPadMap &m : s_maps)
    if (m.in_use)
      healed |= heal_dpad_cardinal_collisions(m.sources);
  s_init = true;
  // A file without stick lines is rewritten to add them, and their presence stops this at the next
  // load. An unreadable file is left alone and the store runs on defaults.
  if (r == launcher_bind_files::Read::missing || (r == launcher_bind_files::Read::ok && (healed || !has_stick_lines(text))))
    write_ini();
}

void copy_out(const std::string &text, char *out, size_t size) {
  if (!out || size < 1)
    return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// "Gamepad" counts as no name: it is not remembered, and listings show a label built from the GUID
// instead.
bool usable_name(const std::string &n) { return !n.empty() && n != "Gamepad"; }

// The loaded store's profile of a non-empty GUID, created when missing; null when the GUID is
// empty or the store is full.
PsxPadMap *profile_for(const char *path, const char *guid) {
  ensure_init(path);
  return guid && guid[0] ? find_or_alloc(guid) : nullptr;
}

}  // namespace

extern "C" {

// Clearing s_init forces a reread even when the path is unchanged.
void tre_psx_pad_binds_init(const char *path) {
  s_init = false;
  ensure_init(path);
}

void tre_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone) {
  PsxPadMap *m = profile_for(path, guid);
  if (!m)
    return;
  const std::string n = name ? std::string(name).substr(0, 63) : std::string();
  if (usable_name(n) && (!m->name_custom || m->name.empty()))
    m->name = n;
  // A negative value keeps the stored dead zone, whereas tre_psx_pad_binds_save_profile turns it
  // into 10.
  if (deadzone >= 0)
    m->deadzone = std::min(deadzone, 100);
  write_ini();
}

void tre_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int name_custom,
                                    int deadzone) {
  PsxPadMap *m = profile_for(path, guid);
  if (!m)
    return;
  if (name && name[0])
    m->name = std::string(name).substr(0, 63);
  m->name_custom = name_custom ? 1 : 0;
  m->deadzone = deadzone < 0 ? 10 : std::min(deadzone, 100);
  write_ini();
}

void tre_psx_pad_binds_rename(const char *path, const char *guid, const char *name) {
  ensure_init(path);
  // An empty name skips profile_for, so it cannot create a slot.
  PsxPadMap *m = name && name[0] ? profile_for(path, guid) : nullptr;
  if (!m)
    return;
  m->name = std::string(name).substr(0, 63);
  m->name_custom = 1;
  write_ini();
}

// Clearing the slot is enough to remove the device from the file, since write_ini drops all owned
// sections and writes back only slots in use.
void tre_psx_pad_binds_delete(const char *path, const char *guid) {
  ensure_init(path);
  PsxPadMap *m = find_map(guid);
  if (!m)
    return;
  *m = PsxPadMap{};
  write_ini();
}

void tre_psx_pad_binds_set(const char *path, const char *guid, int input, int kind, int code, int direction) {
  ensure_init(path);
  PsxPadMap *m = input >= 0 && input < kInputs ? profile_for(path, guid) : nullptr;
  if (!m)
    return;
  std::string &s = m->sources[input];
  // The new binding replaces the whole list, alternatives included. A button SDL has no name for,
  // or a kind other than 1 and 2, leaves the input unbound.
  s.clear();
  if (kind == 1) {
    const char *n = SDL_GetGamepadStringForButton((SDL_GamepadButton)code);
    if (n)
      s = n;
  } else if (kind == 2) {
    const char *n = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code);
    // The sign is part of the source: the left stick's Y axis with direction -1 becomes "lefty-".
    // Direction 0 counts as positive.
    s = std::string(n ? n : "axis") + (direction < 0 ? "-" : "+");
  }
  s = s.substr(0, 47);
  write_ini();
}

void tre_psx_pad_binds_reset(const char *path, const char *guid) {
  if (PsxPadMap *m = profile_for(path, guid)) {
    // Restores the built-in defaults, not the global mapping a new slot copies. Name and dead zone
    // stay.
    set_defaults(m->sources);
    write_ini();
  }
}

void tre_psx_pad_binds_label(const char *path, const char *guid, int input, char *out, size_t out_size) {
  ensure_init(path);
  if (!out || out_size < 1)
    return;
  if (input < 0 || input >= kInputs) {
    copy_out("(unbound)", out, out_size);
    return;
  }
  const PsxPadMap *m = find_map(guid);
  // An empty list at one level passes on to the next: device, global mapping, default.
  std::string s = m ? first_source(m->sources[input]) : std::string();
  if (s.empty())
    s = first_source(s_global[input]);
  if (s.empty())
    s = kPsxPadDefaults[input];
  copy_out(s, out, out_size);
}

int tre_psx_pad_binds_known_count(const char *path) {
  ensure_init(path);
  int n = 0;
  for (const PsxPadMap &m : s_maps)
    n += m.in_use;
  return n;
}

int tre_psx_pad_binds_known_at(const char *path, int index, char *guid_out, size_t guid_size, char *name_out,
                               size_t name_size) {
  ensure_init(path);
  if (index < 0)
    return 0;
  for (const PsxPadMap &m : s_maps) {
    // The index drops only on slots in use, because the first test short-circuits. With slots 0
    // and 2 used, index 1 steps past slot 0, ignores slot 1 and lands on slot 2.
    if (!m.in_use || index-- > 0)
      continue;
    if (guid_out && guid_size > 0)
      copy_out(m.guid, guid_out, guid_size);
    if (name_out && name_size > 0) {
      if (usable_name(m.name))
        copy_out(m.name, name_out, name_size);
      else if (m.guid.size() >= 8)
        std::snprintf(name_out, name_size, "Controller \xE2\x80\xA6%s", m.guid.c_str() + m.guid.size() - 8);
      else
        copy_out("Controller", name_out, name_size);
    }
    return 1;
  }
  return 0;
}

void tre_psx_pad_binds_name(const char *path, const char *guid, char *out, size_t out_size) {
  ensure_init(path);
  if (!out || out_size < 1)
    return;
  const PsxPadMap *m = find_map(guid);
  // Returns the stored name as it is, empty for an unknown device, without the "Controller"
  // fallback of the listing.
  copy_out(m ? m->name : std::string(), out, out_size);
}

int tre_psx_pad_binds_name_is_custom(const char *path, const char *guid) {
  ensure_init(path);
  const PsxPadMap *m = find_map(guid);
  return m && m->name_custom ? 1 : 0;
}

int tre_psx_pad_binds_deadzone(const char *path, const char *guid) {
  ensure_init(path);
  const PsxPadMap *m = find_map(guid);
  // An unknown device reads as 10, the value a fresh slot starts with.
  return m ? clamp_pct(m->deadzone) : 10;
}

}  // extern "C"
