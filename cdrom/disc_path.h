/* Disc path resolution: the image the drive mounts and the file that holds the data track, from
 * whichever file of a dump the user chose, with a note for the user when something else is
 * mounted or a cue sheet cannot be used. Reads cue sheets; opens no disc image. */
#ifndef FERRULE_CDROM_DISC_PATH_H
#define FERRULE_CDROM_DISC_PATH_H

#include <filesystem>
#include <string>

namespace FerruleV4 {

struct DiscPathResolution {
  std::filesystem::path requested;  /* the chosen path, made absolute when possible */
  std::filesystem::path mount_path; /* cue sheet, CHD or plain image */
  std::filesystem::path data_path;  /* the one file that holds the data track */
  bool from_cue = false;            /* mount_path is a cue sheet used as such */
  bool redirected_to_owning_cue = false;
  bool cue_fell_back = false;       /* an unusable cue sheet replaced by one image file */
  std::string note;                 /* UTF-8, empty when nothing needs explaining */
};

/* Never fails: a file-system error makes the file in question count as absent. */
DiscPathResolution resolve_disc_path(const std::filesystem::path &path);

/* Why the drive cannot mount what the resolution mounts, for the user; empty when nothing stands
 * in the way that a cue sheet shows: an unusable cue sheet that nothing replaces (its note), or a
 * cue sheet mounted as such with a problem line (the cue sheet, the line and what is wrong). */
std::string disc_mount_refusal(const DiscPathResolution &resolution);

}  // namespace FerruleV4
#endif
