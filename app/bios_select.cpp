// BIOS resolution and validation against the registry of translated backends.
#include "app/bios_select.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "app/runtime_files.h"
#include "cdrom/crc32.h"
#include "cdrom/cue_sheet.h"
#include "config/bios_resolve.h"

namespace fs = std::filesystem;

namespace {

// Read by resolve_bios_for_runtime each time it runs, so a change made through
// set_openbios_allowed affects later resolutions only; a BIOS already activated stays as it is.
bool s_openbios_allowed = true;
const std::string s_bundled_bios_rel = "bios/openbios.bin";
std::string s_picker_game_name = "Ferrule";

// The one retail image accepted when the build carries no backend at all.
constexpr uint64_t kRetailSize = 524288;
constexpr uint32_t kRetailCrc = 0x37157331;

// Both lists are in order of preference: discover_retail_bios_near tries each name in one
// subfolder before moving to the next. The empty entry stands for the folder itself. The spellings
// differ in letter case because a case-sensitive file system treats them as different files.
constexpr const char *kSubdirs[] = {"bios", "", "system", "firmware", "ferrule/bios", "ferrule-v4/bios"};
constexpr const char *kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN",
                                  "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};

// Visits the registry in index order and skips null entries and backends without an image, so a
// callback may use b->image unchecked. The callback returns true to go on and false to stop the
// walk.
template <typename Fn>
void for_each_image(Fn &&fn) {
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend *b = psx_bios_registry[i];
    if (b && b->image && !fn(b)) return;
  }
}

// Counts only entries that carry an image: a registry filled with null or image-less rows is
// treated as empty. The callback stops at the first hit.
bool registry_has_backends() {
  bool any = false;
  for_each_image([&](const PsxBiosBackend *) {
    any = true;
    return false;
  });
  return any;
}

// The error_code overload keeps a missing or unreadable path from throwing; it simply yields
// false.
bool is_regular_quiet(const fs::path &p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

fs::path absolute_or_same(const fs::path &p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return ec ? p : abs;
}

// canonical() resolves links but fails when the path does not exist; the absolute form, or in the
// end the path itself, is then returned instead of an error.
fs::path canonical_or_absolute(const fs::path &p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? absolute_or_same(p) : c;
}

// Size first, then the CRC-32 of the whole file, read in chunks, only when wanted(size) holds.
// False when the file cannot be opened; *crc is set only when the bytes were read in full.
bool file_size_and_crc(const fs::path &path, uint64_t *size, uint32_t *crc, bool *crc_done,
                       bool (*wanted)(uint64_t)) {
  *crc_done = false;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;  // a folder opens, but has no bytes to check
  // Opened at the end so that tellg() gives the size without a second query; seekg(0) goes back
  // before the bytes are read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff end = in.tellg();
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  // True with *crc_done still false means "size known, content not read". Callers have to test
  // crc_done before using *crc, which has not been written at this point.
  if (*size < 1 || !wanted(*size)) return true;
  in.seekg(0);
  std::vector<char> buf(64 * 1024);
  // The CRC register starts with all bits set, is carried from chunk to chunk and is inverted once
  // after the last one. Inverting it inside the loop would give a different sum for files longer
  // than one buffer.
  uint32_t reg = 0xFFFFFFFFu;
  uint64_t left = *size;
  while (left > 0) {
    // The last chunk may be smaller than the buffer. A 524288-byte image takes exactly eight reads
    // of 65536 bytes; one byte more would add a ninth read of 1.
    const size_t n = static_cast<size_t>(left < buf.size() ? left : buf.size());
    if (!in.read(buf.data(), static_cast<std::streamsize>(n))) return true;  // short read
    reg = crc32_update(reg, buf.data(), n);
    left -= n;
  }
  *crc = ~reg;
  *crc_done = true;
  return true;
}

// The walk stops on the first equal size, so found keeps that true instead of being overwritten by
// the next backend. Built-in images count here too, otherwise the bundled BIOS would not have its
// checksum taken.
bool registered_size(uint64_t size) {
  bool found = false;
  for_each_image([&](const PsxBiosBackend *b) {
    found = b->image->rom_size == size;
    return !found;
  });
  return found;
}

// Has the signature file_size_and_crc expects for wanted; it replaces registered_size in the
// search made when no backend is registered.
bool retail_size(uint64_t size) { return size == kRetailSize; }

// What the file is when it matched no image: read: its CRC-32 was taken; sized: its size is
// known (it opened), and the CRC-32 is taken only for a size some image has.
struct FileCheck {
  // The two flags give three states: neither set when the file did not open, sized alone when its
  // size fits no image or the read fell short, both when size and crc are valid.
  bool sized = false;
  bool read = false;
  uint64_t size = 0;
  uint32_t crc = 0;
};

// Picks the text by how far the check got: size and CRC when the bytes were read, size alone when
// no image has that size, and "could not be read" for a file that did not open or whose read ended
// early. A long list of accepted images is cut at 511 characters by snprintf.
void mismatch_warning(const FileCheck &f) {
  const std::string accepted = bios_accepted_images();
  const unsigned long long size = f.size;
  char text[512];
  if (f.read)
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  size, f.crc, accepted.c_str());
  else if (f.sized && !registered_size(f.size))
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes) is not an image this build was compiled from: none of them has that "
                  "size.\n\nThis build accepts: %s\n\nThe compiled-in code would execute against mismatched data "
                  "and crash.",
                  size, accepted.c_str());
  else
    std::snprintf(text, sizeof text,
                  "That BIOS could not be read, so it cannot be checked against the images this build was compiled "
                  "from.\n\nThis build accepts: %s",
                  accepted.c_str());
  launcher_warning("BIOS Mismatch", text);
}

