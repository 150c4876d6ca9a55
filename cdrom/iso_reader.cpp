// The disc image reader: opening cue, plain and CHD images, sector reads, subchannel Q and the
// primary volume descriptor.
#include "cdrom/iso_reader.h"

#include <libchdr/chd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cdrom/cue_sheet.h"

namespace fs = std::filesystem;

namespace PS1 {
namespace {

// Turns a disc image into numbered sectors. Open fills segments for cue and plain images, or chd
// with its spans for a CHD; both paths fill tracks and end in FinishOpen, which reads the volume
// descriptor through the same ReadSector that callers use. Later reads branch on whether chd is
// set: ReadBin seeks in a segment's stream, read_chd_frame copies out of one cached hunk.
// ReadSubChannelQ touches no image data and computes its record from tracks. Open begins with
// Close, and sector reads return false until FinishOpen sets is_open.
constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserSector = 2048;
constexpr uint32_t kChdFrame = 2448;     // sector plus 96 bytes of subcode
constexpr uint32_t kMode2UserOffset = 24; // 12 sync, 4 header, 8 subheader
constexpr uint32_t kMode1UserOffset = 16; // 12 sync, 4 header
constexpr size_t kStreamBuffer = 64 * 1024;

// Serves both ways: image_file_is_raw looks for it at the start of a file, and synthesise_raw
// writes it in front of a cooked CHD frame.
const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Two decimal digits in one byte: 42 becomes 0x42. The value must be 0 to 99, which is why callers
// reduce it with % first.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// CRC-16/GSM: polynomial 0x1021, initial 0, MSB first, result inverted.
uint16_t subq_crc(const uint8_t *p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    // Each byte enters at the top of the register, so its highest bit is processed first.
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : crc << 1;
  }
  // ~ works on a promoted int, so the cast brings the result back to 16 bits.
  return static_cast<uint16_t>(~crc);
}

// The texts are compared exactly, case included. A type that is not listed here makes OpenChd
// reject the whole image.
const struct {
  const char *text;
  CHDTrackMode mode;
} kChdModes[] = {
    {"MODE1", CHDTrackMode::MODE1},
    {"MODE1_RAW", CHDTrackMode::MODE1_RAW},
    {"MODE2", CHDTrackMode::MODE2},
    {"MODE2_FORM1", CHDTrackMode::MODE2_FORM1},
    {"MODE2_FORM2", CHDTrackMode::MODE2_FORM2},
    {"MODE2_FORM_MIX", CHDTrackMode::MODE2_FORM_MIX},
    {"MODE2_RAW", CHDTrackMode::MODE2_RAW},
    {"AUDIO", CHDTrackMode::AUDIO},
};

// On failure mode is left unset, so the caller must test the result before using it.
bool chd_mode_from_text(const char *text, CHDTrackMode &mode) {
  for (const auto &m : kChdModes)
    if (std::strcmp(text, m.text) == 0) {
      mode = m.mode;
      return true;
    }
  return false;
}

// Where the 2048 user-data bytes sit in a CHD frame. Cooked tracks store their sectors from the
// frame's first byte: MODE1 and MODE2_FORM1 hold user data only, MODE2 and MODE2_FORM_MIX hold
// the 2336 bytes after the header (subheader first).
uint32_t user_offset(CHDTrackMode mode) {
  switch (mode) {
    case CHDTrackMode::MODE1:
    case CHDTrackMode::MODE2_FORM1:
    // These frames hold 2324 bytes from byte 0, and ReadSector hands out the first 2048 of them.
    case CHDTrackMode::MODE2_FORM2:
      return 0;
    case CHDTrackMode::MODE2:
    case CHDTrackMode::MODE2_FORM_MIX:
      return 8;
    case CHDTrackMode::MODE1_RAW:
      return kMode1UserOffset;
    // MODE2_RAW and AUDIO arrive here, so a user-data read of an audio track returns bytes 24 to
    // 2071 of its samples.
    default:
      return kMode2UserOffset;
  }
}

// A raw sector around a cooked CHD frame: sync, the header with the sector's absolute time and
// mode, the subheader where the track has none of its own, and the stored bytes. EDC and ECC
// stay zero. Raw, audio and unstored frames pass unchanged.
void synthesise_raw(CHDTrackMode mode, uint32_t lba, uint8_t *sector) {
  // keep is the number of stored bytes, at the place in the raw sector where they belong. The two
  // never add up to more than 2352: 2324 + 24 = 2348, 2336 + 16 = 2352.
  uint32_t keep = 0, at = 0;
  uint8_t mode_byte = 2, submode = 0;
  switch (mode) {
    case CHDTrackMode::MODE1: keep = 2048; at = 16; mode_byte = 1; break;
    case CHDTrackMode::MODE2_FORM1: keep = 2048; at = 24; submode = 0x08; break;
    case CHDTrackMode::MODE2_FORM2: keep = 2324; at = 24; submode = 0x20; break;
    case CHDTrackMode::MODE2:
    case CHDTrackMode::MODE2_FORM_MIX: keep = 2336; at = 16; break;
    default: return;
  }
  // The stored bytes start at byte 0 of the same buffer, where the sync and header go, so they are
  // set aside before the buffer is cleared.
  uint8_t stored[kRawSector];
  std::memcpy(stored, sector, kRawSector);
  std::memset(sector, 0, kRawSector);
  std::memcpy(sector, kSync, sizeof kSync);
  // Absolute time runs 150 frames (two seconds) ahead of the LBA. LBA 16 gives 166, which is
  // 00:02:16 and is written as 0x00, 0x02, 0x16.
  const uint32_t a = lba + 150;
  sector[12] = bcd(a / 4500 % 100);
  sector[13] = bcd(a / 75 % 60);
  sector[14] = bcd(a % 75);
  sector[15] = mode_byte;
  // The subheader is held twice, in bytes 16 to 19 and 20 to 23, so the submode goes into both
  // copies. MODE2 and MODE2_FORM_MIX bring their own subheader in the stored bytes and leave
  // submode 0.
  if (submode) sector[18] = sector[22] = submode;
  std::memcpy(sector + at, stored, keep);
}

}  // namespace

