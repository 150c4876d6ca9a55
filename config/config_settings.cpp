// settings.toml: the lenient reader and the writer of the flagged keys.
#include "config/config_internal.h"

#include <algorithm>
#include <cstdlib>

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;
using toml::value;

// ---- reading ----------------------------------------------------------------------------------
// Every reader leaves the value and its flag alone when the key is absent, of another TOML type
// or outside the accepted values.

const value *key_of(const value &table, const char *key) {
  // The argument must be a table, since as_table throws on anything else. The pointer returned
  // leads into the parsed document and is valid only while that document lives; null means the key
  // is absent.
  const auto &t = table.as_table();
  const auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

// A table of the file; a top-level key of that name holding anything else is skipped like any
// other bad key.
const value *table_of(const value &root, const char *name) {
  const value *t = key_of(root, name);
  // Null covers both an absent name and one of another type, such as video = 3 or an array of
  // [[video]] tables.
  return t && t->is_table() ? t : nullptr;
}

bool int_of(const value &t, const char *key, int64_t &out) {
  const value *v = key_of(t, key);
  // No conversion takes place: a float such as 2.0 or a quoted number is refused, and out keeps
  // its value.
  if (!v || !v->is_integer()) return false;
  out = v->as_integer();
  return true;
}

// Compared as unsigned 64-bit numbers, so negative values are out of range.
template <typename T>
void read_range(const value &t, const char *key, uint64_t lo, uint64_t hi, T &out, bool &has) {
  // The number goes into a local first, so a refused one never touches the field. Out of range
  // means ignored, not clamped: supersampling = 5 behaves as if the key were missing.
  int64_t v = 0;
  if (!int_of(t, key, v)) return;
  const auto u = static_cast<uint64_t>(v);
  if (u < lo || u > hi) return;
  out = static_cast<T>(v);
  has = true;
}

void read_flag(const value &t, const char *key, bool &out, bool &has) {
  const value *v = key_of(t, key);
  // Only true and false count; the integer 1 is not taken as true.
  if (!v || !v->is_boolean()) return;
  out = v->as_boolean();
  has = true;
}

bool string_of(const value &t, const char *key, std::string &out) {
  const value *v = key_of(t, key);
  if (!v || !v->is_string()) return false;
  out = v->as_string();
  return true;
}

void read_text(const value &t, const char *key, std::string &out, bool &has) {
  std::string s;
  // An empty string is treated like an absent key, so a blank entry in the file does not override
  // anything.
  if (!string_of(t, key, s) || s.empty()) return;
  out = std::move(s);
  has = true;
}

void read_path(const value &t, const char *key, fs::path &out, bool &has) {
  std::string s;
  // The same rule for empty text as in read_text. The path is kept as written; a relative one is
  // not resolved here.
  if (!string_of(t, key, s) || s.empty()) return;
  out = fs::path(s);
  has = true;
}

// One of a list of exact words, stored as the number paired with it.
template <typename T, size_t N>
void read_word(const value &t, const char *key, const std::pair<const char *, T> (&words)[N], T &out, bool &has) {
  std::string s;
  if (!string_of(t, key, s)) return;
  // Several words may carry the same number, as "off" and "immediate" do for vsync. Case matters,
  // and an unknown word runs through the loop without touching the field or the flag.
  for (const auto &[word, number] : words) {
    if (s == word) {
      out = number;
      has = true;
      return;
    }
  }
}

// The nearest of the steps, a tie going to the smaller; the flag is always set.
template <size_t N>
void read_step(const value &t, const char *key, const uint32_t (&steps)[N], uint32_t &out, bool &has) {
  int64_t v = 0;
  if (!int_of(t, key, v)) return;
  // The value is cut to 32 bits and then held in 64, so the differences below cannot overflow.
  const int64_t x = static_cast<int32_t>(v);
  uint32_t best = steps[0];
  for (uint32_t s : steps) {
    // The strict comparison lets the earlier step win a tie, which is the smaller one only while
    // the steps are listed in ascending order. A rewind_depth of 125 is 25 away from both 100 and
    // 150 and gives 100; a rewind_interval of 10 gives 8 rather than 12.
    if (std::llabs(x - int64_t{s}) < std::llabs(x - int64_t{best})) best = s;
  }
  out = best;
  has = true;
}

void read_video(const value &t, UserSettings &s) {
  // The numbers here have to match the ones the name functions of the writer turn back into words;
  // otherwise a load followed by a save would change the setting.
  static constexpr std::pair<const char *, int32_t> kRenderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
  static constexpr std::pair<const char *, uint32_t> kTextureFilters[] = {{"nearest", 0}, {"bilinear", 1}};
  static constexpr std::pair<const char *, uint32_t> kFmvFilters[] = {
      {"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
  static constexpr std::pair<const char *, uint32_t> kCrtFilters[] = {
      {"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
  // Five words map to three numbers, and the writer knows one word for each. A file that says
  // "off" is therefore written back as "immediate", with the same effect.
  static constexpr std::pair<const char *, int32_t> kVsync[] = {
      {"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};
  static constexpr uint32_t kRewindDepths[] = {50, 100, 150, 200};
  static constexpr uint32_t kRewindIntervals[] = {1, 4, 8, 12, 15};

  read_word(t, "renderer", kRenderers, s.renderer, s.has_renderer);
  read_range(t, "supersampling", 1, 4, s.supersampling, s.has_supersampling);
  read_range(t, "window_width", 640, 3840, s.window_width, s.has_window_width);
  read_flag(t, "antialiasing", s.antialiasing, s.has_antialiasing);
  read_word(t, "texture_filtering", kTextureFilters, s.texture_filtering, s.has_texture_filtering);
  read_word(t, "fmv_filter", kFmvFilters, s.fmv_filter, s.has_fmv_filter);
  read_flag(t, "geometry_correction", s.geometry_correction, s.has_geometry_correction);
  read_flag(t, "perspective_texturing", s.perspective_texturing, s.has_perspective_texturing);
  read_word(t, "crt_filter", kCrtFilters, s.crt_filter, s.has_crt_filter);
  read_flag(t, "auto_skip_fmv", s.auto_skip_fmv, s.has_auto_skip_fmv);
  read_flag(t, "turbo_loads", s.turbo_loads, s.has_turbo_loads);
  read_flag(t, "fast_boot", s.fast_boot, s.has_fast_boot);
  read_flag(t, "bios_hle", s.bios_hle, s.has_bios_hle);

  // An integer, else a boolean; anything outside 0..2 is 0.
  if (const value *v = key_of(t, "fullscreen"); v && (v->is_integer() || v->is_boolean())) {
    // The unsigned cast makes a negative integer huge, so the test on the next line sends -1 to 0
    // along with 3 and above. A boolean true becomes 1. Unlike most keys, a bad integer still sets
    // the flag.
    const auto mode = v->is_integer() ? static_cast<uint32_t>(v->as_integer()) : (v->as_boolean() ? 1u : 0u);
    s.fullscreen = mode <= 2 ? mode : 0;
    s.has_fullscreen = true;
  }
  read_flag(t, "low_latency_input", s.low_latency_input, s.has_low_latency_input);
  read_word(t, "vsync", kVsync, s.vsync, s.has_vsync);
  read_flag(t, "frame_interpolation", s.frame_interpolation, s.has_frame_interpolation);
  // Kept even when refused; only 0 (the display rate) and rates from 90 count as set.
  if (int64_t v = 0; int_of(t, "frame_interpolation_fps", v)) {
    s.frame_interpolation_fps = static_cast<int32_t>(v);
    // With 60 in the file, the field holds 60 while the flag is false, so code has to look at the
    // flag before using the rate. Such a value is also left out on saving.
    s.has_frame_interpolation_fps = s.frame_interpolation_fps == 0 || s.frame_interpolation_fps >= 90;
  }
  if (std::string text; string_of(t, "aspect_ratio", text))
    if (parse_aspect_ratio(text, s.aspect_ratio_w, s.aspect_ratio_h)) s.has_aspect_ratio = true;
  read_flag(t, "adaptive_view", s.adaptive_view, s.has_adaptive_view);
  read_flag(t, "rewind", s.rewind, s.has_rewind);
  read_step(t, "rewind_depth", kRewindDepths, s.rewind_depth, s.has_rewind_depth);
  read_step(t, "rewind_interval", kRewindIntervals, s.rewind_interval, s.has_rewind_interval);
}

void read_audio(const value &t, UserSettings &s) {
  read_flag(t, "spu_hq", s.spu_hq, s.has_spu_hq);
  if (int64_t v = 0; int_of(t, "frequency", v)) {
    const auto rate = static_cast<uint32_t>(v);
    // The rate must equal one of these four; there is no rounding to the nearest, so 22050 leaves
    // the setting alone.
    if (rate == 32000 || rate == 32040 || rate == 44100 || rate == 48000) {
      s.frequency = rate;
      s.has_frequency = true;
    }
  }
}

void read_memcard(const value &t, UserSettings &s) {
  read_path(t, "dir", s.memcard_dir, s.has_memcard_dir);
  read_path(t, "card1", s.card1, s.has_card1);
  read_path(t, "card2", s.card2, s.has_card2);
  read_flag(t, "enable1", s.enable1, s.has_enable1);
  read_flag(t, "enable2", s.enable2, s.has_enable2);
}

void read_timing(const value &t, UserSettings &s) {
  if (std::string mode; string_of(t, "mode", mode)) {
    // The lower-cased form is what gets compared and stored, so "Medium" is kept as "medium".
    mode = lower_ascii(mode);
    for (const char *known : {"stock", "off", "medium", "permissive", "easy", "custom"}) {
      // A name outside the list leaves both the mode and its flag untouched, whereas the game.toml
      // reader stores any name it finds.
      if (mode != known) continue;
      s.timing_mode = mode;
      s.has_timing_mode = true;
      break;
    }
  }
  read_range(t, "extra_early", 0, 60, s.extra_early, s.has_extra_early);
  read_range(t, "extra_late", 0, 60, s.extra_late, s.has_extra_late);
}

void read_controller(const value &t, UserSettings &s) {
  constexpr uint32_t kMaxDeadzone = 32767;
  // Ports count from 0 in the arrays and from 1 in the key names, so port 0 is read from
  // p1_device, p1_analog, p1_mode and p1_deadzone.
  for (int port = 0; port < UserSettings::kPorts; ++port) {
    const std::string p = fmt::format("p{}_", port + 1);
    read_text(t, (p + "device").c_str(), s.pad_device[port], s.has_pad_device[port]);
    // The boolean goes through a local pair because the field stores a mode number. The initial
    // true is never used, since the value counts only when has_analog was set.
    bool analog = true, has_analog = false;
    read_flag(t, (p + "analog").c_str(), analog, has_analog);
    if (has_analog) {
      s.pad_mode[port] = analog ? kPadModeAnalog : kPadModeDigital;
      s.has_pad_mode[port] = true;
    }
    // The mode word is read after the boolean and replaces it. An unknown word also does so, as
    // analog: p1_analog = false with p1_mode = "foo" ends analog.
    if (std::string mode; string_of(t, (p + "mode").c_str(), mode)) {
      s.pad_mode[port] = pad_mode_from_settings_string(mode, kPadModeAnalog);
      s.has_pad_mode[port] = true;
    }
    read_range(t, (p + "deadzone").c_str(), 0, kMaxDeadzone, s.pad_deadzone[port], s.has_pad_deadzone[port]);
  }
  read_flag(t, "multitap", s.multitap, s.has_multitap);
  read_flag(t, "multitap_analog", s.multitap_analog, s.has_multitap_analog);
  read_range(t, "deadzone", 0, kMaxDeadzone, s.deadzone, s.has_deadzone);
  // The filling has to follow the port loop above, which tells what each port has of its own. With
  // deadzone = 8000 and p2_deadzone = 4000, port 2 keeps 4000 and the others get 8000. The filled
  // ports count as set from then on, so a save writes a line for each.
  if (!s.has_deadzone) return;
  // The common dead zone fills every port that has none of its own.
  for (int port = 0; port < UserSettings::kPorts; ++port) {
    if (s.has_pad_deadzone[port]) continue;
    s.pad_deadzone[port] = s.deadzone;
    s.has_pad_deadzone[port] = true;
  }
}

// ---- writing ----------------------------------------------------------------------------------

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string toml_string(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
      else
        out += c;
    }
  }
  return out + "\"";
}

// Paths in generic form: forward slashes, also where the text came with backslashes.
std::string toml_string(const fs::path &path) {
  std::string text = path.generic_string();
  // On POSIX systems a backslash is an ordinary character that generic_string leaves alone, so
  // this step does the conversion there: C:\games\a.bin is written as C:/games/a.bin.
  std::replace(text.begin(), text.end(), '\\', '/');
  return toml_string(text);
}

// Booleans need their own overload, because std::to_string would print 1 or 0, which read_flag
// does not accept as a boolean.
std::string text_of(bool v) { return v ? "true" : "false"; }
std::string text_of(int32_t v) { return std::to_string(v); }
std::string text_of(uint32_t v) { return std::to_string(v); }

// Collects the file's text in one string. The key arguments carry their own equals sign and
// padding, so they go out unescaped and must be valid TOML as they stand. A line whose flag is
// false leaves no trace, which is how unset keys stay out of the file.
class Writer {
 public:
  template <typename T>
  void line(bool flagged, const char *key, const T &value) {
    if (flagged) out_ += fmt::format("{}{}\n", key, text_of(value));
  }
  void quoted_line(bool flagged, const char *key, const std::string &text) {
    // The text argument has been worked out by the caller before the flag is looked at, so it must
    // be computable for an unset field too.
    if (flagged) out_ += fmt::format("{}{}\n", key, toml_string(text));
  }
  // Paths have a method of their own so that the path overload of toml_string changes the slashes;
  // a device name or player name keeps its backslashes, escaped.
  void path_line(bool flagged, const char *key, const fs::path &path) {
    if (flagged) out_ += fmt::format("{}{}\n", key, toml_string(path));
  }
  // An empty line and the header.
  void table(const char *name) { out_ += fmt::format("\n[{}]\n", name); }
  void raw(const char *text) { out_ += text; }
  const std::string &text() const { return out_; }

 private:
  std::string out_;
};

// The reverse of the reader's word table. Numbers outside it also give a word that can be read
// back: here any value but 1 and 2 becomes "software".
const char *renderer_name(int32_t v) { return v == 2 ? "vulkan" : v == 1 ? "opengl" : "software"; }
const char *fmv_filter_name(uint32_t v) {
  switch (v) {
  case 0: return "nearest";
  case 1: return "bilinear";
  case 2: return "sharp";
  // Covers 3 and any number above it.
  default: return "bicubic";
  }
}
const char *crt_filter_name(uint32_t v) {
  switch (v) {
  case 1: return "crt";
  case 2: return "composite";
  case 3: return "trinitron";
  // Covers 0 and any number above 3, in contrast to the function above, whose default is its last
  // word.
  default: return "raw";
  }
}
// Any negative number gives "adaptive" and any positive one "on".
const char *vsync_name(int32_t v) { return v == 0 ? "immediate" : v < 0 ? "adaptive" : "on"; }

void write_video(Writer &w, const UserSettings &s) {
  // The header is written even when no key follows. It goes through raw because the introductory
  // text already ends with an empty line, and table() would add a second.
  w.raw("[video]\n");
  w.quoted_line(s.has_renderer, "renderer          = ", renderer_name(s.renderer));
  w.line(s.has_supersampling, "supersampling     = ", s.supersampling);
  w.line(s.has_window_width, "window_width      = ", s.window_width);
  w.line(s.has_antialiasing, "antialiasing      = ", s.antialiasing);
  w.quoted_line(s.has_texture_filtering, "texture_filtering = ", s.texture_filtering ? "bilinear" : "nearest");
  w.quoted_line(s.has_fmv_filter, "fmv_filter        = ", fmv_filter_name(s.fmv_filter));
  w.line(s.has_geometry_correction, "geometry_correction   = ", s.geometry_correction);
  w.line(s.has_perspective_texturing, "perspective_texturing = ", s.perspective_texturing);
  w.quoted_line(s.has_crt_filter, "crt_filter        = ", crt_filter_name(s.crt_filter));
  w.line(s.has_auto_skip_fmv, "auto_skip_fmv     = ", s.auto_skip_fmv);
  // This key and bios_hle belong under [video] because the reader looks for them in that table.
  w.line(s.has_fast_boot, "fast_boot         = ", s.fast_boot);
  w.line(s.has_bios_hle, "bios_hle          = ", s.bios_hle);
  w.line(s.has_fullscreen, "fullscreen        = ", s.fullscreen);
  w.line(s.has_low_latency_input, "low_latency_input = ", s.low_latency_input);
  w.quoted_line(s.has_vsync, "vsync             = ", vsync_name(s.vsync));
  w.line(s.has_frame_interpolation, "frame_interpolation = ", s.frame_interpolation);
  w.line(s.has_frame_interpolation_fps, "frame_interpolation_fps = ", s.frame_interpolation_fps);
  // Width and height are joined into the "W:H" form the reader parses, for example "16:9". The
  // text is built regardless, but goes out only when flagged.
  w.quoted_line(s.has_aspect_ratio, "aspect_ratio      = ", fmt::format("{}:{}", s.aspect_ratio_w, s.aspect_ratio_h));
  w.line(s.has_adaptive_view, "adaptive_view     = ", s.adaptive_view);
  w.line(s.has_rewind, "rewind            = ", s.rewind);
  w.line(s.has_rewind_depth, "rewind_depth      = ", s.rewind_depth);
  w.line(s.has_rewind_interval, "rewind_interval   = ", s.rewind_interval);
}

void write_controller(Writer &w, const UserSettings &s) {
  // The whole table is left out when nothing in it is flagged, so each key written below has to be
  // part of this test. One missing here would be lost when it is the only one set.
  bool any = s.has_deadzone || s.has_multitap || s.has_multitap_analog;
  for (int port = 0; port < UserSettings::kPorts; ++port)
    any = any || s.has_pad_device[port] || s.has_pad_mode[port] || s.has_pad_deadzone[port];
  if (!any) return;
  w.table("controller");
  for (int port = 0; port < UserSettings::kPorts; ++port) {
    const int n = port + 1;
    w.quoted_line(s.has_pad_device[port], fmt::format("p{}_device = ", n).c_str(), s.pad_device[port]);
    // Modes are always written as words; the boolean form is not used. A file with p1_analog =
    // false comes back with p1_mode = "digital", which the reader treats the same.
    w.quoted_line(s.has_pad_mode[port], fmt::format("p{}_mode   = ", n).c_str(), pad_mode_to_string(s.pad_mode[port]));
    w.line(s.has_pad_deadzone[port], fmt::format("p{}_deadzone = ", n).c_str(), s.pad_deadzone[port]);
  }
  w.line(s.has_multitap, "multitap  = ", s.multitap);
  w.line(s.has_multitap_analog, "multitap_analog = ", s.multitap_analog);
  // The first port's dead zone takes precedence over the common one. After loading deadzone = 8000
  // and p1_deadzone = 4000, this line says 4000, while the other ports hold 8000 through their own
  // lines above, which win on the next load.
  w.line(s.has_deadzone || s.has_pad_deadzone[0], "deadzone  = ",
         s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
}

// The text is built from the flagged fields alone, so comments added by hand and keys without a
// field are not carried over. Apart from [video] and [audio], a table appears only if it has
// something to hold.
std::string settings_text(const UserSettings &s) {
  Writer w;
  w.raw("# ferrule user settings - written by the launcher. Safe to hand-edit.\n"
        "# Overrides the bundled game.toml; the command line overrides this file.\n"
        "\n");
  write_video(w, s);

  w.table("audio");
  w.line(s.has_frequency, "frequency = ", s.frequency);
  w.line(s.has_spu_hq, "spu_hq = ", s.spu_hq);

  if (s.has_rewind_pad || s.has_save_state_menu_pad) {
    w.table("hotkeys");
    w.line(s.has_rewind_pad, "rewind_pad = ", s.rewind_pad);
    w.line(s.has_save_state_menu_pad, "save_state_menu_pad = ", s.save_state_menu_pad);
  }
  if (s.has_skip_launcher) {
    w.table("launcher");
    w.line(true, "skip_launcher = ", s.skip_launcher);
  }
  // A flagged but empty name is left out, in line with read_text, which would ignore it on
  // loading. Testing both texts first avoids a header with nothing under it.
  const bool player = s.has_player_name && !s.player_name.empty();
  const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
  if (player || lobby) {
    w.table("netplay");
    w.quoted_line(player, "player_name = ", s.player_name);
    w.quoted_line(lobby, "lobby_url = ", s.lobby_url);
  }
  if (s.has_bios_path) {
    w.table("bios");
    w.path_line(true, "path = ", s.bios_path);
  }
  // Either key is enough for the header, and each line still checks its own flag.
  if (s.has_disc_path || s.has_disc_selected) {
    w.table("disc");
    w.path_line(s.has_disc_path, "path = ", s.disc_path);
    w.line(s.has_disc_selected, "selected = ", s.disc_selected);
  }
  if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
    w.table("memcard");
    w.path_line(s.has_memcard_dir, "dir     = ", s.memcard_dir);
    w.path_line(s.has_card1, "card1   = ", s.card1);
    w.path_line(s.has_card2, "card2   = ", s.card2);
    w.line(s.has_enable1, "enable1 = ", s.enable1);
    w.line(s.has_enable2, "enable2 = ", s.enable2);
  }
  write_controller(w, s);
  if (s.has_language) {
    w.table("localization");
    w.quoted_line(true, "language = ", s.language);
  }
  if (s.has_timing_mode || s.has_extra_early || s.has_extra_late) {
    w.table("quillet_timing");
    w.quoted_line(s.has_timing_mode, "mode = ", s.timing_mode);
    w.line(s.has_extra_early, "extra_early = ", s.extra_early);
    w.line(s.has_extra_late, "extra_late = ", s.extra_late);
  }
  return w.text();
}

}  // namespace

int32_t pad_mode_from_settings_string(const std::string &text, int32_t fallback) {
  const std::string mode = lower_ascii(text);
  // "hybrid" is taken as analog, while pad_mode_from_string stops with an error on it; a word in
  // the user's file should not end the load.
  if (mode == "analog" || mode == "hybrid") return kPadModeAnalog;
  if (mode == "digital") return kPadModeDigital;
  return fallback;
}

// Any number other than the digital one gives "analog", so a "hybrid" read from the file is saved
// as "analog".
const char *pad_mode_to_string(int32_t mode) { return mode == kPadModeDigital ? "digital" : "analog"; }

// Returns the defaults when there is no usable file. An empty path, a missing file and a failed
// status query leave parse_error alone; a folder or unparsable text sets it, so the caller can
// tell a first start from a damaged file.
UserSettings load_user_settings(const std::filesystem::path &path) {
  UserSettings s;
  if (path.empty()) return s;
  std::error_code ec;
  // The error_code form reports failure through ec instead of throwing, and this call stands
  // outside the try block below.
  const fs::file_status status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return s;
  // The TOML reader cannot read a folder; it counts as a file that does not parse.
  if (fs::is_directory(status)) {
    s.parse_error = true;
    return s;
  }
  value root;
  try {
    root = parse_toml_file(path);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ferrule: settings %s cannot be read, using the defaults: %s\n", path.string().c_str(), e.what());
    s.parse_error = true;
    return s;
  }
  using Reader = void (*)(const value &, UserSettings &);
  // Lambdas without captures convert to plain function pointers, so short readers can stand in the
  // list beside the named functions. No two of these tables fill the same field, so their order
  // does not affect the result. A new table needs an entry here and a matching part in
  // settings_text.
  static constexpr std::pair<const char *, Reader> kTables[] = {
      {"video", read_video},
      {"audio", read_audio},
      {"hotkeys",
       [](const value &t, UserSettings &u) {
         // A value outside the range is ignored and not clamped, so the default binding stays.
         read_range(t, "rewind_pad", 0, 2098151, u.rewind_pad, u.has_rewind_pad);
         read_range(t, "save_state_menu_pad", 0, 2098151, u.save_state_menu_pad, u.has_save_state_menu_pad);
       }},
      {"launcher", [](const value &t, UserSettings &u) { read_flag(t, "skip_launcher", u.skip_launcher, u.has_skip_launcher); }},
      {"netplay",
       [](const value &t, UserSettings &u) {
         read_text(t, "player_name", u.player_name, u.has_player_name);
         read_text(t, "lobby_url", u.lobby_url, u.has_lobby_url);
       }},
      {"bios", [](const value &t, UserSettings &u) { read_path(t, "path", u.bios_path, u.has_bios_path); }},
      {"disc",
       [](const value &t, UserSettings &u) {
         read_path(t, "path", u.disc_path, u.has_disc_path);
         if (int64_t v = 0; int_of(t, "selected", v)) {
           // Clamped, unlike most numbers here: 0 or -3 becomes 1 and still counts as set.
           u.disc_selected = std::max(static_cast<int32_t>(v), 1);
           u.has_disc_selected = true;
         }
       }},
      {"memcard", read_memcard},
      {"localization", [](const value &t, UserSettings &u) { read_text(t, "language", u.language, u.has_language); }},
      {"quillet_timing", read_timing},
      {"controller", read_controller},
  };
  for (const auto &[name, reader] : kTables) {
    // The readers run outside the try block, so an exception from one would leave this function.
    // They avoid it by checking the type before taking a value, and a new reader has to do the
    // same. Tables not in the list are ignored.
    if (const value *t = table_of(root, name)) reader(*t, s);
  }
  return s;
}

bool save_user_settings(const std::filesystem::path &path, const UserSettings &settings) {
  // A bare file name has no parent path, and there is then no folder to create.
  if (path.has_parent_path()) {
    std::error_code ignored;
    // Failure here is ignored on purpose, an existing folder being no error anyway; the caller
    // gets the result of write_config_file alone.
    fs::create_directories(path.parent_path(), ignored);
  }
  return write_config_file(path, settings_text(settings));
}

}  // namespace FerruleV4
