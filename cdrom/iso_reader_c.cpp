// The drive's plain-function interface to the disc image reader.
#include "cdrom/iso_reader_c.h"

#include <new>

#include "cdrom/iso_reader.h"
#include "core/services.h"

namespace {

// Gives C callers an ISOReader behind an opaque pointer: iso_open allocates it, iso_close deletes
// it, and the calls between cast the handle back. Sector data goes through
// mod_runtime_patch_disc_sector after a successful read and before the caller sees it; Q records
// do not.
constexpr int kUser = 2048;
constexpr int kRaw = 2352;

PS1::ISOReader *reader(IsoHandle *h) { return reinterpret_cast<PS1::ISOReader *>(h); }

}  // namespace

extern "C" IsoHandle *iso_open(const char *path) {
  if (!path) return nullptr;
  auto *r = new (std::nothrow) PS1::ISOReader();
  if (!r) return nullptr;
  // A reader that failed to open is freed here, so a null result leaves nothing to close.
  if (!r->Open(path)) {
    delete r;
    return nullptr;
  }
  return reinterpret_cast<IsoHandle *>(r);
}

extern "C" int iso_read_sector(IsoHandle *h, uint32_t lba, uint8_t *buffer) {
  // ReadSector refuses a null buffer itself, so the patch call is not reached with one.
  if (!h || !reader(h)->ReadSector(lba, buffer)) return 0;
  psx_services.mod_runtime_patch_disc_sector(lba, 0, buffer, kUser);
  return 1;
}

extern "C" int iso_read_raw_sector(IsoHandle *h, uint32_t lba, uint8_t *buffer, int buffer_len) {
  if (!h || buffer_len < kRaw || !reader(h)->ReadRawSector(lba, buffer)) return 0;
  // The second argument tells the two forms apart: 1 with 2352 raw bytes, 0 with 2048 user bytes.
  psx_services.mod_runtime_patch_disc_sector(lba, 1, buffer, kRaw);
  return 1;
}

extern "C" int iso_read_subq(IsoHandle *h, uint32_t lba, uint8_t *buffer, int buffer_len, int *synthesised) {
  if (!h || !buffer || buffer_len < 12 || !synthesised) return 0;
  bool synth = false;
  // On failure *synthesised keeps its old value.
  if (!reader(h)->ReadSubChannelQ(lba, buffer, &synth)) return 0;
  *synthesised = synth ? 1 : 0;
  return 1;
}

extern "C" uint32_t iso_sector_count(IsoHandle *h) { return h ? reader(h)->GetSectorCount() : 0; }

extern "C" int iso_track_count(IsoHandle *h) { return h ? static_cast<int>(reader(h)->TrackCount()) : 1; }

extern "C" uint32_t iso_track_start_lba(IsoHandle *h, int32_t track) {
  return h ? reader(h)->TrackStartLBA(track) : 0;
}

extern "C" uint32_t iso_track_pregap_lba(IsoHandle *h, int32_t track) {
  return h ? reader(h)->TrackPregapLBA(track) : 0;
}

extern "C" int iso_track_is_audio(IsoHandle *h, int32_t track) {
  return h && reader(h)->TrackIsAudio(track) ? 1 : 0;
}

// Null is accepted, as delete ignores it.
extern "C" void iso_close(IsoHandle *h) { delete reader(h); }
