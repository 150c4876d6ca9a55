// Installing mod packages from ZIP archives that libarchive writes as real tools do (stored and
// Deflate entries, data descriptors, names as given, traditional encryption), with the faults it
// cannot make patched into the bytes: every refusal publishes nothing and leaves no staging folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/crc32.h"
#include "mods/mod_packages.h"
#include "mods/mod_packages_internal.h"
#include "tests/mods/manifest_builder.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/test_support.h"

using namespace FerruleV4;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using modtest::libarchive_zip;
using modtest::ZipItem;

// ZIP fields are little-endian: 50 4B 01 02 reads as 0x02014B50. Each byte is widened before its
// shift, since a byte of 0x80 or more shifted by 24 as a signed int would reach the sign bit. The
// caller must leave four bytes at the offset.
uint32_t u32(const Bytes &b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
// The reverse of u32. It overwrites four bytes in place, so the archive keeps its length and the
// other offsets stay right.
void put32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

// The central directory header of the entry with this name.
size_t central_header(const Bytes &b, const std::string &name) {
  // Looks for the signature byte by byte instead of following the end record. The name must match
  // too, so a chance signature inside packed data is passed over. The name is the stored one,
  // hence data\file.bin with its backslash in the callers.
  for (size_t at = 0; at + 46 <= b.size(); ++at)
    if (u32(b, at) == 0x02014B50) {
      // The name length is at offset 28 and the name follows the 46 fixed bytes. The bound is
      // tested before the string is built, as a false signature could give a length past the end.
      const size_t len = (size_t)(b[at + 28] | b[at + 29] << 8);
      if (at + 46 + len <= b.size() && std::string(b.begin() + (long)at + 46, b.begin() + (long)(at + 46 + len)) == name)
        return at;
    }
  // The failure is recorded but the caller goes on with offset 0, so whatever it then patches or
  // reads is meaningless.
  ADD_FAILURE() << "no central header for " << name;
  return 0;
}

std::string manifest(const std::string &version = "1.0.0") {
  return modtest::ManifestBuilder::base().set("version", "\"" + version + "\"").text();
}

// One entry of each kind: the manifest, a folder, a name with a backslash that must install as
// data/file.bin, and text with CRLF that must not be converted. The manifest stays first, because
// a later test replaces it by index. The "end" after the run of x shows a file cut short.
std::vector<ZipItem> package(const std::string &version = "1.0.0") {
  return {{"manifest.toml", manifest(version)},
          {"data/", "", true},
          {"data\\file.bin", std::string(3000, 'x') + "end"},
          {"text/readme.txt", "Read me.\r\n"}};
}

// One install root in its own temporary folder. The members initialise in this order and depend on
// it: root is built from tmp, and manager from root. The root folder itself is not created here,
// which wrote_nothing relies on.
struct Install {
  testsupport::TempDir tmp;
  fs::path root = fs::path(tmp.path()) / "mods";
  ModPackageManager manager{root};
  std::string id, version, error;

  // The outputs are cleared first, so a message or version left by an earlier run cannot satisfy a
  // later check.
  bool run(const Bytes &bytes, const std::string &file = "pkg.zip") {
    const fs::path p = fs::path(tmp.path()) / file;
    testsupport::write_file(p.string(), bytes);
    id.clear();
    version.clear();
    error.clear();
    return manager.install_archive(p, &id, &version, &error);
  }
  // Also requires the staging folder to exist, so it holds only for an install that got as far as
  // staging. wrote_nothing is the test for one refused before that.
  bool staging_empty() const {
    std::error_code ec;
    return fs::is_directory(root / ".staging") && fs::is_empty(root / ".staging", ec);
  }
  bool wrote_nothing() const { return !fs::exists(root); }
  std::string read(const fs::path &p) const {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST(ArchiveInstall, LibarchivePackagesInstallStoredAndDeflated) {
  for (const char *options : {"zip:compression=deflate", "zip:compression=store"}) {
    SCOPED_TRACE(options);
    Install in;
    const Bytes zip = libarchive_zip(package(), options);
    ASSERT_TRUE(in.run(zip)) << in.error;
    EXPECT_EQ(in.id, "demo");
    EXPECT_EQ(in.version, "1.0.0");
    const fs::path published = in.root / "packages" / "demo" / "1.0.0";
    EXPECT_EQ(in.read(published / "data" / "file.bin"), std::string(3000, 'x') + "end");
    EXPECT_EQ(in.read(published / "text" / "readme.txt"), "Read me.\r\n");  // byte for byte
    EXPECT_TRUE(in.staging_empty());
    // The installing manager must know the new version without a scan. A second manager on the
    // same root then has only the disk to go by.
    ASSERT_EQ(in.manager.installed.count("demo"), 1u);
    EXPECT_EQ(in.manager.installed["demo"]["1.0.0"].directory, published);
    // The scan finds what was published.
    ModPackageManager again(in.root);
    ASSERT_TRUE(again.scan());
    EXPECT_EQ(again.installed["demo"].count("1.0.0"), 1u);
  }
  // libarchive's Deflate entries carry data descriptors: the central directory describes them.
  const Bytes zip = libarchive_zip(package());
  // Offset 8 of the central header holds the flags, and bit 3 (value 8) says that the CRC and
  // sizes follow the data. This checks that the archives above really exercise that case.
  EXPECT_TRUE(zip[central_header(zip, "data\\file.bin") + 8] & 8u);
}

TEST(ArchiveInstall, AnArchiveInfoZipWritesInstalls) {
  // Users also pack their folders with the zip tool: its entries, extra fields and all.
  Install in;
  const fs::path src = fs::path(in.tmp.path()) / "src";
  fs::create_directories(src / "data" / "deep");
  testsupport::write_text((src / "manifest.toml").string(), manifest("3.1.4"));
  testsupport::write_text((src / "data" / "deep" / "big.bin").string(), std::string(200000, 'z') + "tail");
  const fs::path zip = fs::path(in.tmp.path()) / "tool.zip";
  // The paths arrive as $0 and $1 rather than inside the script text, so spaces in them do no
  // harm. The cd makes the stored names start at manifest.toml; zipped from outside, they would
  // start with the folder and the root would have no manifest.
  const testsupport::RunResult r =
      testsupport::run({"sh", "-c", "cd \"$0\" && zip -q -r \"$1\" manifest.toml data", src.string(), zip.string()});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(in.manager.install_archive(zip, &in.id, &in.version, &in.error)) << in.error;
  EXPECT_EQ(in.version, "3.1.4");
  EXPECT_EQ(in.read(in.root / "packages" / "demo" / "3.1.4" / "data" / "deep" / "big.bin"),
            std::string(200000, 'z') + "tail");
  EXPECT_TRUE(in.staging_empty());
}

TEST(ArchiveInstall, RefusalsBeforeStagingWriteNothing) {
  Bytes comment = libarchive_zip(package());
  // With no comment, the last two bytes of the archive are the comment length, low byte first.
  // Setting the low byte to 100 and adding 100 bytes keeps the end record consistent, so this
  // archive must install.
  comment[comment.size() - 2] = 100;
  comment.insert(comment.end(), 100, 'c');
  Bytes far = libarchive_zip(package());
  // The comment length has 16 bits, so at most 65,535 bytes can follow the end record. One more
  // puts it beyond where a valid archive can have it.
  far.insert(far.end(), 65536, 0);
  // The manifest and 4,096 small files make 4,097 entries.
  std::vector<ZipItem> many = {{"manifest.toml", manifest()}};
  for (int i = 0; i < 4096; ++i)
    many.push_back({"f" + std::to_string(i), "x"});
  struct Case {
    const char *what;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"21 bytes", Bytes(21, 'P'), "not a ZIP archive"},
      {"22 zero bytes", Bytes(22, 0), "ZIP end record is missing"},
      {"65,536 bytes after the end record", far, "ZIP end record is missing"},
      {"an empty archive", libarchive_zip({}), "archive root does not contain manifest.toml"},
      {"pkg/manifest.toml", libarchive_zip({{"pkg/manifest.toml", manifest()}}),
       "archive root does not contain manifest.toml"},
      {"./manifest.toml", libarchive_zip({{"./manifest.toml", manifest()}}),
       "archive root does not contain manifest.toml"},
      {"../evil.txt", libarchive_zip({{"manifest.toml", manifest()}, {"../evil.txt", "x"}}),
       "unsafe ZIP path: ../evil.txt"},
      {"/abs.txt", libarchive_zip({{"manifest.toml", manifest()}, {"/abs.txt", "x"}}), "unsafe ZIP path: /abs.txt"},
      {"C:evil.txt", libarchive_zip({{"C:evil.txt", "x"}, {"manifest.toml", manifest()}}),
       "unsafe ZIP path: C:evil.txt"},
      {"4,097 entries", libarchive_zip(many, "zip:compression=store"), "ZIP central directory is invalid"},
      {"an encrypted entry",
       libarchive_zip({{"manifest.toml", manifest()}}, "zip:encryption=zipcrypt", "secret"),
       "encrypted ZIP entries are not supported"},
  };
  for (const Case &c : cases) {
    // A fresh root for each case: with a shared one, a folder written by one case would fail the
    // ones after it.
    Install in;
    EXPECT_FALSE(in.run(c.bytes)) << c.what;
    EXPECT_EQ(in.error, c.want) << c.what;
    EXPECT_TRUE(in.wrote_nothing()) << c.what;
  }
  // The counterpart of the refusals: bytes after the end record are accepted when its comment
  // length accounts for them.
  Install in;
  EXPECT_TRUE(in.run(comment)) << "a 100-byte comment: " << in.error;
  Install missing;
  // The id and version outputs are null here, and only the message is wanted.
  EXPECT_FALSE(missing.manager.install_archive(fs::path(missing.tmp.path()) / "nope.zip", nullptr, nullptr,
                                               &missing.error));
  EXPECT_EQ(missing.error, "cannot open " + (fs::path(missing.tmp.path()) / "nope.zip").string());
}

TEST(ArchiveInstall, NameEndingInTwoSlashesIsRefused) {
  // libarchive would tidy the name, so the stored name is patched to "dir//" (same length).
  Bytes zip = libarchive_zip({{"manifest.toml", manifest()}, {"dirx", "", true}});
  // The folder dirx is stored as "dirx/", five bytes, and the name begins 46 bytes into its
  // header. Only the central copy is patched, so the refusal comes from that name.
  const size_t at = central_header(zip, "dirx/");
  std::memcpy(&zip[at + 46], "dir//", 5);
  Install in;
  EXPECT_FALSE(in.run(zip));
  EXPECT_EQ(in.error, "unsafe ZIP path: dir//");
  EXPECT_TRUE(in.wrote_nothing());
}

TEST(ArchiveInstall, RefusalsAfterStagingRemoveIt) {
  // The faults are patched into central header fields: the CRC at 16, the packed size at 20, the
  // unpacked size at 24 and the local header offset at 42. The local headers and the data stay as
  // written.
  const Bytes good = libarchive_zip(package());
  Bytes bad_crc = good;
  bad_crc[central_header(bad_crc, "data\\file.bin") + 16] ^= 1;
  Bytes bad_local = good;
  // Offset 4 lies inside the first local header, past its signature, so no local header starts
  // there.
  put32(bad_local, central_header(bad_local, "data\\file.bin") + 42, 4);
  Bytes payload_past = good;
  put32(payload_past, central_header(payload_past, "data\\file.bin") + 20, 0x7FFFFFFF);
  Bytes short_inflate = good;
  {
    const size_t h = central_header(short_inflate, "data\\file.bin");
    // The stream yields 3,003 bytes (3,000 and "end") while the header now declares 3,004.
    put32(short_inflate, h + 24, u32(short_inflate, h + 24) + 1);
  }
  Bytes stored_size = libarchive_zip(package(), "zip:compression=store");
  {
    const size_t h = central_header(stored_size, "text/readme.txt");
    // The text has 10 bytes. The unpacked size becomes 9 while the packed size stays 10, and for a
    // stored entry the two must agree.
    put32(stored_size, h + 24, u32(stored_size, h + 24) - 1);
  }
  struct Case {
    const char *what;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"a wrong CRC", bad_crc, "ZIP entry checksum failed: data/file.bin"},
      {"a local header elsewhere", bad_local, "ZIP local entry is invalid"},
      {"a payload past the end", payload_past, "ZIP entry payload is invalid"},
      {"a stream shorter than declared", short_inflate, "cannot inflate ZIP entry: data/file.bin"},
      {"a stored entry of two sizes", stored_size, "stored ZIP entry has inconsistent size"},
      {"an unsafe version", libarchive_zip(package("1.0.0-/../../../x")),
       "unsafe package version: 1.0.0-/../../../x"},
  };
  for (const Case &c : cases) {
    Install in;
    EXPECT_FALSE(in.run(c.bytes)) << c.what;
    EXPECT_EQ(in.error, c.want) << c.what;
    // The staging root must be there and empty, which shows that the refusal came after staging
    // began and that its folder was removed.
    EXPECT_TRUE(in.staging_empty()) << c.what;
    EXPECT_FALSE(fs::exists(in.root / "packages" / "demo")) << c.what;
    EXPECT_TRUE(in.manager.installed.empty()) << c.what;
    // From packages/demo/1.0.0- the three ".." lead to packages/demo, packages and the root, so x
    // would land in the root.
    EXPECT_FALSE(fs::exists(in.root / "x")) << c.what;  // where the unsafe version would have led
  }

  // An invalid manifest: the reader's message, naming the staged file.
  std::vector<ZipItem> items = package();
  items[0].data = "format_version = 5\nid = \"demo\"\n";
  Install in;
  EXPECT_FALSE(in.run(libarchive_zip(items)));
  // The message also carries the staged path, which differs from run to run, so only the end of
  // the path is looked for.
  EXPECT_NE(in.error.find("manifest.toml: "), std::string::npos) << in.error;
  EXPECT_TRUE(in.staging_empty());
}

TEST(ArchiveInstall, NeverOverAnInstalledVersionAndRunningInstallsBlock) {
  Install in;
  const Bytes zip = libarchive_zip(package());
  ASSERT_TRUE(in.run(zip)) << in.error;
  const fs::path file = in.root / "packages" / "demo" / "1.0.0" / "data" / "file.bin";
  // Changes the installed file so that a second install writing over it would show.
  testsupport::write_text(file.string(), "mine");
  EXPECT_FALSE(in.run(zip));
  EXPECT_EQ(in.error, "package version is already installed");
  EXPECT_EQ(in.read(file), "mine");  // the installed version stays as it was
  EXPECT_TRUE(in.staging_empty());

  // A staging folder an install of the same archive still works in blocks it and is not touched.
  Install left;
  const Bytes other = libarchive_zip(package("2.0.0"));
  // The staging name is the decimal CRC-32 of the whole archive. The test must derive it in the
  // same way, or its folder would not be the one the install wants.
  const fs::path staging =
      left.root / ".staging" / ("install-" + std::to_string(crc32_compute(other.data(), other.size())));
  fs::create_directories(staging);
  testsupport::write_text((staging / "partial").string(), "half");
  // The child writes to this pipe once it holds the lock, and the parent waits for that byte.
  // Without the wait the install could start before the lock is taken and treat the folder as
  // abandoned.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t running = fork();
  // The child leaves by _exit, so it runs none of the parent's destructors, which would remove the
  // temporary folders still in use.
  if (running == 0) {
    // The folder is opened after the fork, so the lock belongs to the child alone and is released
    // when the child dies.
    const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_FALSE(left.run(other));
  EXPECT_EQ(left.error, "install staging path already exists; remove " + staging.string());
  EXPECT_EQ(left.read(staging / "partial"), "half");
  EXPECT_FALSE(fs::exists(left.root / "packages"));
  // Once that install has gone (killed here), what it left goes and the same archive installs.
  kill(running, SIGKILL);
  // Waiting for the killed child makes sure its descriptor is closed and the lock gone before the
  // next install tries the folder.
  int status = 0;
  waitpid(running, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(left.run(other)) << left.error;
  EXPECT_EQ(left.version, "2.0.0");
}

// What installs killed at any step left in the staging root goes with the next install, of any
// archive: a staging folder nobody holds (from an older run too) and a folder still being named
// whose process has gone.
TEST(ArchiveInstall, WhatKilledInstallsLeftIsReclaimed) {
  Install in;
  // Yields a process id that no longer runs. The child must also be waited for, since an exited
  // child that is not yet reaped still counts as an existing process.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  const fs::path stale = in.root / ".staging" / "install-12345";
  const fs::path naming = in.root / ".staging" / (".new-" + std::to_string(gone));
  // The parent of the test process serves as a live owner, since its id differs from that of the
  // installing process itself.
  const fs::path of_a_running_one = in.root / ".staging" / (".new-" + std::to_string(getppid()));
  // Each folder holds a nested file, so removing only empty folders would not be enough.
  for (const fs::path &p : {stale, naming, of_a_running_one}) {
    fs::create_directories(p / "data");
    testsupport::write_text((p / "data" / "half").string(), "half");
  }
  const Bytes zip = libarchive_zip(package());
  ASSERT_TRUE(in.run(zip)) << in.error;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(naming));
  EXPECT_TRUE(fs::exists(of_a_running_one));  // its process is running
  EXPECT_EQ(in.read(in.root / "packages" / "demo" / "1.0.0" / "text" / "readme.txt"), "Read me.\r\n");
}

}  // namespace
