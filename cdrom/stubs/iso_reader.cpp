// Stand-in for cdrom/iso_reader (the disc image reader) until it is built: no image ever opens.
#include "cdrom/iso_reader.h"

namespace PS1 {
ISOReader::ISOReader() = default;
ISOReader::~ISOReader() = default;
bool ISOReader::Open(const std::string &) { return false; }
void ISOReader::Close() { is_open_ = false; }
bool ISOReader::IsOpen() const { return is_open_; }
bool ISOReader::FindFile(const std::string &, ISOFileEntry &) { return false; }
uint64_t ISOReader::ReadFile(const std::string &, uint8_t *, uint64_t) { return 0; }
uint32_t ISOReader::GetFileSize(const std::string &) { return 0; }
}  // namespace PS1
