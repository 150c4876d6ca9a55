/* The disc image reader: cue sheets with BIN files, plain images and CHD images as numbered
 * 2352-byte sectors, and a shallow read-only view of the disc's ISO 9660 file system. */
#ifndef FERRULE_CDROM_ISO_READER_H
#define FERRULE_CDROM_ISO_READER_H

#include <cstdint>
#include <string>

namespace PS1 {

/* One directory record. */
struct ISOFileEntry {
  std::string name; /* identifier without its version suffix */
  uint32_t lba = 0;
  uint32_t size = 0;
  bool is_directory = false;
};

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

  /* A file or directory in the root, or one level down ("DIR/NAME"); names compare ignoring case. */
  bool FindFile(const std::string &path, ISOFileEntry &out);
  /* Bytes written to dst, at most max; 0 when the file is missing. */
  uint64_t ReadFile(const std::string &path, uint8_t *dst, uint64_t max);
  uint32_t GetFileSize(const std::string &path);

 private:
  bool is_open_ = false;
};

}  // namespace PS1
#endif