// Raw 2352-byte sectors or cooked 2048-byte ones. A data track starts with the sync pattern; an
// audio track has none, so without it a size that only 2352 divides is raw, and a size both
// divide is raw only for a file the cue says holds audio.
bool image_file_is_raw(std::ifstream &in, uint64_t size, bool cue_audio) {
  uint8_t head[12] = {};
  in.seekg(0);
  in.read(reinterpret_cast<char *>(head), sizeof head);
  const bool got = in.gcount() == static_cast<std::streamsize>(sizeof head);
  // A file shorter than 12 bytes sets the end and fail flags, and later reads on the stream would
  // fail until they are cleared.
  in.clear();
  if (got && std::memcmp(head, kSync, sizeof head) == 0 && size >= kRawSector) return true;
  // Without a sync pattern, a size that 2352 does not divide is taken as cooked, even when 2048
  // does not divide it either.
  if (size % kRawSector != 0) return false;
  if (size % kUserSector != 0) return true;
  // Both sizes fit, as with 301056 bytes: 128 raw sectors or 147 cooked ones. Only the cue can
  // settle it.
  return cue_audio;
}

// Declared ahead because read_chd_raw, defined before it, forwards to it.
static bool read_chd_frame(CHDState &chd, uint32_t lba, uint8_t *buffer, CHDTrackMode *mode, bool *stored);

// Every early return in OpenChd relies on this to close the file. The handle is null only when
// chd_open failed.
CHDState::~CHDState() {
  if (handle) chd_close(handle);
}

ISOReader::ISOReader() = default;
ISOReader::~ISOReader() { Close(); }

void ISOReader::Close() {
  chd.reset();
  segments.clear();
  tracks.clear();
  bin_path.clear();
  volume_id.clear();
  root_lba = 0;
  root_size = 0;
  is_open = false;
}

bool ISOReader::IsOpen() const { return is_open; }