// The registered backend whose image the file is, or null; check gets what was learnt.
const PsxBiosBackend *backend_for_file(const fs::path &path, FileCheck &check) {
  // registered_size as the filter means that a file of a size no image has is rejected without
  // reading its content.
  if (!file_size_and_crc(path, &check.size, &check.crc, &check.read, registered_size)) return nullptr;
  check.sized = true;
  if (!check.read) return nullptr;
  const PsxBiosBackend *found = nullptr;
  for_each_image([&](const PsxBiosBackend *b) {
    // The size is compared again because registered_size only showed that some image has it, not
    // this one. When two backends share an image, the first in the registry is returned.
    if (b->image->rom_size == check.size && b->image->second_checksum == check.crc) found = b;
    return found == nullptr;
  });
  return found;
}

// Whether p holds the bundled backend's own image; another backend translated from the same
// image (a BIOS the generated folder holds too) may come first in the registry.
bool is_bundled_image(const PsxBiosBackend *bundled, const fs::path &p) {
  FileCheck check;
  // The returned backend is ignored on purpose and only the facts in check are used. If the path
  // is empty or missing, check.read stays false and the result is false.
  if (bundled && !p.empty() && path_exists(p)) backend_for_file(p, check);
  return bundled && check.read && check.size == bundled->image->rom_size &&
         check.crc == bundled->image->second_checksum;
}

// The built-in open BIOS, activated; empty after the "Bundled BIOS Missing" warning.
fs::path bundled_bios(const char *argv0) {
  const PsxBiosBackend *bundled = psx_bios_bundled();
  const fs::path p = resolve_bios_path(s_bundled_bios_rel, argv0);
  // Activation comes only after the image matched, so a missing or different file leaves the
  // backend untouched and leads to the warning.
  if (is_bundled_image(bundled, p) && psx_bios_activate(bundled)) return p;
  const char *name = bundled && bundled->image->name ? bundled->image->name : "";
  launcher_warning("Bundled BIOS Missing",
                   std::string("This build ships its own BIOS (") + name +
                       "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                       (s_bundled_bios_rel.empty() ? "(default path)" : s_bundled_bios_rel) + "\n\nReinstall or rebuild.");
  return {};
}

// Asks until a file is accepted or the picker gives none, in which case the result is empty. A
// refused file has already produced its own warning in validate_bios_for_launch, and an accepted
// one has its backend activated when this returns.
fs::path pick_bios() {
  const std::string &name = s_picker_game_name;
  const std::string accepted = bios_accepted_images();
  launcher_info(name + " \xE2\x80\x94 PlayStation BIOS needed",
                name + " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next window, "
                       "select your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                    accepted +
                    ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise legally "
                    "obtain it.\n\n(This is NOT the game disc \xE2\x80\x94 that is asked for next.)");
  const FileFilter filter = {{"PlayStation BIOS (*.bin)", "*.bin"}, {"All Files (*.*)", "*.*"}};
  const std::string title = name + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
  for (;;) {
    fs::path picked;
    if (!pick_runtime_file(title, filter, picked, "--bios")) return {};
    if (validate_bios_for_launch(picked)) return picked;
  }
}

}  // namespace

