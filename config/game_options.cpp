// The option store: fixed tables filled once at start-up, read by the translated code's hook and
// written back at exit.
#include "config/game_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/config_internal.h"
#include "core/bus/memory.h"

namespace {

constexpr int kFormatVersion = 1;
constexpr size_t kNameChars = 31;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

std::string g_path;  // the values file
int g_count;
uint32_t g_addr[GAME_OPTIONS_MAX];
uint8_t g_size[GAME_OPTIONS_MAX];  // 1 or 2 bytes
char g_name[GAME_OPTIONS_MAX][kNameChars + 1];
int32_t g_vmin[GAME_OPTIONS_MAX];
int32_t g_vmax[GAME_OPTIONS_MAX];
uint32_t g_loaded[GAME_OPTIONS_MAX];
uint8_t g_loaded_valid[GAME_OPTIONS_MAX];
int g_have_file;    // at least one value was accepted from the file
int g_dbg_fopen;    // the values file was opened
int g_dbg_matched;  // accepted lines
int g_dbg_rejected; // lines whose value lay outside the option's range
int g_dbg_ver_bad;  // the file's format is newer than this build

uint32_t current_value(int i) {
  uint32_t v = psx_read_byte(g_addr[i]);
  if (g_size[i] == 2) v |= psx_read_byte(g_addr[i] + 1) << 8;
  return v;
}

// A value as a C long of the target platform reads it: automatic base, saturated to 32 bits.
long long read_number(const char *text) {
  const long long v = std::strtoll(text, nullptr, 0);
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v;
}

// One line of the file, at most 255 characters; the rest of a longer line is passed over.
bool read_line(std::FILE *f, char (&line)[256]) {
  if (!std::fgets(line, sizeof line, f)) return false;
  if (!std::strchr(line, '\n')) {
    for (int c = std::fgetc(f); c != EOF && c != '\n'; c = std::fgetc(f)) {
    }
  }
  return true;
}

void read_values_file(std::FILE *f) {
  char line[256];
  while (read_line(f, line)) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    char *eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const long long v = read_number(eq + 1);
    if (std::strcmp(line, "format_version") == 0) {
      if (v > kFormatVersion) {
        g_dbg_ver_bad = 1;
        return;
      }
      continue;
    }
    for (int i = 0; i < g_count; ++i) {
      if (std::strcmp(line, g_name[i]) != 0) continue;
      if (v < g_vmin[i] || v > g_vmax[i]) {
        ++g_dbg_rejected;
      } else {
        g_loaded[i] = static_cast<uint32_t>(v);
        g_loaded_valid[i] = 1;
        ++g_dbg_matched;
      }
      break;
    }
  }
  g_have_file = g_dbg_matched != 0;
}

// A JSON string body: quotes, backslashes and control characters escaped.
std::string json_escaped(const char *text) {
  std::string out;
  for (const char *p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

extern "C" {

int game_options_configure(const char *path, const uint32_t *addrs, const uint8_t *sizes, const char *const *names,
                           const int32_t *mins, const int32_t *maxs, int count) {
  g_count = 0;
  if (!path || count <= 0) return count;
  if (count > GAME_OPTIONS_MAX) count = GAME_OPTIONS_MAX;
  g_path = path;
  for (int i = 0; i < count; ++i) {
    g_addr[i] = addrs ? addrs[i] : 0;
    g_size[i] = sizes && sizes[i] == 2 ? 2 : 1;
    const char *name = names && names[i] ? names[i] : "f";
    std::snprintf(g_name[i], sizeof g_name[i], "%s", name);
    g_vmin[i] = mins ? mins[i] : INT32_MIN;
    g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
  }
  g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
  g_count = count;
  std::memset(g_loaded_valid, 0, sizeof g_loaded_valid);

  // Only a regular file is read: a FIFO would block the open for good.
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (!ec && !std::filesystem::is_regular_file(st)) {
    std::fprintf(stderr, "ferrule: cannot read %s: %s; the game options keep the game's own values\n", path,
                 std::filesystem::is_directory(st) ? "it is a folder" : "it is not a regular file");
    return 0;
  }
  std::FILE *f = std::fopen(path, "r");
  if (!f) return 0;
  g_dbg_fopen = 1;
  read_values_file(f);
  std::fclose(f);
  return 0;
}

uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
  if (!g_have_file) return value;
  for (int i = 0; i < g_count; ++i) {
    if ((g_addr[i] & kPhysicalMask) != (addr & kPhysicalMask)) continue;
    return g_loaded_valid[i] ? g_loaded[i] : value;
  }
  return value;
}

int game_options_save_now(void) {
  if (g_count <= 0) return g_count;
  uint32_t values[GAME_OPTIONS_MAX];
  bool any = false;
  for (int i = 0; i < g_count; ++i) {
    values[i] = current_value(i);
    any = any || values[i] != 0;
  }
  // A run that never touched the options leaves no file behind.
  if (!any && !g_have_file) return g_count;

  std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
  text += "format_version=" + std::to_string(kFormatVersion) + "\n";
  for (int i = 0; i < g_count; ++i) text += std::string(g_name[i]) + "=" + std::to_string(values[i]) + "\n";
  return FerruleV4::write_config_file(g_path, text) ? 0 : -1;
}

int game_options_debug_json(char *buffer, size_t size) {
  std::string path = g_path;
  for (char &c : path) c = c == '\\' ? '/' : c;
  // Each piece is cut to the space left; n counts the length it would have had uncut.
  size_t n = 0;
  auto at = [&] { return n < size ? buffer + n : nullptr; };
  auto left = [&] { return n < size ? size - n : 0; };
  auto count = [&](int len) { n += len > 0 ? static_cast<size_t>(len) : 0; };
  count(std::snprintf(at(), left(),
                      "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                      "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"%s\",\"fields\":[",
                      g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad, kFormatVersion,
                      json_escaped(path.c_str()).c_str()));
  for (int i = 0; i < g_count && n < size; ++i) {
    count(std::snprintf(at(), left(),
                        "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,"
                        "\"valid\":%d,\"cur\":%u}",
                        i ? "," : "", json_escaped(g_name[i]).c_str(), g_addr[i], g_size[i], g_vmin[i], g_vmax[i],
                        g_loaded[i], g_loaded_valid[i], current_value(i)));
  }
  if (n < size) std::snprintf(buffer + n, size - n, "]}");
  return static_cast<int>(n + 2);
}

}  // extern "C"
