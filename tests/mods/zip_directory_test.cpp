// The installer's reading of a ZIP archive's end record and central directory: every refusal with
// its message, over archives laid out byte by byte where a writing tool cannot make the fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_packages_internal.h"

using namespace FerruleV4;

namespace {

using Bytes = std::vector<uint8_t>;

// ZIP stores its numbers low byte first. Bits above the sixteenth are dropped, so the caller keeps
// v in range.
void put16(Bytes &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
// The low half goes first: 0x04034B50 becomes the bytes 50 4B 03 04, the "PK" mark of a local
// header.
void put32(Bytes &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// These values go into the central directory alone. The size is the claimed uncompressed size, so
// an entry can claim 128 MiB while the archive holds four bytes for it.
struct Entry {
  std::string name;
  uint16_t flags = 0, method = 0;
  uint32_t size = 4;
};

// Local headers with 4 data bytes each, the central directory, the end record and a comment.
struct Zip {
  std::vector<Entry> entries;
  std::string comment;
  int64_t count = -1;            // the end record's entry count; -1: the number of entries
  // Here -1 stands for the true offset or size. The fields are 64 bits wide so that a test can
  // still ask for a 32-bit value such as 0xFFFFFFF0.
  int64_t dir_offset = -1, dir_size = -1;
  Bytes trailing;                // bytes after the end record (outside the comment)

  // Local headers and data go into b while the matching directory records collect in dir, which is
  // appended once the last entry's data is in place. The directory's offset is therefore the
  // length of b at that moment.
  Bytes bytes() const {
    Bytes b, dir;
    for (const Entry &e : entries) {
      // Taken before the header is written, since the directory record must point at the header's
      // first byte.
      const uint32_t local = (uint32_t)b.size();
      put32(b, 0x04034B50);
      // Flags, method, sizes and checksum stay zero in the local header. With the signature and
      // the two lengths it comes to 4 + 22 + 2 + 2 = 30 bytes.
      b.insert(b.end(), 22, 0);
      put16(b, (uint32_t)e.name.size());
      put16(b, 0);
      b.insert(b.end(), e.name.begin(), e.name.end());
      b.insert(b.end(), {1, 2, 3, 4});
      put32(dir, 0x02014B50);
      put32(dir, 20);  // made by, needed
      put16(dir, e.flags);
      put16(dir, e.method);
      put32(dir, 0);  // time, date
      // The CRC-32 of the data bytes 1, 2, 3, 4.
      put32(dir, 0xB63CFBCD);
      put32(dir, 4);
      put32(dir, e.size);
      put16(dir, (uint32_t)e.name.size());
      put16(dir, 0);
      put16(dir, 0);
      dir.insert(dir.end(), 8, 0);  // disk, attributes
      put32(dir, local);
      dir.insert(dir.end(), e.name.begin(), e.name.end());
    }
    const uint32_t offset = (uint32_t)b.size();
    b.insert(b.end(), dir.begin(), dir.end());
    put32(b, 0x06054B50);
    put32(b, 0);
    const uint32_t n = count >= 0 ? (uint32_t)count : (uint32_t)entries.size();
    // The count is written twice, once for this disk and once for the whole archive.
    put16(b, n);
    put16(b, n);
    put32(b, dir_size >= 0 ? (uint32_t)dir_size : (uint32_t)dir.size());
    put32(b, dir_offset >= 0 ? (uint32_t)dir_offset : offset);
    // The trailing bytes are left out of this length, so to a reader they are extra data after the
    // archive.
    put16(b, (uint32_t)comment.size());
    b.insert(b.end(), comment.begin(), comment.end());
    b.insert(b.end(), trailing.begin(), trailing.end());
    return b;
  }
};

Zip with(std::vector<std::string> names) {
  Zip z;
  for (auto &n : names)
    z.entries.push_back(Entry{n});
  return z;
}

// Turns the result into one string, "ok" or the error message, so a table can hold either. The
// entries are handed out after a refusal too.
std::string read(const Bytes &b, std::vector<ZipEntry> *out = nullptr) {
  std::vector<ZipEntry> entries;
  std::string error;
  const bool ok = read_zip_directory(b, entries, &error);
  if (out)
    *out = entries;
  return ok ? "ok" : error;
}

TEST(ZipDirectory, RefusalsInOrder) {
  Zip comment = with({"manifest.toml"});
  comment.comment = std::string(100, 'c');
  Zip far = with({"manifest.toml"});
  // A ZIP comment has at most 65,535 bytes, which bounds how far back the end record is looked
  // for. One byte more puts its signature out of reach, while 65,535 still passes although the
  // comment length says 0.
  far.trailing = Bytes(65536, 0);
  Zip near = with({"manifest.toml"});
  near.trailing = Bytes(65535, 0);
  Zip empty;
  Zip too_many = with({"manifest.toml"});
  // The archive holds one record, yet the message is about the directory and not about an entry:
  // the count is refused before the records are walked.
  too_many.count = 4097;
  Zip wrapping = with({"manifest.toml"});
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like a place inside the archive.
  // The sum has to be taken wider.
  wrapping.dir_offset = 0xFFFFFFF0;
  wrapping.dir_size = 0x20;
  Zip past = with({"manifest.toml"});
  past.dir_size = 1000;
  Zip short_dir = with({"manifest.toml"});
  short_dir.count = 2;  // a second header that is the end record
  Zip encrypted = with({"manifest.toml", "a.bin"});
  // Bit 0 of the flags marks an encrypted entry.
  encrypted.entries[1].flags = 1;
  Zip descriptor = with({"manifest.toml"});
  descriptor.entries[0].flags = 8;  // data descriptor: the central directory describes it anyway
  Zip method = with({"manifest.toml"});
  method.entries[0].method = 12;
  Zip deflated = with({"manifest.toml"});
  deflated.entries[0].method = 8;
  Zip huge = with({"manifest.toml", "a", "b"});
  huge.entries[1].size = 134217728;
  huge.entries[2].size = 134217729;
  Zip limit = with({"manifest.toml", "a", "b"});
  // The manifest claims 0 bytes so that the other two add up to exactly 268,435,456, the largest
  // total still accepted.
  limit.entries[0].size = 0;
  limit.entries[1].size = 134217728;
  limit.entries[2].size = 134217728;
  // There is no manifest.toml here either, so the message also shows that an unsafe path is
  // reported before a missing manifest.
  Zip unsafe_first = with({"../evil.txt", "/abs.txt"});  // the first failing entry decides

  // An end record has 22 bytes, so 21 are too few to be an archive and 22 zeros merely lack its
  // signature. Backslashes become slashes before the path is judged, which is why the last message
  // shows a/../../b.
  struct Case {
    const char *what;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"21 bytes", Bytes(21, 0), "not a ZIP archive"},
      {"22 zero bytes", Bytes(22, 0), "ZIP end record is missing"},
      {"a 100-byte comment", comment.bytes(), "ok"},
      {"65,536 bytes after the end record", far.bytes(), "ZIP end record is missing"},
      {"65,535 bytes after the end record", near.bytes(), "ok"},
      {"an empty archive", empty.bytes(), "archive root does not contain manifest.toml"},
      {"4,097 entries", too_many.bytes(), "ZIP central directory is invalid"},
      {"an offset that wraps in 32 bits", wrapping.bytes(), "ZIP central directory is invalid"},
      {"a directory past the end", past.bytes(), "ZIP central directory is invalid"},
      {"a header past the directory", short_dir.bytes(), "ZIP entry record is invalid"},
      {"an encrypted entry", encrypted.bytes(), "encrypted ZIP entries are not supported"},
      {"a data descriptor", descriptor.bytes(), "ok"},
      {"method 12", method.bytes(), "ZIP compression method is not supported"},
      {"method 8", deflated.bytes(), "ok"},
      {"sizes summing to 268,435,457", huge.bytes(), "expanded archive exceeds the size limit"},
      {"sizes summing to 268,435,456", limit.bytes(), "ok"},
      {"pkg/manifest.toml", with({"pkg/manifest.toml"}).bytes(), "archive root does not contain manifest.toml"},
      {"./manifest.toml", with({"./manifest.toml"}).bytes(), "archive root does not contain manifest.toml"},
      {"manifest.toml/", with({"manifest.toml/"}).bytes(), "archive root does not contain manifest.toml"},
      {"../evil.txt", unsafe_first.bytes(), "unsafe ZIP path: ../evil.txt"},
      {"/abs.txt", with({"manifest.toml", "/abs.txt"}).bytes(), "unsafe ZIP path: /abs.txt"},
      {"C:evil.txt", with({"C:evil.txt", "manifest.toml"}).bytes(), "unsafe ZIP path: C:evil.txt"},
      {"dir//", with({"manifest.toml", "dir//"}).bytes(), "unsafe ZIP path: dir//"},
      {"a\\..\\..\\b", with({"manifest.toml", "a\\..\\..\\b"}).bytes(), "unsafe ZIP path: a/../../b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(read(c.bytes), c.want) << c.what;

  // A name running past the archive.
  Bytes cut = with({"manifest.toml"}).bytes();
  // Counting back from the end: 22 bytes of end record, 46 fixed bytes of the directory record and
  // the 13 letters of manifest.toml. That gives 128 - 81 = 47, the start of the record.
  const size_t dir = cut.size() - 22 - 46 - 13;
  // Offset 28 holds the low byte of the name length. It goes from 13 to 255, with 35 bytes left in
  // the archive after the fixed part.
  cut[dir + 28] = 0xFF;
  EXPECT_EQ(read(cut), "ZIP entry name is truncated");
}

TEST(ZipDirectory, EntriesAsTheCentralDirectoryDescribesThem) {
  Zip z = with({"manifest.toml", "data\\file.bin", "data/", "sub/dir/"});
  z.entries[1].method = 8;
  // The claimed 77 bytes differ from the four stored ones, so mixing up the two sizes would show
  // below.
  z.entries[1].size = 77;
  std::vector<ZipEntry> entries;
  ASSERT_EQ(read(z.bytes(), &entries), "ok");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].name, "data/file.bin");
  EXPECT_FALSE(entries[1].directory);
  EXPECT_EQ(entries[1].method, 8);
  EXPECT_EQ(entries[1].uncompressed_size, 77u);
  EXPECT_EQ(entries[1].compressed_size, 4u);
  EXPECT_EQ(entries[1].crc32, 0xB63CFBCDu);
  // The second local header follows the first one's 30 fixed bytes, 13-letter name and 4 data
  // bytes, at offset 47.
  EXPECT_EQ(entries[1].local_offset, 30u + 13u + 4u);
  EXPECT_EQ(entries[2].name, "data/");
  // A name ending in a slash marks a folder, and the slash stays in the name.
  EXPECT_TRUE(entries[2].directory);
  EXPECT_TRUE(entries[3].directory);
}

}  // namespace
