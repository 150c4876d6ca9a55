// ZIP archives written by libarchive (linked into the tests only), as real packing tools write them.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace modtest {

struct ZipItem {
  std::string name;
  std::string data;
  bool directory = false;
};

// A ZIP archive written by libarchive with the given writer options.
inline std::vector<uint8_t> libarchive_zip(const std::vector<ZipItem> &items,
                                           const char *options = "zip:compression=deflate",
                                           const char *passphrase = nullptr) {
  // The checks are EXPECT and not ASSERT because ASSERT returns without a value, which a function
  // returning a vector cannot do.
  archive *a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_options(a, "zip:!zip64"), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_options(a, options), ARCHIVE_OK) << archive_error_string(a);
  if (passphrase) {
    EXPECT_EQ(archive_write_set_passphrase(a, passphrase), ARCHIVE_OK);
  }
  // The finished archive must fit into these 8 MiB, since libarchive writes into fixed memory
  // here. The buffer and the count must both stay in place until the close.
  std::vector<uint8_t> buffer(8u << 20);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const ZipItem &item : items) {
    archive_entry *e = archive_entry_new();
    archive_entry_copy_pathname(e, item.name.c_str());
    archive_entry_set_filetype(e, item.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, item.directory ? 0755 : 0644);
    // The size has to be known before the header is written. A folder gets 0, and its data is
    // ignored.
    archive_entry_set_size(e, item.directory ? 0 : (la_int64_t)item.data.size());
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << item.name << ": " << archive_error_string(a);
    if (!item.directory) {
      EXPECT_EQ(archive_write_data(a, item.data.data(), item.data.size()), (la_ssize_t)item.data.size());
    }
    archive_entry_free(e);
  }
  // Closing writes the central directory and the end record, so the count of used bytes is final
  // only after this call and the buffer is cut to it afterwards.
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
  buffer.resize(used);
  return buffer;
}

}  // namespace modtest