// Outputs are written only when known, so callers that print them must initialise them first. A
// file of a size no image has sets *size_out but leaves *crc_out alone.
const PsxBiosBackend *bios_backend_for_file(const fs::path &path, uint32_t *crc_out, uint64_t *size_out) {
  FileCheck check;
  const PsxBiosBackend *found = backend_for_file(path, check);
  if (size_out && check.sized) *size_out = check.size;
  if (crc_out && check.read) *crc_out = check.crc;
  return found;
}

bool validate_bios_for_launch(const fs::path &path) {
  // Tested before the checksum so that a folder or other special file gets a message saying what
  // it is, instead of the general mismatch text.
  if (const char *kind = FerruleV4::non_regular_file_kind(path)) {
    launcher_warning("BIOS Image Not A File", "\"" + path.string() + "\" is " + kind + ", not a BIOS image file.");
    return false;
  }
  FileCheck check;
  const PsxBiosBackend *backend = backend_for_file(path, check);
  if (!backend) {
    mismatch_warning(check);
    return false;
  }
  return psx_bios_activate(backend) != 0;
}

std::string bios_accepted_images() {
  std::string out;
  for_each_image([&](const PsxBiosBackend *b) {
    // Returning true here skips the built-in image but continues the walk; false would end the
    // list early.
    if (b->image->built_in) return true;
    if (!out.empty()) out += ", ";
    // Whole kilobytes by integer division: 524288 / 1024 gives "NAME (512 KB)".
    out += std::string(b->image->name ? b->image->name : "") + " (" + std::to_string(b->image->rom_size / 1024) + " KB)";
    return true;
  });
  return out.empty() ? "(this build ships its own BIOS)" : out;
}

// Tries the path as given, then a ROM that resolve_bios_rom substitutes, then the folders from the
// executable upward, and last the same under ferrule-v4. When nothing is found the text comes back
// as a path, so a non-empty result does not prove that the file exists.
fs::path resolve_bios_path(const std::string &text, const char *argv0) {
  if (text.empty()) return {};
  const fs::path p(text);
  if (path_exists(p)) return absolute_or_same(p);
  const fs::path rom = FerruleV4::resolve_bios_rom(p);
  if (rom != p) return absolute_or_same(rom);
  // An absolute path is not searched for upward: joining it to a folder with "/" would give the
  // same absolute path again.
  if (p.is_absolute()) return p;
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  if (const fs::path up = find_upward(exe_dir, p); !up.empty()) return up / p;
  for (fs::path dir = absolute_or_same(exe_dir);;) {
    const fs::path joined = dir / p;
    const fs::path found = FerruleV4::resolve_bios_rom(joined);
    // A result equal to the input means that no substitute was found, so both the difference and
    // the existence are required before it is taken.
    if (found != joined && path_exists(found)) return found;
    const fs::path parent = dir.parent_path();
    // At the root, parent_path() returns the root itself; without this comparison the climb would
    // not end.
    if (parent.empty() || parent == dir) break;
    dir = parent;
  }
  if (const fs::path up = find_upward(exe_dir, fs::path("ferrule-v4") / p); !up.empty())
    return up / "ferrule-v4" / p;
  return p;
}

// The nearest folder wins, then the order of kSubdirs, then that of kNames. A file with a fitting
// name but the wrong content is passed over without a warning and the search goes on.
fs::path discover_retail_bios_near(const char *argv0) {
  fs::path dir = exe_dir_from_argv(argv0);
  if (dir.empty()) return {};
  dir = absolute_or_same(dir);
  const bool backends = registry_has_backends();
  for (;;) {
    for (const char *sub : kSubdirs) {
      for (const char *name : kNames) {
        const fs::path candidate = *sub ? dir / sub / name : dir / name;
        if (!is_regular_quiet(candidate)) continue;
        bool accept = false;
        if (backends) {
          const PsxBiosBackend *b = bios_backend_for_file(candidate, nullptr, nullptr);
          // A built-in image is refused even though it matches a backend, because this search is
          // for a retail image.
          accept = b && !b->image->built_in;
        } else {
          uint64_t size = 0;
          uint32_t crc = 0;
          bool crc_done = false;
          // crc_done is part of the test because a file of another size also returns true, with
          // its CRC-32 not taken.
          accept = file_size_and_crc(candidate, &size, &crc, &crc_done, retail_size) && crc_done && crc == kRetailCrc;
        }
        if (accept) return canonical_or_absolute(candidate);
      }
    }
    const fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return {};
    dir = parent;
  }
}

