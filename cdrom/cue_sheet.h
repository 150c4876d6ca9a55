/* Cue sheets: the FILE, TRACK and INDEX lines of a .cue file, and the path helpers that go with
 * them. Parsing never prints; every irregularity shows in the returned record. */
#ifndef FERRULE_CDROM_CUE_SHEET_H
#define FERRULE_CDROM_CUE_SHEET_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace FerruleV4 {

/* One FILE line. */
struct CueFileRef {
  std::string name;            /* as written in the cue, without quotes */
  std::filesystem::path path;  /* resolved location */
  bool binary = false;         /* type word is BINARY (any case) */
  bool exists = false;         /* path names an existing non-directory */
};

/* One track, recorded at its INDEX 01 line. Positions in frames from the start of its file. */
struct CueTrack {
  int32_t number = 0;
  bool audio = false;
  uint64_t file_index = 0;  /* into CueSheet::files */
  int32_t index01_frames = 0;
  int32_t index00_frames = 0; /* 0 without INDEX 00 */
  bool has_index00 = false;
};

/* The first line that keeps a sheet from describing a disc: a damaged or cut-short line, a FILE
 * no track follows, or a track file that ends inside a sector. */
struct CueProblem {
  int32_t line = 0; /* from 1; 0 when there is none */
  std::string text; /* the line without its surrounding blanks */
  std::string what; /* a predicate of the line, e.g. "is not a cue sheet command" */
};

struct CueSheet {
  bool parsed = false; /* the cue file could be opened */
  std::vector<CueFileRef> files;
  std::vector<CueTrack> tracks;
  /* A line problem in file order first; then a FILE without a track, or a file cut short. */
  CueProblem problem;

  /* Parsed, at least one file, and every file binary and present. */
  bool usable() const;
  bool has_non_binary_file() const;
  /* File of the first data track; 0 when none qualifies. */
  uint64_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path &cue_path);

/* Location of a FILE name next to the cue: backslashes become slashes, and when the file is not
 * there as written a case-insensitive scan of its folder finds it. A missing file keeps the
 * expected location. */
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path &cue_dir, const std::string &name);

/* What path names when it is there but is no regular file, as "a named pipe (FIFO)" or "a
 * folder" (a pipe or a device would hold an open or a read until a writer comes); null for a
 * regular file and for a path that cannot be looked at (the open that follows says why). */
const char *non_regular_file_kind(const std::filesystem::path &path);
/* The same, but null for a block device too: a drive can be read as a disc image. */
const char *disc_file_refusal(const std::filesystem::path &path);

/* The path's extension (with its dot) equals ext ignoring ASCII case; ext must not be null. */
bool path_has_extension_ci(const std::filesystem::path &path, const char *ext);

}  // namespace FerruleV4
#endif