bool ISOReader::Open(const std::string &path) {
  Close();
  std::error_code ec;
  // The error code overload keeps a bad path from throwing; an error counts as a missing file.
  const fs::file_status st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return false;
  if (FerruleV4::disc_file_refusal(path)) return false;
  if (FerruleV4::path_has_extension_ci(path, ".chd")) return OpenChd(path);

  std::vector<std::string> files;
  std::vector<FerruleV4::CueTrack> cue_tracks;
  if (FerruleV4::path_has_extension_ci(path, ".cue")) {
    FerruleV4::CueSheet sheet = FerruleV4::parse_cue_sheet(path);
    if (!sheet.parsed || sheet.files.empty() || sheet.has_non_binary_file()) return false;
    for (const auto &f : sheet.files) {
      // char8_t strings do not convert to std::string, so the UTF-8 bytes are copied one by one.
      const std::u8string u8 = f.path.u8string();
      files.emplace_back(u8.begin(), u8.end());
    }
    cue_tracks = std::move(sheet.tracks);
  } else {
    files.push_back(path);
  }

  uint32_t lba = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    BinSegment seg;
    seg.path = files[i];
    // A cue can name other files, so each one passes the same check as the path given to Open.
    if (FerruleV4::disc_file_refusal(files[i])) {
      Close();
      return false;
    }
    seg.io_buffer.reset(new char[kStreamBuffer]);
    seg.stream = std::make_unique<std::ifstream>();
    // Handed over before open, since a file buffer may ignore a buffer it gets once in use. 64 KiB
    // holds 27 whole raw sectors, so sequential reads reach the file less often.
    seg.stream->rdbuf()->pubsetbuf(seg.io_buffer.get(), kStreamBuffer);
    seg.stream->open(files[i], std::ios::binary);
    // Some platforms let a stream open a directory, hence the separate test.
    if (!seg.stream->is_open() || fs::is_directory(files[i], ec)) {
      Close();
      return false;
    }
    seg.stream->seekg(0, std::ios::end);
    const std::streamoff size = seg.stream->tellg();
    seg.stream->clear();
    // Catches both an empty file and the -1 that tellg returns on failure.
    if (size < 1) {
      Close();
      return false;
    }
    bool cue_audio = false;
    // The first track listed for this file decides the hint; later tracks in the same file are not
    // looked at.
    for (const auto &t : cue_tracks)
      if (t.file_index == i) {
        cue_audio = t.audio;
        break;
      }
    const uint64_t usize = static_cast<uint64_t>(size);
    seg.raw = image_file_is_raw(*seg.stream, usize, cue_audio);
    // The division rounds down, so an incomplete sector at the end of the file is not counted.
    const uint64_t count = usize / (seg.raw ? kRawSector : kUserSector);
    // Sector numbers are 32-bit; an image beyond them is not a disc.
    if (count + lba > UINT32_MAX) {
      Close();
      return false;
    }
    seg.sector_count = static_cast<uint32_t>(count);
    seg.first_lba = lba;
    // No sector has this offset, so the first read has to seek. The stream stands wherever the
    // sync check left it.
    seg.next_offset = UINT64_MAX;
    lba += seg.sector_count;
    // The move hands over pointers only: stream and buffer keep their heap addresses, so the
    // pointer given to pubsetbuf stays valid when the vector grows.
    segments.push_back(std::move(seg));
  }

  // Cue times count from the start of their own file. In a file that begins at LBA 1000, INDEX 00
  // at 0 and INDEX 01 at 150 give a pregap at 1000 and a start at 1150.
  for (const auto &t : cue_tracks) {
    if (t.file_index >= segments.size()) continue;
    const uint32_t first = segments[t.file_index].first_lba;
    CDTrack e;
    e.number = t.number;
    e.audio = t.audio;
    e.start_lba = first + static_cast<uint32_t>(t.index01_frames);
    e.pregap_lba = t.has_index00 ? first + static_cast<uint32_t>(t.index00_frames) : e.start_lba;
    tracks.push_back(e);
  }
  // A plain image has no cue tracks and becomes one data track from LBA 0, so the table of
  // contents of an open image is not empty.
  if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});

  bin_path = segments.front().path;
  return FinishOpen();
}

// The image is open: its volume descriptor, when it has one, gives the volume id and the root.
bool ISOReader::FinishOpen() {
  // Must come before ParseVolumeDescriptor, whose ReadSector call refuses a reader that is not
  // open.
  is_open = true;
  // A disc without a descriptor, such as an audio disc, still opens. Its root LBA of 0 makes
  // directory listings come back empty.
  if (!ParseVolumeDescriptor()) {
    volume_id.clear();
    root_lba = 0;
    root_size = 0;
  }
  return true;
}

