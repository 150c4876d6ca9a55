/* Arming of the text image guard: start-up hands the game's EXE body, read from the local EXE
 * or from the disc, to the machine core as the reference image of the game's text. */
#ifndef FERRULE_RAMCODE_TEXT_GUARD_H
#define FERRULE_RAMCODE_TEXT_GUARD_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

/* exe_path and disc_path may be null or empty; load_addr is the EXE's text load address. Prints
 * one line to stdout saying where the image came from, or that the guard is not armed. */
void arm_text_image_guard(const char *exe_path, uint32_t load_addr, const char *disc_path);

#ifdef __cplusplus
}

namespace ferrule {

/* The files of a disc image as the guard reads them. */
class TextGuardDisc {
 public:
  virtual ~TextGuardDisc() = default;
  virtual bool open(const std::string &path) = 0;
  /* true with the file's size when the disc holds a file of that name */
  virtual bool find(const std::string &name, uint32_t &size) = 0;
  /* bytes written, at most max; 0 when the file is missing */
  virtual uint64_t read(const std::string &name, uint8_t *dst, uint64_t max) = 0;
};

/* arm_text_image_guard with the disc read through `disc`. */
void arm_text_image_guard_from(const char *exe_path, uint32_t load_addr, const char *disc_path,
                               TextGuardDisc &disc);

/* The boot file that a SYSTEM.CNF text names after "cdrom:" (any case), without leading
 * separators, directories, version or anything after the name; empty when none. */
std::string text_guard_boot_name(const std::string &system_cnf);
/* The same with its directories, separated by "/" ("DIR/MAIN.EXE"). */
std::string text_guard_boot_path(const std::string &system_cnf);

}  // namespace ferrule
#endif
#endif
