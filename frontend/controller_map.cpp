// Controller maps and input.ini: the 24-entry map with its defaults, the per-device maps, the
// source-list grammar and the file reader.
#include "frontend/controller_map.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "frontend/host_files.h"
#include "frontend/host_settings.h"
#include "frontend/psx_keybinds.h"

namespace {

// The default sources of the 24 inputs, in map order (names and bits: psx_default_button_map).
const char *const kDefaultSources[PSX_MAP_INPUTS] = {
    "dpup",    "dpdown",  "dpleft",  "dpright", "a",          "b",          "x",           "y",
    "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",  "lefty+",  "leftx-",  "leftx+",  "righty-",    "righty+",    "rightx-",     "rightx+",
};

// Entry i takes its bit, name and digital bit from entry i of psx_default_button_map.
// load_input_config later pairs the same index with kDefaultSources, so the two tables must keep
// one order.
ControllerMap empty_map() {
  ControllerMap m;
  for (size_t i = 0; i < m.size(); ++i) {
    const PsxButtonDefault &d = psx_default_button_map[i];
    m[i] = PsxButtonMap{d.bit, d.name, {}, d.digital};
  }
  return m;
}

// These values go into InputSource::kind unchanged, so they must stay equal to the numbers
// documented there.
enum Kind { BUTTON = 1, ABOVE = 2, BELOW = 3 };

// Words with a fixed meaning; "sign" words take the element's sign.
struct Word {
  const char *word;
  int kind; // BUTTON, ABOVE, BELOW, or 0 for an axis whose side the sign picks
  int code;
  bool trigger; // above, or below with a minus sign
};
// add_word searches this from the top with an exact compare, and parse_source_list lower-cases its
// input first, so a new word must be spelled in lower case. Aliases simply repeat a code: "back",
// "view" and "select" all give button 4.
const Word kWords[] = {
    {"a", BUTTON, 0},          {"b", BUTTON, 1},           {"x", BUTTON, 2},          {"y", BUTTON, 3},
    {"back", BUTTON, 4},       {"view", BUTTON, 4},        {"select", BUTTON, 4},     {"guide", BUTTON, 5},
    {"start", BUTTON, 6},      {"menu", BUTTON, 6},        {"leftstick", BUTTON, 7},  {"rightstick", BUTTON, 8},
    {"leftshoulder", BUTTON, 9}, {"lb", BUTTON, 9},        {"l1", BUTTON, 9},         {"rightshoulder", BUTTON, 10},
    {"rb", BUTTON, 10},        {"r1", BUTTON, 10},         {"dpup", BUTTON, 11},      {"dpadup", BUTTON, 11},
    {"dpdown", BUTTON, 12},    {"dpaddown", BUTTON, 12},   {"dpleft", BUTTON, 13},    {"dpadleft", BUTTON, 13},
    {"dpright", BUTTON, 14},   {"dpadright", BUTTON, 14},  {"lefttrigger", 0, 4, true}, {"lt", 0, 4, true},
    {"l2", 0, 4, true},        {"righttrigger", 0, 5, true}, {"rt", 0, 5, true},      {"r2", 0, 5, true},
    {"leftx", 0, 0},           {"lefty", 0, 1},            {"rightx", 0, 2},          {"righty", 0, 3},
    {"lsright", ABOVE, 0},     {"lsleft", BELOW, 0},       {"lsdown", ABOVE, 1},      {"lsup", BELOW, 1},
    {"rsright", ABOVE, 2},     {"rsleft", BELOW, 2},       {"rsdown", ABOVE, 3},      {"rsup", BELOW, 3},
};

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool word_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// The table is tried first, then SDL's own button names, then its axis names. A word that none of
// them knows adds nothing, and the rest of the list still counts.
void add_word(std::vector<InputSource> &out, const std::string &word, int sign) {
  for (const Word &w : kWords) {
    if (word != w.word)
      continue;
    // The sign is ignored for buttons and fixed sides: "lsup+" still gives {BELOW, 1}. It picks
    // the side of a stick axis, so "leftx+" gives {ABOVE, 0} and "leftx-" gives {BELOW, 0}. A
    // trigger without a sign counts as ABOVE.
    if (w.kind == BUTTON || w.kind == ABOVE || w.kind == BELOW)
      out.push_back({w.kind, w.code});
    else if (w.trigger)
      out.push_back({sign < 0 ? BELOW : ABOVE, w.code});
    else if (sign != 0)
      out.push_back({sign > 0 ? ABOVE : BELOW, w.code});
    // Returns even when nothing was added. A bare "leftx" has no side and binds nothing here;
    // falling through would let the SDL axis lookup below bind it as ABOVE.
    return;
  }
  const SDL_GamepadButton b = SDL_GetGamepadButtonFromString(word.c_str());
  if (b != SDL_GAMEPAD_BUTTON_INVALID) {
    out.push_back({BUTTON, (int32_t)b});
    return;
  }
  const SDL_GamepadAxis a = SDL_GetGamepadAxisFromString(word.c_str());
  // Unlike the stick words of the table, an axis found only by SDL counts as ABOVE when it carries
  // no sign.
  if (a != SDL_GAMEPAD_AXIS_INVALID)
    out.push_back({sign < 0 ? BELOW : ABOVE, (int32_t)a});
}

// Replaces the old sources instead of adding to them, so the last line for a key wins and an empty
// value unbinds the input. A key that matches no entry is ignored.
void set_sources(ControllerMap &map, const std::string &key, const std::string &value) {
  for (PsxButtonMap &e : map)
    if (key == e.name)
      e.sources = parse_source_list(value);
}

// Works line by line, with section and target as the only memory between lines. target is non-null
// only inside a [mapping.<guid>] section with a GUID. Lines that fit no rule are skipped without a
// message.
void read_file(std::istream &in) {
  bool enabled = true;
  std::string section;
  ControllerMap *target = nullptr;
  std::string raw;
  while (std::getline(in, raw)) {
    // A comment may start anywhere in a line, so no key or value can contain ';' or '#'.
    const size_t cut = raw.find_first_of(";#");
    const std::string line = host_trim(cut == std::string::npos ? raw : raw.substr(0, cut));
    if (line.empty())
      continue;
    // A lone "[" fails the second test, so a line that passes has at least two characters and
    // size() - 2 can't wrap.
    if (line.front() == '[' && line.back() == ']') {
      section = host_lower(host_trim(line.substr(1, line.size() - 2)));
      // Without this, keys under an unrelated section would still go to the device map chosen
      // before it.
      target = nullptr;
      if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
        const std::string guid = section.substr(8);
        auto it = controller_maps_by_guid.find(guid);
        // A new device map starts as a copy of the global map as read so far, so [mapping] lines
        // further down don't reach it. A repeated section for the same GUID goes on editing the
        // existing map.
        if (it == controller_maps_by_guid.end())
          it = controller_maps_by_guid.emplace(guid, controller_map).first;
        // The pointer survives later insertions, because unordered_map keeps its elements in place
        // when it rehashes.
        target = &it->second;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string key = host_lower(host_trim(line.substr(0, eq))), value = host_trim(line.substr(eq + 1));
    if (section == "controller") {
      if (key == "enabled") {
        // A value outside both lists leaves the setting as it was.
        const std::string v = host_lower(value);
        if (v == "1" || v == "true" || v == "yes" || v == "on")
          enabled = true;
        else if (v == "0" || v == "false" || v == "no" || v == "off")
          enabled = false;
      } else if (key == "deadzone") {
        // Text without a leading number reads as 0. The result is held to 0..32767, so "40000"
        // becomes 32767 and "-5" becomes 0.
        const long n = std::strtol(value.c_str(), nullptr, 10);
        controller_deadzone = (int)std::min(32767L, std::max(0L, n));
      }
    } else if (section == "mapping") {
      set_sources(controller_map, key, value);
    } else if (target) {
      set_sources(*target, key, value);
    }
  }
  // Done after the whole file is read, so the position of the "enabled" line doesn't matter. The
  // device maps must be cleared too, since they hold their own copies of the sources and
  // controller_map_for prefers them.
  if (!enabled) {
    for (PsxButtonMap &e : controller_map)
      e.sources.clear();
    for (auto &[guid, map] : controller_maps_by_guid)
      for (PsxButtonMap &e : map)
        e.sources.clear();
  }
}

} // namespace

ControllerMap controller_map = empty_map();
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

std::vector<InputSource> parse_source_list(const std::string &list) {
  std::vector<InputSource> out;
  size_t start = 0;
  // With "a,b" (size 3) start goes 0, 2, 4 and the loop ends. The <= gives an empty list or a
  // trailing comma one empty element, which is skipped below.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos)
      comma = list.size();
    std::string element = host_lower(host_trim(list.substr(start, comma - start)));
    start = comma + 1;
    // These words only skip their own element: "none,a" still binds a, while "none" alone leaves
    // the input without sources.
    if (element.empty() || element == "none" || element == "disabled")
      continue;
    int sign = 0;
    const char last = element.back();
    // "lefty-" splits into "lefty" and -1. The size test guards the index, and a sign that doesn't
    // follow a word character stays part of the element.
    if ((last == '+' || last == '-') && element.size() >= 2 && word_char(element[element.size() - 2])) {
      sign = last == '+' ? 1 : -1;
      element.pop_back();
    }
    add_word(out, element, sign);
  }
  return out;
}