// Makes the same test at the same place as bundled_bios, but activates nothing and shows no
// warning, so it can be asked beforehand.
bool bundled_bios_image_present(const char *argv0) {
  return is_bundled_image(psx_bios_bundled(), resolve_bios_path(s_bundled_bios_rel, argv0));
}

// Order of choice: the bundled BIOS when nothing else can be selected, then the explicit or cached
// path, then the bundled BIOS as fallback, then the picker, and last the setup-host notice. Each
// non-empty result has had its backend activated on the way.
fs::path resolve_bios_for_runtime(const std::string &text, const char *argv0, bool is_explicit) {
  const bool open_ok = psx_bios_bundled() && s_openbios_allowed;
  if (!psx_bios_has_selectable() && open_ok) {
    // The build runs its own BIOS only; a BIOS asked for is not taken, and the user hears so.
    if (is_explicit && !text.empty()) {
      const fs::path asked = resolve_bios_path(text, argv0);
      // Zeroed because bios_backend_for_file leaves them alone when nothing was learnt; a file
      // whose bytes were not read is then reported with CRC32 00000000.
      uint32_t crc = 0;
      uint64_t size = 0;
      if (!path_exists(asked))
        std::fprintf(stderr, "ferrule: BIOS image not found: %s; running the built-in OpenBIOS\n", asked.c_str());
      else if (bios_backend_for_file(asked, &crc, &size) != psx_bios_bundled())
        std::fprintf(stderr,
                     "ferrule: %s (%llu bytes, CRC32 %08X) is not a BIOS this build was translated from; running "
                     "the built-in OpenBIOS (a retail BIOS runs once the product is rebuilt around it)\n",
                     asked.c_str(), static_cast<unsigned long long>(size), crc);
    }
    return bundled_bios(argv0);
  }

  fs::path candidate;
  if (is_explicit && !text.empty()) {
    candidate = resolve_bios_path(text, argv0);
    if (!path_exists(candidate))
      launcher_warning("BIOS Image Not Found", "\"" + candidate.string() + "\" does not exist.");
  } else {
    // bios.cfg is consulted only when no explicit path was given. An entry whose file has gone is
    // dropped silently and resolution continues as if there were none.
    const fs::path cached = read_cached_path(argv0, "bios.cfg");
    if (!cached.empty() && path_exists(cached)) candidate = cached;
  }
  if (!candidate.empty() && path_exists(candidate)) {
    if (validate_bios_for_launch(candidate)) return candidate;
    // A file that exists but is refused ends the resolution here unless the open BIOS may stand
    // in. A missing file does not reach this line and can still lead to the picker.
    if (!(s_openbios_allowed && psx_bios_bundled())) return {};
  }

  if (open_ok) {
    if (is_explicit && !text.empty()) std::fputs("ferrule: running the built-in OpenBIOS instead\n", stderr);
    return bundled_bios(argv0);
  }
  if (registry_has_backends()) {
    const fs::path picked = pick_bios();
    // Saved only after pick_bios validated it, so the next start without an explicit path finds it
    // through read_cached_path; a cancelled picker leaves the old entry in place.
    if (!picked.empty()) write_cached_path(argv0, "bios.cfg", picked);
    return picked;
  }
  launcher_warning("Setup host \xE2\x80\x94 finish Generate & rebuild",
                   "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & rebuild in "
                   "the launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 it starts the game from "
                   "build-release/ (where bios/, mods/, and settings live).\n\nOr run build-release/<game>.exe directly.");
  return {};
}

void set_openbios_allowed(bool allowed) { s_openbios_allowed = allowed; }
bool openbios_allowed() { return s_openbios_allowed; }
void set_picker_game_name(const std::string &name) { s_picker_game_name = name; }
const std::string &picker_game_name() { return s_picker_game_name; }
const std::string &bundled_bios_rel() { return s_bundled_bios_rel; }