// Works on local state and moves it into the reader only at the end, so a failure at any point
// leaves the reader as Close left it.
bool ISOReader::OpenChd(const std::string &path) {
  auto state = std::make_unique<CHDState>();
  if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &state->handle) != CHDERR_NONE) {
    state->handle = nullptr;
    return false;
  }
  const chd_header *hdr = chd_get_header(state->handle);
  // A hunk must hold whole frames, because read_chd_frame finds a frame by dividing: 19584 bytes
  // are 8 frames of 2448.
  if (!hdr || hdr->hunkbytes == 0 || hdr->hunkbytes % kChdFrame != 0) return false;
  state->hunk_bytes = hdr->hunkbytes;
  state->frames_per_hunk = hdr->hunkbytes / kChdFrame;
  state->hunk.assign(state->hunk_bytes, 0);

  std::vector<CDTrack> toc;
  // L is the next disc address, F the next frame inside the CHD. They drift apart: an unstored
  // pregap advances only L, track padding only F. Both are 64-bit so that the range check below
  // cannot wrap.
  uint64_t L = 0, F = 0;
  for (uint32_t i = 0; i < 99; ++i) {
    char meta[256] = {};
    uint32_t len = 0, tag = 0;
    uint8_t flags = 0;
    int num = 0, frames = 0, pregap = 0, postgap = 0;
    char type[64] = {}, sub[64] = {}, pgtype[64] = {}, pgsub[64] = {};
    bool v2 = false;
    // The newer tag is tried first for each track, with the older one as the fallback. Passing one
    // byte less than the zeroed buffer keeps the text terminated.
    if (chd_get_metadata(state->handle, CDROM_TRACK_METADATA2_TAG, i, meta, sizeof meta - 1, &len, &tag, &flags) ==
        CHDERR_NONE) {
      if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                      &num, type, sub, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
        return false;
      v2 = true;
    } else {
      std::memset(meta, 0, sizeof meta);
      const chd_error err =
          chd_get_metadata(state->handle, CDROM_TRACK_METADATA_TAG, i, meta, sizeof meta - 1, &len, &tag, &flags);
      // Running out of entries is the normal end of the list; any other error rejects the image.
      if (err == CHDERR_METADATA_NOT_FOUND) break;
      if (err != CHDERR_NONE) return false;
      if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &num, type, sub, &frames) != 4) return false;
    }
    CHDTrackMode mode;
    // Track numbers must run 1, 2, 3 and so on in metadata order.
    if (num != static_cast<int>(i) + 1 || frames < 1 || !chd_mode_from_text(type, mode)) return false;
    if (pregap < 0) return false;
    const uint32_t uframes = static_cast<uint32_t>(frames);
    const uint32_t upregap = v2 ? static_cast<uint32_t>(pregap) : 0;
    // LBAs are 32-bit: a disc whose tracks run past them is malformed.
    if (L + upregap + uframes > UINT32_MAX) return false;
    CDTrack e;
    e.number = num;
    e.audio = mode == CHDTrackMode::AUDIO;
    e.pregap_lba = static_cast<uint32_t>(L);
    // A V means the pregap is stored and already counted in FRAMES. At L = 1000 with 150 pregap
    // and 500 frames, one span covers 1000 to 1499 and the track starts at 1150. The min keeps the
    // start from passing the end of the span.
    if (upregap > 0 && (pgtype[0] == 'V' || pgtype[0] == 'v')) {
      state->spans.push_back({static_cast<uint32_t>(L), uframes, F, mode, true});
      e.start_lba = static_cast<uint32_t>(L) + std::min(upregap, uframes);
      L += uframes;
    } else if (upregap > 0) {
      // Here the pregap is not in the file and comes on top of FRAMES. The same numbers give zeros
      // at 1000 to 1149, data at 1150 to 1649, and L moves on to 1650.
      state->spans.push_back({static_cast<uint32_t>(L), upregap, 0, mode, false});
      state->spans.push_back({static_cast<uint32_t>(L + upregap), uframes, F, mode, true});
      e.start_lba = static_cast<uint32_t>(L + upregap);
      L += upregap + uframes;
    } else {
      state->spans.push_back({static_cast<uint32_t>(L), uframes, F, mode, true});
      e.start_lba = static_cast<uint32_t>(L);
      L += uframes;
    }
    toc.push_back(e);
    // Each track is padded in the CHD to a multiple of four frames: 501 frames from F = 0 put the
    // next track at 504.
    F = (F + uframes + 3) / 4 * 4;
  }
  if (toc.empty()) return false;

  state->total_frames = static_cast<uint32_t>(L);
  chd = std::move(state);
  tracks = std::move(toc);
  bin_path = path;
  return FinishOpen();
}

bool read_chd_raw(CHDState &chd, uint32_t lba, uint8_t *buffer, CHDTrackMode *mode) {
  return read_chd_frame(chd, lba, buffer, mode, nullptr);
}

