// The game file (a disc image or a cartridge file), its size label and digests, the disc roster
// with its slots and the sibling search, and the disc verdict.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cdrom/crc32.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/sha1.h"
#include "launcher/sha256.h"
#include "platform/platform.h"

using launcher_setup::copy_text;

#ifndef FERRULE_LAUNCHER_DISC_SERIAL
#define FERRULE_LAUNCHER_DISC_SERIAL "" /* the product's disc serial, set by the build */
#endif

namespace {

constexpr char kFallbackDiscSerial[] = FERRULE_LAUNCHER_DISC_SERIAL;

// Without a profile the game counts as a cartridge, so its file is hashed and no disc verdict is
// made.
bool disc_based(const LauncherModel &m) { return m.profile && m.profile->disc_based; }

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The part after the last "/" or "\".
const char *file_name_of(const char *path) {
  // A path without separators is returned whole; one that ends in a separator gives an empty name.
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (is_sep(*p))
      name = p + 1;
  return name;
}

// File name without folder and extension, lower-cased, 127 characters at most.
std::string stem_of(const char *path) {
  std::string s = file_name_of(path);
  // A dot at the very start is no extension, so ".cue" stays whole while "Game (Disc 1).CUE"
  // becomes "game (disc 1)".
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot > 0)
    s.resize(dot);
  if (s.size() > 127)
    s.resize(127);
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool valid_slot(const LauncherModel *m, int32_t i) { return m && m->disc_roster && i >= 0 && i < m->disc_count; }

// A path set for the slot wins over the roster's default; the result is never null. The caller
// must have checked i.
const char *slot_path(const LauncherModel &m, int i) {
  if (m.disc_paths[i][0])
    return m.disc_paths[i];
  const char *d = m.disc_roster[i].default_path;
  return d ? d : "";
}

// A roster number below 1 falls back to the position, so the third slot with number 0 is disc 3.
int32_t slot_number(const LauncherModel &m, int i) {
  const int32_t n = m.disc_roster[i].number;
  return n >= 1 ? n : i + 1;
}

// Digests of a cartridge file after its header: CRC-32, SHA-256 and, when the host gave SHA-1
// digests, SHA-1, all three taken from each piece while it is in the cache. A read that fails
// leaves every digest unmatched.
void hash_cartridge(LauncherModel &m, FILE *f, uint64_t size) {
  constexpr size_t kPiece = 256u << 10;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kPiece]);
  if (!buf || std::fseek(f, 0, SEEK_SET) != 0)
    return;
  const bool sha1 = m.rom_sha1_list && m.rom_sha1_count > 0;
  uint32_t crc = 0xFFFFFFFFu;
  trellis_sha256_ctx c256;
  trellis_sha1_ctx c1;
  trellis_sha256_init(&c256);
  trellis_sha1_init(&c1);
  for (uint64_t done = 0; done < size;) {
    // The last piece may be shorter than kPiece, so n is the exact amount expected and a shorter
    // read is a failure.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size - done));
    if (std::fread(buf.get(), 1, n, f) != n)
      return;
    size_t skip = 0;
    // A header can only stand in the first piece. A file of 524800 bytes leaves 512 when divided
    // by 1024, so its first 512 bytes are skipped; the size tests also make sure the piece is
    // longer than the 16 bytes or at least as long as the 512.
    if (done == 0) {
      if (size > 16 && std::memcmp(buf.get(), "NES\x1A", 4) == 0)
        skip = 16;
      else if (size % 1024 == 512)
        skip = 512;
    }
    crc = crc32_update(crc, buf.get() + skip, n - skip);
    trellis_sha256_update(&c256, buf.get() + skip, n - skip);
    if (sha1)
      trellis_sha1_update(&c1, buf.get() + skip, n - skip);
    done += n;
  }
  // CRC-32 starts from all ones and is inverted at the end. Without a known value from the host
  // there is no match.
  m.rom_crc_match = m.rom_crc32_known && ~crc == m.rom_crc32;
  uint8_t sha256[32];
  trellis_sha256_final(&c256, sha256);
  // One matching digest is enough, and the loop stops there. It relies on launcher_model_set_rom
  // having cleared the flag.
  for (size_t i = 0; m.rom_sha256_list && i < m.rom_sha256_count && !m.rom_sha256_match; ++i)
    m.rom_sha256_match = std::memcmp(m.rom_sha256_list[i], sha256, 32) == 0;
  if (sha1) {
    uint8_t digest[20];
    trellis_sha1_final(&c1, digest);
    // The hex text stays in the model even when no listed digest matches.
    trellis_sha1_hex(digest, m.rom_sha1_hex);
    for (size_t i = 0; i < m.rom_sha1_count && !m.rom_sha1_match; ++i) {
      const char *want = m.rom_sha1_list[i];
      // The length test keeps a longer string with the right first 40 characters from passing;
      // null entries are skipped.
      m.rom_sha1_match = want && std::strlen(want) == 40 && strncasecmp(want, m.rom_sha1_hex, 40) == 0;
    }
  }
}

