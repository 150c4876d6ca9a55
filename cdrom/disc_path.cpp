// Disc path resolution: owning cue sheets, fallbacks from unusable ones, and the notes.
#include "cdrom/disc_path.h"

#include <system_error>

#include "cdrom/cue_sheet.h"

namespace fs = std::filesystem;

namespace FerruleV4 {
namespace {

// Plain image extensions, in the order they are tried.
const char *const kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

bool has_image_extension(const fs::path &p) {
  for (const char *ext : kImageExtensions)
    if (path_has_extension_ci(p, ext)) return true;
  return false;
}

// The error code overload does not throw for file-system errors; on such an error the path is used
// as given.
fs::path absolute_or_self(const fs::path &p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

// A status error that still shows the file exists, such as denied access, counts as present. A
// directory counts too.
bool present(const fs::path &p) {
  std::error_code ec;
  const fs::file_type t = fs::status(p, ec).type();
  return t != fs::file_type::none && t != fs::file_type::not_found;
}

// equivalent needs existing files and sees through links and different spellings. When it cannot
// answer, the normalised texts are compared, so "a/../b.bin" still equals "b.bin".
bool same_file_path(const fs::path &a, const fs::path &b) {
  if (present(a) && present(b)) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return a.lexically_normal() == b.lexically_normal();
}

bool is_regular_present(const fs::path &p) {
  std::error_code ec;
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

std::string name_of(const fs::path &p) {
  const std::u8string u8 = p.filename().u8string();
  return std::string(u8.begin(), u8.end());
}

// Any FILE entry will do, so choosing the image of an audio track also leads to its cue sheet. An
// unusable sheet owns nothing, which keeps a redirect from ending at a sheet that cannot serve.
bool owns(const CueSheet &sheet, const fs::path &image) {
  if (!sheet.usable()) return false;
  for (const auto &f : sheet.files)
    if (same_file_path(f.path, image)) return true;
  return false;
}

// Tries the sheet of the same name first, "Game.cue" for "Game.bin", then the other sheets in the
// directory. Directory order is unspecified, so if several of those own the image, which one wins
// is too.
fs::path find_owning_cue(const fs::path &image) {
  fs::path candidate = image;
  candidate.replace_extension(".cue");
  if (present(candidate) && owns(parse_cue_sheet(candidate), image)) return candidate;

  const fs::path dir = image.parent_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  fs::directory_iterator it(dir, ec), end;
  // Incrementing with an error code ends the walk on a failure instead of throwing.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (!path_has_extension_ci(p, ".cue") || same_file_path(p, candidate)) continue;
    if (owns(parse_cue_sheet(p), image)) return p;
  }
  return {};
}

// The exact names come first, in the order of kImageExtensions. The directory walk then takes an
// entry with the same stem whose extension passes path_has_extension_ci, which can find spellings
// the built names miss.
fs::path find_sibling_image(const fs::path &cue) {
  for (const char *ext : kImageExtensions) {
    fs::path p = cue;
    p.replace_extension(ext);
    if (is_regular_present(p)) return p;
  }
  const fs::path dir = cue.parent_path();
  const fs::path stem = cue.stem();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (p.stem() == stem && has_image_extension(p)) return p;
  }
  return {};
}

// An index outside the list means the sheet has no data file to offer, so the caller's path stands
// in.
fs::path data_track_file(const CueSheet &sheet, const fs::path &otherwise) {
  const uint64_t i = sheet.data_file_index();
  return i < sheet.files.size() ? sheet.files[i].path : otherwise;
}

// The causes are tested from the most basic on, because each later message relies on the earlier
// ones being ruled out: the list of absent files makes sense only for a sheet that was read and
// names files.
std::string cue_note(const CueSheet &sheet, const std::string &cue) {
  if (!sheet.parsed) return "The cue sheet \"" + cue + "\" could not be read.";
  if (sheet.has_non_binary_file())
    return "The cue sheet \"" + cue +
           "\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be "
           "mounted.";
  if (sheet.files.empty()) return "The cue sheet \"" + cue + "\" names no FILE.";
  std::string list;
  for (const auto &f : sheet.files) {
    if (f.exists) continue;
    if (!list.empty()) list += ", ";
    list += "\"" + f.name + "\"";
  }
  return "The cue sheet \"" + cue + "\" references files that are not next to it: " + list + ".";
}

}  // namespace

// All three paths start out equal, so each early return is already a complete answer. A CHD or an
// unknown extension passes through unchanged.
DiscPathResolution resolve_disc_path(const fs::path &path) {
  DiscPathResolution r;
  r.requested = absolute_or_self(path);
  r.mount_path = r.data_path = r.requested;
  if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;

  if (path_has_extension_ci(r.requested, ".cue")) {
    const CueSheet sheet = parse_cue_sheet(r.requested);
    if (sheet.usable()) {
      r.from_cue = true;
      r.data_path = data_track_file(sheet, r.requested);
      return r;
    }
    // Prefers the file of the data track, then the first existing binary file the sheet names, and
    // last an image beside the sheet with the same name.
    fs::path fallback;
    const uint64_t di = sheet.data_file_index();
    if (di < sheet.files.size() && sheet.files[di].binary && sheet.files[di].exists) fallback = sheet.files[di].path;
    for (size_t i = 0; fallback.empty() && i < sheet.files.size(); ++i)
      if (sheet.files[i].binary && sheet.files[i].exists) fallback = sheet.files[i].path;
    if (fallback.empty()) fallback = find_sibling_image(r.requested);
    if (!fallback.empty()) {
      // Both paths move to the image while from_cue stays false, so callers treat the result as a
      // plain image.
      r.mount_path = r.data_path = absolute_or_self(fallback);
      r.cue_fell_back = true;
      r.note = "The cue sheet \"" + name_of(r.requested) + "\" does not resolve to a usable BINARY payload; falling back to \"" +
               name_of(r.mount_path) + "\". CD audio tracks described by the cue will not be available.";
      return r;
    }
    r.note = cue_note(sheet, name_of(r.requested));
    return r;
  }

  if (has_image_extension(r.requested)) {
    const fs::path cue = find_owning_cue(r.requested);
    if (cue.empty()) return r;
    // find_owning_cue returns only the path, so the sheet is parsed again for its data file and
    // track count.
    const CueSheet sheet = parse_cue_sheet(cue);
    r.mount_path = absolute_or_self(cue);
    r.data_path = data_track_file(sheet, r.requested);
    r.from_cue = true;
    r.redirected_to_owning_cue = true;
    // With a single track the redirect is recorded by the flags alone and no note is shown.
    if (sheet.tracks.size() > 1)
      r.note = "Mounting \"" + name_of(r.mount_path) + "\" instead of \"" + name_of(r.requested) +
               "\" so the disc's " + std::to_string(sheet.tracks.size()) + " tracks (including CD audio) are available.";
  }
  return r;
}

std::string disc_mount_refusal(const DiscPathResolution &r) {
  if (!r.from_cue) return path_has_extension_ci(r.mount_path, ".cue") ? r.note : std::string();
  const CueProblem p = parse_cue_sheet(r.mount_path).problem;
  if (!p.line) return {};
  return "The cue sheet \"" + name_of(r.mount_path) + "\" cannot be mounted: line " + std::to_string(p.line) + " (" +
         p.text + ") " + p.what + ".";
}

}  // namespace FerruleV4
