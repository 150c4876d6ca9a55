// Cue sheet parsing and FILE name resolution.
#include "cdrom/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace FerruleV4 {
namespace {

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool equal_ci(const std::string &a, const std::string &b) { return a.size() == b.size() && upper(a) == upper(b); }

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first whitespace-separated word at or after pos; empty when none. end_out is just past it.
std::string word_at(const std::string &s, size_t pos, size_t *end_out) {
  while (pos < s.size() && is_space(s[pos])) ++pos;
  size_t end = pos;
  while (end < s.size() && !is_space(s[end])) ++end;
  if (end_out) *end_out = end;
  return s.substr(pos, end - pos);
}

// No range check: out-of-range fields wrap like 32-bit arithmetic rather than overflow.
int32_t msf_frames(int mm, int ss, int ff) {
  return static_cast<int32_t>(static_cast<uint32_t>(mm) * 4500u + static_cast<uint32_t>(ss) * 75u +
                              static_cast<uint32_t>(ff));
}

// Position just past a leading FILE keyword, or npos. The keyword must be the line's first word.
size_t file_keyword_end(const std::string &up) {
  size_t p = 0;
  while (p < up.size() && is_space(up[p])) ++p;
  if (up.compare(p, 4, "FILE") != 0) return std::string::npos;
  p += 4;
  if (p < up.size() && !is_space(up[p]) && up[p] != '"') return std::string::npos;
  return p;
}

// Name and type of a FILE line from p on; false when the name is unusable.
bool read_file_line(const std::string &line, size_t p, std::string &name, std::string &type) {
  const size_t q = line.find('"', p);
  size_t rest;
  if (q != std::string::npos) {
    const size_t close = line.find('"', q + 1);
    if (close == std::string::npos || close == q + 1) return false;
    name = line.substr(q + 1, close - q - 1);
    rest = close + 1;
  } else {
    name = word_at(line, p, &rest);
    if (name.empty()) return false;
  }
  type = word_at(line, rest, nullptr);
  return true;
}

// The commands of a cue sheet, CD-TEXT ones included, and the track types.
constexpr const char *kCommands[] = {
    "CATALOG", "CDTEXTFILE", "FILE",     "FLAGS",   "INDEX",   "ISRC",      "PERFORMER", "POSTGAP",
    "PREGAP",  "REM",        "SONGWRITER", "TITLE", "TRACK",   "ARRANGER",  "COMPOSER",  "MESSAGE",
    "DISC_ID", "GENRE",      "TOC_INFO1", "TOC_INFO2", "UPC_EAN", "SIZE_INFO"};
constexpr const char *kTrackTypes[] = {"AUDIO",      "CDG",        "MODE1/2048", "MODE1/2352", "MODE2/2048",
                                       "MODE2/2324", "MODE2/2336", "MODE2/2352", "CDI/2336",   "CDI/2352"};

template <size_t N>
bool listed(const std::string &word, const char *const (&list)[N]) {
  for (const char *w : list)
    if (word == w) return true;
  return false;
}

std::string trimmed(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

CueProblem problem_at(int32_t line, const std::string &text, std::string what) {
  return CueProblem{line, trimmed(text), std::move(what)};
}

// What is wrong with a present track file: empty, or ending inside a sector of both layouts the
// image reader knows (2352-byte raw and 2048-byte sectors). Empty when nothing is.
std::string file_size_problem(const CueFileRef &f) {
  std::error_code ec;
  if (!f.exists || !fs::is_regular_file(f.path, ec)) return {};
  const uintmax_t size = fs::file_size(f.path, ec);
  if (ec) return {};
  if (size == 0) return "names \"" + f.name + "\", which is empty";
  if (size % 2352 == 0 || size % 2048 == 0) return {};
  return "names \"" + f.name + "\", which is " + std::to_string(size) +
         " bytes long, a whole number of neither 2352- nor 2048-byte sectors: the file is cut short";
}

}  // namespace

bool CueSheet::usable() const {
  if (!parsed || files.empty()) return false;
  for (const auto &f : files)
    if (!f.binary || !f.exists) return false;
  return true;
}

bool CueSheet::has_non_binary_file() const {
  for (const auto &f : files)
    if (!f.binary) return true;
  return false;
}

uint64_t CueSheet::data_file_index() const {
  for (const auto &t : tracks)
    if (!t.audio && t.file_index < files.size()) return t.file_index;
  return 0;
}

CueSheet parse_cue_sheet(const fs::path &cue_path) {
  CueSheet sheet;
  // A FIFO or a device named like a cue sheet (the folder walk opens every one) would block the
  // open or never end: only regular files are read.
  std::error_code ec;
  if (!fs::is_regular_file(cue_path, ec)) return sheet;
  std::ifstream in(cue_path);
  if (!in) return sheet;
  sheet.parsed = true;
  const fs::path dir = cue_path.parent_path();

  int track = -1;
  bool track_audio = false;
  int32_t index00 = 0;
  bool has_index00 = false;
  int32_t track_line = 0;  // of the pending track
  std::string track_text;
  std::vector<int32_t> file_lines;
  std::vector<std::string> file_texts;

  std::string line;
  bool first = true;
  int32_t line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // Editors on Windows often save cue sheets as UTF-8 with a byte-order mark.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string up = upper(line);
    auto note = [&](const char *what) {
      if (!sheet.problem.line) sheet.problem = problem_at(line_no, line, what);
    };

    const size_t fp = file_keyword_end(up);
    if (fp != std::string::npos) {
      std::string name, type;
      if (read_file_line(line, fp, name, type)) {
        CueFileRef ref;
        ref.name = name;
        ref.path = resolve_cue_relative_file(dir, name);
        ref.binary = equal_ci(type, "BINARY");
        std::error_code ec;
        ref.exists = fs::exists(ref.path, ec) && !fs::is_directory(ref.path, ec);
        sheet.files.push_back(std::move(ref));
        file_lines.push_back(line_no);
        file_texts.push_back(line);
      } else {
        note("names no usable file");
      }
      track = -1;
      index00 = 0;
      has_index00 = false;
      continue;
    }

    const std::string keyword = word_at(up, 0, nullptr);
    int num = 0;
    char type[32] = {};
    if (std::sscanf(up.c_str(), " TRACK %d %31s", &num, type) == 2) {
      if (!listed(type, kTrackTypes)) note("is not a whole TRACK line (TRACK number type)");
      track = num;
      track_audio = std::strstr(type, "AUDIO") != nullptr;
      index00 = 0;
      has_index00 = false;
      track_line = line_no;
      track_text = line;
      continue;
    }

    int idx = 0, mm = 0, ss = 0, ff = 0;
    const bool index_line = std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &idx, &mm, &ss, &ff) == 4;
    if (index_line && track > 0 && !sheet.files.empty()) {
      if (idx == 0) {
        index00 = msf_frames(mm, ss, ff);
        has_index00 = true;
      } else if (idx == 1) {
        CueTrack t;
        t.number = track;
        t.audio = track_audio;
        t.file_index = sheet.files.size() - 1;
        t.index01_frames = msf_frames(mm, ss, ff);
        t.index00_frames = index00;
        t.has_index00 = has_index00;
        sheet.tracks.push_back(t);
        track = -1;
      }
    } else if (keyword == "TRACK") {
      note("is not a whole TRACK line (TRACK number type)");
    } else if (keyword == "INDEX" && !index_line) {
      note("is not a whole INDEX line (INDEX number mm:ss:ff)");
    } else if (!keyword.empty() && !listed(keyword, kCommands)) {
      note("is not a cue sheet command (the sheet may have been cut short)");
    }
  }
  if (sheet.problem.line) return sheet;

  // The sheet as a whole: the earliest line of a track file that is empty or cut short, of the
  // last FILE when no track follows it, or of a last track without its INDEX 01.
  auto later = [&](int32_t line_no, const std::string &text, std::string what) {
    if (!sheet.problem.line || line_no < sheet.problem.line) sheet.problem = problem_at(line_no, text, std::move(what));
  };
  for (size_t i = 0; i < sheet.files.size(); ++i)
    if (std::string what = file_size_problem(sheet.files[i]); !what.empty()) later(file_lines[i], file_texts[i], what);
  if (!sheet.files.empty()) {
    const uint64_t last = sheet.files.size() - 1;
    bool used = false;
    for (const auto &t : sheet.tracks) used = used || t.file_index == last;
    if (track > 0) {
      later(track_line, track_text, "is followed by no INDEX 01 line (the sheet may have been cut short)");
    } else if (!used) {
      later(file_lines[last], file_texts[last],
            "is followed by no TRACK with an INDEX 01 line (the sheet may have been cut short)");
    }
  }
  return sheet;
}