void apply_sources_to_map(ControllerMap &map, const char *name, const char *list) {
  if (!name || !list)
    return;
  for (PsxButtonMap &e : map)
    if (!std::strcmp(e.name, name))
      e.sources = parse_source_list(list);
}

// The result refers to one of the global maps. Don't keep it across load_input_config, which
// clears the device maps. Their keys are lower-cased on reading, so a GUID in upper case finds no
// device map.
const ControllerMap &controller_map_for(const PlayerInput &player) {
  if (player.gamepad_guid[0]) {
    const auto it = controller_maps_by_guid.find(player.gamepad_guid);
    if (it != controller_maps_by_guid.end())
      return it->second;
  }
  return controller_map;
}

const std::string &input_ini_default_text() {
  static const std::string text = [] {
    std::string t = "; Ferrule input mapping. PSX buttons are active when any listed source is pressed.\n"
                    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
                    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
                    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
                    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
                    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
                    "\n"
                    "[controller]\n"
                    "enabled = true\n"
                    "device = 0\n"
                    "deadzone = 3277\n"
                    "\n"
                    "[mapping]\n";
    for (int i = 0; i < PSX_MAP_INPUTS; ++i)
      t += std::string(psx_default_button_map[i].name) + " = " + kDefaultSources[i] + "\n";
    return t;
  }();
  return text;
}

void load_input_config(const char *argv0) {
  // The defaults go in first and the file is read over them, so a key absent from input.ini keeps
  // its default sources.
  for (PsxButtonMap &e : controller_map)
    e.sources.clear();
  for (int i = 0; i < PSX_MAP_INPUTS; ++i)
    apply_sources_to_map(controller_map, psx_default_button_map[i].name, kDefaultSources[i]);
  controller_maps_by_guid.clear();
  const std::string path = (std::filesystem::path(host_exe_dir(argv0)) / "input.ini").string();
  std::error_code ec;
  // exists also returns false when the check itself fails; testing ec keeps such a failure from
  // being taken for a missing file. A newly written file isn't read back, as its mapping is the
  // one already set.
  if (!std::filesystem::exists(path, ec) && !ec) {
    host_write_new_file(path, input_ini_default_text());
  } else if (host_regular_file(path, "the controller keeps its default mapping")) {
    if (std::ifstream in{path})
      read_file(in);
  }
  psx_keybinds_init(argv0);
}