// When the file cannot be opened or is empty, the "--" label and the cleared match flags stay as
// launcher_model_set_rom left them.
void measure(LauncherModel &m) {
  FILE *f = m.rom_set ? plat_fopen_regular(m.rom_path) : nullptr;
  if (!f)
    return;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end > 0) {
      const auto size = static_cast<uint64_t>(end);
      // Shifting by 17 divides by 131072, the bytes in one Mbit: 1048576 bytes show as "1.00 MB (8
      // Mbit)".
      std::snprintf(m.rom_size_label, sizeof m.rom_size_label, "%.2f MB (%ld Mbit)", end / 1048576.0,
                    static_cast<long>(size >> 17));
      if (!disc_based(m))
        hash_cartridge(m, f, size);
    }
  }
  std::fclose(f);
}

// Ties the game file to a roster slot: the slot that already names it, or else the selected one,
// which then takes the file's path.
void select_slot_for_rom(LauncherModel &m) {
  if (m.disc_count <= 0 || !m.disc_roster) {
    m.disc_selected = -1;
    return;
  }
  if (m.disc_selected < 0 || m.disc_selected >= m.disc_count)
    m.disc_selected = 0;
  if (m.rom_set) {
    const std::string stem = stem_of(m.rom_path);
    int found = -1;
    for (int i = 0; i < m.disc_count && found < 0; ++i) {
      const char *p = slot_path(m, i);
      // The same stem is enough, whatever the folder or extension: "a/Game.cue" finds a slot with
      // "b/game.bin". The first such slot wins.
      if (p[0] && (std::strcmp(p, m.rom_path) == 0 || stem_of(p) == stem))
        found = i;
    }
    if (found >= 0)
      m.disc_selected = found;
    else
      copy_text(m.disc_paths[m.disc_selected], m.rom_path);
  }
  // The settings keep the disc's number, not its index in the roster.
  m.settings.selected_disc = slot_number(m, m.disc_selected);
}

void identify_disc(LauncherModel &m) {
  if (!disc_based(m))
    return;
  // Cleared before any early return, so the verdict of the previous disc cannot remain.
  std::memset(&m.disc_verdict, 0, sizeof m.disc_verdict);
  if (!m.rom_set)
    return;
  if (m.disc_verify) {
    // A host check that fails leaves the verdict cleared: the disc is not recognised.
    LatticeLauncherCDiscVerify v{};
    if (!m.disc_verify(m.rom_path, &v))
      return;
    LatticeLauncherCDiscVerify &d = m.disc_verdict;
    copy_text(d.serial, v.serial);
    copy_text(d.region, v.region);
    d.identified = v.identified ? 1 : 0;
    d.verdict = v.verdict;
    d.track_count = v.track_count;
    d.netplay_ok = v.netplay_ok;
    copy_text(d.toc_fingerprint, v.toc_fingerprint);
    copy_text(d.netplay_message, v.netplay_message);
    return;
  }
  // A profile with its own identity_fn gets no verdict here; it stays cleared.
  if (m.profile->identity_fn)
    return;
  // With neither check present, the verdict is filled in without reading the file; fields not set
  // here, such as netplay_ok and track_count, stay zero.
  LatticeLauncherCDiscVerify &d = m.disc_verdict;
  copy_text(d.serial, kFallbackDiscSerial);
  copy_text(d.region, m.subtitle && m.subtitle[0] ? m.subtitle : "NTSC-U");
  d.identified = 1;
  d.verdict = 1;
}

