/* The disc image reader: cue sheets with BIN files, plain images and CHD images as numbered
 * 2352-byte sectors with a table of contents and subchannel Q, and a shallow read-only view of the
 * disc's ISO 9660 file system. Never prints; every failure is a false, 0 or empty result. */
#ifndef FERRULE_CDROM_ISO_READER_H
#define FERRULE_CDROM_ISO_READER_H

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct _chd_file;

namespace PS1 {

/* One table-of-contents entry. */
struct CDTrack {
  int32_t number = 0;
  bool audio = false;
  uint32_t start_lba = 0;  /* INDEX 01 */
  uint32_t pregap_lba = 0; /* INDEX 00; start_lba without a pregap */
};

/* One data file of a cue or plain image; segments follow one another from LBA 0. */
struct BinSegment {
  std::string path;
  std::unique_ptr<std::ifstream> stream;
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;
  bool raw = false;          /* 2352-byte sectors; false: 2048-byte user data only */
  uint64_t next_offset = 0;  /* where the stream stands after the last good read */
  std::unique_ptr<char[]> io_buffer;
};

/* CHD track types, named after the TYPE texts of the track metadata. */
enum class CHDTrackMode : uint32_t {
  MODE1 = 0,
  MODE1_RAW = 1,
  MODE2 = 2,
  MODE2_FORM1 = 3,
  MODE2_FORM2 = 4,
  MODE2_FORM_MIX = 5,
  MODE2_RAW = 6,
  AUDIO = 7,
};

/* One contiguous LBA range of a CHD image. */
struct CHDSpan {
  uint32_t first_lba = 0;
  uint32_t frame_count = 0;
  uint64_t chd_frame = 0; /* CHD frame of the span's first sector */
  CHDTrackMode mode = CHDTrackMode::MODE1;
  bool has_data = false;  /* false: an unstored pregap that reads as zeros */
};

/* An open CHD image. Frames are 2448 bytes: the sector and 96 bytes of subcode. */
struct CHDState {
  _chd_file *handle = nullptr;
  uint32_t hunk_bytes = 0;
  uint32_t frames_per_hunk = 0;
  int32_t cached_hunk = -1; /* hunk held in `hunk`; -1: none */
  uint32_t total_frames = 0;
  std::vector<uint8_t> hunk;
  std::vector<CHDSpan> spans;
  ~CHDState();
};

/* One directory record. */
struct ISOFileEntry {
  std::string name; /* identifier up to its first ';'; "." and ".." for 0x00 and 0x01 */
  uint32_t lba = 0;
  uint32_t size = 0;
  bool is_directory = false;
};

/* Whether an image file holds raw 2352-byte sectors rather than 2048-byte user data: the sync
 * pattern at its start, else a size that only 2352 divides, or that both divide for a file the cue
 * says holds audio. The stream's state is cleared afterwards. */
bool image_file_is_raw(std::ifstream &in, uint64_t size, bool cue_audio);

class ISOReader {
 public:
  ISOReader();
  ~ISOReader();
  ISOReader(const ISOReader &) = delete;
  ISOReader &operator=(const ISOReader &) = delete;

  /* Closes whatever was open, then opens the image; false leaves the reader closed. */
  bool Open(const std::string &path);
  void Close();
  bool IsOpen() const;

  /* The 2048 user-data bytes of a sector. */
  bool ReadSector(uint32_t lba, uint8_t *buffer);
  /* The whole 2352-byte sector; fails on a cooked BIN image. Cooked CHD tracks come back inside a
   * synthesised sync, header and subheader (EDC and ECC zero). */
  bool ReadRawSector(uint32_t lba, uint8_t *buffer);
  /* The 12-byte Q record, built from the table of contents. */
  bool ReadSubChannelQ(uint32_t lba, uint8_t *buffer, bool *synthesised);

  BinSegment *SegmentForLBA(uint32_t lba);
  uint32_t GetSectorCount() const;
  size_t TrackCount() const;
  uint32_t TrackStartLBA(int32_t track) const;
  uint32_t TrackPregapLBA(int32_t track) const;
  bool TrackIsAudio(int32_t track) const;
  std::string GetVolumeID() const;
  std::string GetBinPath() const;
  std::pair<uint32_t, uint32_t> GetRootDirectory() const;

  bool ParseVolumeDescriptor();
  static uint32_t Read733(const uint8_t *field);

  /* ISO 9660 lookup (iso_reader_fs.cpp). Paths have at most one directory level; names compare
   * ignoring ASCII case. Nothing is cached. */
  bool ParseDirectoryRecord(const uint8_t *record, ISOFileEntry &out);
  std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
  std::vector<ISOFileEntry> ListFiles(const std::string &path);
  /* A file or directory in the root, or one level down ("DIR/NAME" or "DIR\NAME"). */
  bool FindFile(const std::string &path, ISOFileEntry &out);
  /* Bytes written to dst, at most max; 0 when the file is missing. */
  uint64_t ReadFile(const std::string &path, uint8_t *dst, uint64_t max);
  uint32_t GetFileSize(const std::string &path);

 private:
  bool OpenChd(const std::string &path);
  bool FinishOpen();
  bool ReadBin(uint32_t lba, uint8_t *buffer, bool raw_form);

  bool is_open = false;
  std::string volume_id;
  std::string bin_path;
  uint32_t root_lba = 0;
  uint32_t root_size = 0;
  std::vector<CDTrack> tracks;
  std::vector<BinSegment> segments;
  std::unique_ptr<CHDState> chd;
};

/* One CHD frame's first 2352 bytes as stored (zeros in an unstored pregap, audio byte-swapped to
 * little-endian); the span's mode into *mode when given. */
bool read_chd_raw(CHDState &chd, uint32_t lba, uint8_t *buffer, CHDTrackMode *mode);

}  // namespace PS1
#endif