fs::path resolve_cue_relative_file(const fs::path &cue_dir, const std::string &name) {
  std::string fixed = name;
  for (char &c : fixed)
    if (c == '\\') c = '/';
  const fs::path p(fixed);
  const fs::path candidate = (p.has_root_name() && p.has_root_directory()) ? p : cue_dir / p;
  std::error_code ec;
  if (fs::exists(candidate, ec)) return candidate;

  const fs::path folder = candidate.parent_path();
  const std::string want = candidate.filename().string();
  if (fs::is_directory(folder.empty() ? fs::path(".") : folder, ec)) {
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string have = it->path().filename().string();
      if (equal_ci(have, want)) return folder.empty() ? fs::path(have) : folder / have;
    }
  }
  return candidate;
}

const char *non_regular_file_kind(const fs::path &path) {
  std::error_code ec;
  switch (fs::status(path, ec).type()) {
  case fs::file_type::regular:
  case fs::file_type::not_found:
  case fs::file_type::none: return nullptr;
  case fs::file_type::fifo: return "a named pipe (FIFO)";
  case fs::file_type::socket: return "a socket";
  case fs::file_type::character: return "a character device";
  case fs::file_type::block: return "a block device";
  case fs::file_type::directory: return "a folder";
  default: return ec ? nullptr : "something other than a file";
  }
}

const char *disc_file_refusal(const fs::path &path) {
  std::error_code ec;
  return fs::is_block_file(path, ec) ? nullptr : non_regular_file_kind(path);
}

bool path_has_extension_ci(const fs::path &path, const char *ext) {
  const std::string have = path.extension().string();
  return equal_ci(have, ext);
}

}  // namespace FerruleV4