// A's text with the needle (word, optional space, from) replaced by the same word and space and
// then to wherever the digits are not followed by another digit; empty when nothing was replaced.
std::string replace_disc_number(const std::string &a, const char *word, bool space, int32_t from, int32_t to) {
  const std::string digits = std::to_string(from);
  const size_t wl = std::strlen(word);
  const size_t nl = wl + (space ? 1 : 0) + digits.size();
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < a.size();) {
    // The length test comes first and keeps the later index accesses inside the string. The last
    // test refuses a longer number: from 1 finds "Disc 1)" but not "Disc 12".
    const bool hit = i + nl <= a.size() && strncasecmp(a.c_str() + i, word, wl) == 0 &&
                     (!space || a[i + wl] == ' ') && a.compare(i + nl - digits.size(), digits.size(), digits) == 0 &&
                     (i + nl == a.size() || !std::isdigit(static_cast<unsigned char>(a[i + nl])));
    if (hit) {
      // Word and space are copied from the text itself, so its upper and lower case survive. The
      // scan goes on after a hit, so "Disc 1/Game (Disc 1).cue" changes in both places.
      out.append(a, i, wl + (space ? 1 : 0));
      out += std::to_string(to);
      i += nl;
      replaced = true;
    } else {
      out += a[i++];
    }
  }
  return replaced ? out : std::string();
}

}  // namespace

namespace launcher_setup {

bool file_readable(const char *path) {
  if (!path || !path[0])
    return false;
  FILE *f = plat_fopen_regular(path);
  if (f)
    std::fclose(f);
  return f != nullptr;
}

}  // namespace launcher_setup

extern "C" {

uint32_t trellis_crc32_compute(const uint8_t *data, size_t size) { return crc32_compute(data, size); }

// Makes path the current game file and rebuilds what depends on it. The result tells whether the
// MSU-1 patch is to be offered, not whether the file could be read; a null or empty path clears
// the game.
bool launcher_model_set_rom(LauncherModel *m, const char *path) {
  if (!m)
    return false;
  m->rom_set = path && path[0];
  copy_text(m->rom_path, m->rom_set ? path : "");
  m->rom_sha1_hex[0] = 0;
  m->rom_patch_cache_path[0] = 0;
  m->rom_patch_result_sha1[0] = 0;
  // The hashing only ever raises these flags or returns early, so they must be cleared before
  // measure() runs.
  m->rom_crc_match = m->rom_sha256_match = m->rom_sha1_match = false;
  copy_text(m->rom_display_name, m->rom_set ? file_name_of(m->rom_path) : "(none)");
  {
    // Without the host's title the header names the game file.
    const std::string name = m->rom_set ? file_name_of(m->rom_path) : "";
    const size_t dot = name.find_last_of('.');
    copy_text(m->shown_title, (dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name).c_str());
  }
  copy_text(m->rom_size_label, "--");
  measure(*m);
  select_slot_for_rom(*m);
  identify_disc(*m);
  // Needs the CRC match found by measure(), so it comes after it.
  m->msu1_patch_offer = m->msu1_offered && m->msu1_patch_path && m->msu1_patch_path[0] && m->rom_set &&
                        m->rom_crc_match && !m->msu1_patch_dismissed;
  return m->msu1_patch_offer;
}

const char *launcher_model_shown_title(const LauncherModel *m) {
  if (!m)
    return "";
  // The host's title is used when it was given, and also when there is no file name to show.
  if (m->title_given || !m->rom_set || !m->shown_title[0])
    return m->title ? m->title : "";
  return m->shown_title;
}

const char *launcher_model_effective_rom_path(const LauncherModel *m) {
  if (!m)
    return "";
  return m->rom_patch_cache_path[0] ? m->rom_patch_cache_path : m->rom_path;
}

// Each kind of digest the host supplied must match; with none supplied the file is never verified.
// With a known CRC and a SHA-256 list, both must agree, and the absent SHA-1 does not count.
bool launcher_model_rom_verified(const LauncherModel *m) {
  if (!m || !m->rom_set)
    return false;
  const bool sha256 = m->rom_sha256_list && m->rom_sha256_count > 0;
  const bool sha1 = m->rom_sha1_list && m->rom_sha1_count > 0;
  if (!m->rom_crc32_known && !sha256 && !sha1)
    return false;
  return (!m->rom_crc32_known || m->rom_crc_match) && (!sha256 || m->rom_sha256_match) && (!sha1 || m->rom_sha1_match);
}

int32_t launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

int32_t launcher_model_disc_selected(const LauncherModel *m) {
  if (!m || m->disc_count <= 0)
    return -1;
  // A stored index outside the roster is brought into range for the caller without changing the
  // model.
  return std::clamp(m->disc_selected, 0, m->disc_count - 1);
}

// 0 marks a slot that does not exist, since real disc numbers start at 1.
int32_t launcher_model_disc_number(const LauncherModel *m, int32_t i) {
  return valid_slot(m, i) ? slot_number(*m, i) : 0;
}

const char *launcher_model_disc_label(LauncherModel *m, int32_t i) {
  if (!valid_slot(m, i))
    return "";
  const char *label = m->disc_roster[i].label;
  if (label && label[0])
    return label;
  // Each slot has its own buffer, so the label of one disc is not overwritten by asking for
  // another.
  std::snprintf(m->disc_label_buf[i], sizeof m->disc_label_buf[i], "Disc %d", slot_number(*m, i));
  return m->disc_label_buf[i];
}

const char *launcher_model_disc_path(const LauncherModel *m, int32_t i) {
  return valid_slot(m, i) ? slot_path(*m, i) : "";
}

// Always the roster's default file name, even when the slot has been given another path.
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int32_t i) {
  if (!valid_slot(m, i) || !m->disc_roster[i].default_path)
    return "";
  return file_name_of(m->disc_roster[i].default_path);
}