// read_chd_raw, also telling whether the frame is stored (false: a pregap of zeros).
static bool read_chd_frame(CHDState &chd, uint32_t lba, uint8_t *buffer, CHDTrackMode *mode, bool *stored) {
  const CHDSpan *span = nullptr;
  for (const auto &s : chd.spans)
    if (lba >= s.first_lba && lba - s.first_lba < s.frame_count) {
      span = &s;
      break;
    }
  if (!span) return false;
  if (mode) *mode = span->mode;
  if (stored) *stored = span->has_data;
  if (!span->has_data) {
    std::memset(buffer, 0, kRawSector);
    return true;
  }
  const uint64_t frame = span->chd_frame + (lba - span->first_lba);
  const uint64_t hunk = frame / chd.frames_per_hunk;
  // cached_hunk is a signed 32-bit value with -1 for none, so larger hunk numbers cannot be
  // tracked.
  if (hunk > INT32_MAX) return false;
  // With 8 frames per hunk, frame 21 is in hunk 2 at position 5, offset 5 * 2448 = 12240.
  const uint64_t offset = (frame % chd.frames_per_hunk) * kChdFrame;
  if (offset + kRawSector > chd.hunk.size()) return false;
  // Neighbouring sectors mostly share a hunk, so a sequential read decompresses each hunk once.
  if (chd.cached_hunk != static_cast<int32_t>(hunk)) {
    if (chd_read(chd.handle, static_cast<uint32_t>(hunk), chd.hunk.data()) != CHDERR_NONE) {
      // The failed read may have overwritten part of the buffer, so the hunk held before can no
      // longer be used either.
      chd.cached_hunk = -1;
      return false;
    }
    chd.cached_hunk = static_cast<int32_t>(hunk);
  }
  std::memcpy(buffer, chd.hunk.data() + offset, kRawSector);
  // Swapped in the caller's copy, not in the cache; otherwise a second read of the same frame
  // would swap the bytes back.
  if (span->mode == CHDTrackMode::AUDIO)
    for (uint32_t i = 0; i + 1 < kRawSector; i += 2) std::swap(buffer[i], buffer[i + 1]);
  return true;
}

// The pointer refers into segments and is valid only until the next Close or Open.
BinSegment *ISOReader::SegmentForLBA(uint32_t lba) {
  for (auto &s : segments)
    if (lba >= s.first_lba && lba - s.first_lba < s.sector_count) return &s;
  return nullptr;
}

// One sector of a BIN segment: the user data (raw_form false) or the whole raw sector.
bool ISOReader::ReadBin(uint32_t lba, uint8_t *buffer, bool raw_form) {
  BinSegment *seg = SegmentForLBA(lba);
  if (!seg || (raw_form && !seg->raw)) return false;
  const uint64_t index = lba - seg->first_lba;
  uint64_t offset;
  uint32_t length;
  if (raw_form) {
    offset = index * kRawSector;
    length = kRawSector;
  } else {
    // Sector 16 of a raw file starts its user data at 16 * 2352 + 24 = 37656, of a cooked file at
    // 16 * 2048 = 32768.
    offset = seg->raw ? index * kRawSector + kMode2UserOffset : index * kUserSector;
    length = kUserSector;
  }
  std::ifstream &in = *seg->stream;
  in.clear();
  // Consecutive whole-sector reads go on without a seek and keep the stream's buffer filled.
  // User-data reads of a raw file leave 304 bytes between them, so they seek each time.
  if (seg->next_offset != offset) {
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
      in.clear();
      // The position is unknown after a failure, so the next read is made to seek.
      seg->next_offset = UINT64_MAX;
      return false;
    }
  }
  in.read(reinterpret_cast<char *>(buffer), length);
  // A read cut short by the end of the file fails, though buffer may already hold part of the
  // sector.
  const bool ok = in.gcount() == static_cast<std::streamsize>(length);
  in.clear();
  seg->next_offset = ok ? offset + length : UINT64_MAX;
  return ok;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t *buffer) {
  if (!is_open || !buffer) return false;
  if (chd) {
    // A whole frame goes through a local buffer, because the caller's holds only 2048 bytes.
    uint8_t frame[kRawSector];
    CHDTrackMode mode = CHDTrackMode::MODE1;
    if (!read_chd_raw(*chd, lba, frame, &mode)) return false;
    std::memcpy(buffer, frame + user_offset(mode), kUserSector);
    return true;
  }
  return ReadBin(lba, buffer, false);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t *buffer) {
  if (!is_open || !buffer) return false;
  if (chd) {
    CHDTrackMode mode = CHDTrackMode::MODE2_RAW;
    bool stored = false;
    if (!read_chd_frame(*chd, lba, buffer, &mode, &stored)) return false;
    // An unstored pregap stays all zeros and gets no sync or header.
    if (stored) synthesise_raw(mode, lba, buffer);
    return true;
  }
  return ReadBin(lba, buffer, true);
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t *buffer, bool *synthesised) {
  if (!buffer || !synthesised || !is_open) return false;
  // Track 1 is the answer when the address lies before every track's start.
  int32_t t = 1;
  for (const auto &e : tracks) {
    // Relies on tracks being in ascending order of start. An address in the pregap of a later
    // track still counts as the track before it.
    if (e.start_lba > lba) break;
    t = e.number;
  }
  const CDTrack *cur = nullptr;
  for (const auto &e : tracks)
    if (e.number == t) {
      cur = &e;
      break;
    }
  // The time within the track, which stays 0 ahead of the track's start. With no matching entry
  // the disc address itself is used.
  uint32_t r = 0;
  if (!cur)
    r = lba;
  else if (lba >= cur->start_lba)
    r = lba - cur->start_lba;
  // Widened first, so an LBA close to the 32-bit limit does not wrap.
  const uint64_t a = static_cast<uint64_t>(lba) + 150;

  std::memset(buffer, 0, 12);
  // The high nibble is the control field, 4 for data and 0 for audio; the low nibble 1 marks a
  // position record.
  buffer[0] = (cur && cur->audio) ? 0x01 : 0x41;
  buffer[1] = bcd(static_cast<uint32_t>(t) % 100);
  buffer[2] = 0x01;
  // Minutes, seconds and frames in BCD: 5000 sectors into the track are 01:06:50.
  buffer[3] = bcd(r / 4500 % 100);
  buffer[4] = bcd(r / 75 % 60);
  buffer[5] = bcd(r % 75);
  buffer[6] = bcd(static_cast<uint32_t>(a / 4500 % 100));
  buffer[7] = bcd(static_cast<uint32_t>(a / 75 % 60));
  buffer[8] = bcd(static_cast<uint32_t>(a % 75));
  const uint16_t crc = subq_crc(buffer, 10);
  buffer[10] = static_cast<uint8_t>(crc & 0xFF);
  buffer[11] = static_cast<uint8_t>(crc >> 8);
  *synthesised = true;
  return true;
}

