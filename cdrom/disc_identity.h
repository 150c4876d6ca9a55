/* Disc identification: which image the drive will mount, its table of contents and fingerprint,
 * the volume descriptor, the boot serial and region, an optional CRC-32, and the netplay
 * expectations on the disc. Failures are recorded in the result, never thrown. */
#ifndef FERRULE_CDROM_DISC_IDENTITY_H
#define FERRULE_CDROM_DISC_IDENTITY_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace FerruleV4 {

/* What netplay requires of the disc; the defaults accept any disc whose TOC could be read. */
struct NetplayDiscExpect {
  bool require_cue = false;      /* mounted from a complete cue sheet */
  int32_t required_tracks = 0;   /* below 1: any count */
  bool check_leadout = false;
  uint32_t required_leadout_lba = 0;
  std::string required_disc_fp;  /* 64 lower-case hex digits; empty: any */
};

struct DiscIdentity {
  bool image_opened = false;   /* the CHD, or the data file, was opened for the scan */
  bool iso9660_found = false;
  std::string volume_id;       /* trailing spaces and tabs removed */
  std::string serial;          /* ABCD-12345, or empty */
  std::string region;          /* "NTSC-U", "PAL", "NTSC-J" or empty */
  bool has_expected_serial = false;
  bool serial_matches = false;
  bool crc_computed = false;
  uint32_t crc32 = 0;
  bool crc_check_requested = false;
  bool crc_matches = false;
  bool from_cue = false;
  bool cue_fell_back = false;
  bool redirected_to_owning_cue = false;
  bool toc_opened = false;
  int32_t track_count = 0;
  uint32_t leadout_lba = 0;
  std::string toc_fingerprint; /* SHA-256 of the TOC text, 64 lower-case hex digits */
  bool netplay_ok = true;
  std::string netplay_message;
  std::string error;           /* the last failure; empty when nothing failed */
};

DiscIdentity identify_disc(const std::filesystem::path &path, const std::string &expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc, const NetplayDiscExpect *expect);

/* Writes only netplay_ok and netplay_message. */
void apply_netplay_disc_expect(DiscIdentity &identity, const NetplayDiscExpect &expect);

}  // namespace FerruleV4
#endif