bool launcher_model_disc_ready(const LauncherModel *m, int32_t i) {
  return valid_slot(m, i) && launcher_setup::file_readable(slot_path(*m, i));
}

// Tries to open the file of each slot, so a call costs one file access per disc with a path.
int32_t launcher_model_discs_ready_count(const LauncherModel *m) {
  int32_t n = 0;
  for (int32_t i = 0; m && i < m->disc_count; ++i)
    n += launcher_model_disc_ready(m, i) ? 1 : 0;
  return n;
}

void launcher_model_select_disc(LauncherModel *m, int32_t i) {
  if (!valid_slot(m, i) || i == m->disc_selected)
    return;
  // Set before launcher_model_set_rom, whose slot search falls back to the current selection. A
  // slot without a path clears the game.
  m->disc_selected = i;
  char path[512];
  copy_text(path, slot_path(*m, i));
  launcher_model_set_rom(m, path);
}

void launcher_model_set_disc_path(LauncherModel *m, int32_t i, const char *path) {
  if (!valid_slot(m, i))
    return;
  copy_text(m->disc_paths[i], path);
  if (i == m->disc_selected) {
    char game[512];
    // Read back through slot_path, so an emptied slot loads the roster's default file.
    copy_text(game, slot_path(*m, i));
    launcher_model_set_rom(m, game);
  }
}

// Takes the first slot with a readable file as the anchor, derives the other discs' names from its
// path and returns how many slots were filled.
int32_t launcher_model_autofill_sibling_discs(LauncherModel *m) {
  if (!m || !m->disc_roster || m->disc_count < 2)
    return 0;
  int anchor = -1;
  for (int i = 0; i < m->disc_count && anchor < 0; ++i)
    if (launcher_setup::file_readable(slot_path(*m, i)))
      anchor = i;
  if (anchor < 0)
    return 0;
  // A copy, since the loop below writes slot paths and may load another game.
  const std::string a = slot_path(*m, anchor);
  const int32_t na = slot_number(*m, anchor);
  static const struct {
    const char *word;
    bool space;
  } kNeedles[] = {{"disc", true}, {"disc", false}, {"cd", true}, {"cd", false}};
  int32_t filled = 0;
  for (int i = 0; i < m->disc_count; ++i) {
    const int32_t n = slot_number(*m, i);
    // A slot with the anchor's number would give the anchor's own name, and a slot with a readable
    // file is kept as it is.
    if (i == anchor || n == na || launcher_setup::file_readable(slot_path(*m, i)))
      continue;
    // The first needle that leads to a readable file wins. From "Game (Disc 1).cue" the first one
    // gives "Game (Disc 2).cue" for disc 2; "game_cd1.cue" is only met by the last.
    for (const auto &nd : kNeedles) {
      const std::string cand = replace_disc_number(a, nd.word, nd.space, na, n);
      // 511 characters and the terminator fill the 512-byte path buffers used here; a longer path
      // would be cut and name another file.
      if (cand.empty() || cand.size() > 511 || !launcher_setup::file_readable(cand.c_str()))
        continue;
      copy_text(m->disc_paths[i], cand.c_str());
      // The selected disc was missing until now, so its file is also loaded as the current game.
      if (i == m->disc_selected)
        launcher_model_set_rom(m, cand.c_str());
      ++filled;
      break;
    }
  }
  return filled;
}

}  // extern "C"