uint32_t ISOReader::GetSectorCount() const {
  if (!is_open) return 0;
  if (chd) return chd->total_frames;
  if (segments.empty()) return 0;
  // Segments follow each other without gaps, so the end of the last one is the total.
  return segments.back().first_lba + segments.back().sector_count;
}

size_t ISOReader::TrackCount() const { return is_open ? tracks.size() : 0; }

// An unknown number also gives 0, which a caller cannot tell from a track that really starts at
// LBA 0.
uint32_t ISOReader::TrackStartLBA(int32_t track) const {
  for (const auto &e : tracks)
    if (e.number == track) return e.start_lba;
  return 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t track) const {
  for (const auto &e : tracks)
    if (e.number == track) return e.pregap_lba;
  return 0;
}

bool ISOReader::TrackIsAudio(int32_t track) const {
  for (const auto &e : tracks)
    if (e.number == track) return e.audio;
  return false;
}

std::string ISOReader::GetVolumeID() const { return volume_id; }
std::string ISOReader::GetBinPath() const { return bin_path; }
std::pair<uint32_t, uint32_t> ISOReader::GetRootDirectory() const { return {root_lba, root_size}; }

// Takes the little-endian half of an ISO 9660 both-endian number, byte by byte, so the field needs
// no alignment. The casts keep a high top byte from shifting into the sign bit of an int.
uint32_t ISOReader::Read733(const uint8_t *field) {
  return static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
         static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
}

bool ISOReader::ParseVolumeDescriptor() {
  uint8_t pvd[kUserSector];
  // ISO 9660 places the volume descriptors from sector 16 on; type 1 with "CD001" is the primary
  // one. Nothing is changed before both checks pass.
  if (!ReadSector(16, pvd)) return false;
  if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
  volume_id.clear();
  // The identifier is 32 bytes padded with spaces. Spaces inside it are dropped as well, so "MY
  // DISC" becomes "MYDISC".
  for (int i = 40; i < 72; ++i)
    if (pvd[i] != 0x00 && pvd[i] != 0x20) volume_id += static_cast<char>(pvd[i]);
  // The root's directory record is embedded at byte 156; extent and size sit at the same offsets
  // that ParseDirectoryRecord uses.
  root_lba = Read733(pvd + 156 + 2);
  root_size = Read733(pvd + 156 + 10);
  return true;
}

}  // namespace PS1
