// The archive installer: the ZIP end record and central directory, which alone describe each
// entry, then staging, extraction and publishing as <root>/packages/<id>/<version>.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cdrom/crc32.h"
#include "mods/mod_packages_internal.h"
#include "platform/platform.h"

namespace FerruleV4 {
namespace {

// Installs a mod package from a ZIP file: the archive is read into memory, its directory is
// checked, its entries are extracted into a staging folder, and that folder is renamed into
// packages. install_archive drives these steps and changes the installed list last. Failures
// travel as false plus a message. Concurrent installs are kept apart by a lock on the staging
// folder, taken before the folder gets its final name and released after it was published or
// removed.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint64_t kEndRecord = 22;
constexpr uint64_t kCentralFixed = 46;
constexpr uint64_t kMaxEntries = 4096;
constexpr uint64_t kMaxExpanded = 268435456;  // 256 MiB

uint16_t u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool fail(std::string *error, std::string message) {
  if (error)
    *error = std::move(message);
  return false;
}

// The end record at size - 22, else the first found searching back to size - 65557.
bool find_end_record(const std::vector<uint8_t> &a, uint64_t &at) {
  const uint64_t size = a.size();
  // size must be at least 22, or the unsigned subtraction wraps; read_zip_directory checks this
  // first. An archive without a trailing comment matches here.
  if (u32(&a[size - kEndRecord]) == kEndSignature) {
    at = size - kEndRecord;
    return true;
  }
  // 65557 is the 22-byte record plus 65535, the longest comment its 16-bit length allows.
  const uint64_t lowest = size > 65557 ? size - 65557 : 0;
  // p is lowered before the body sees it, so the scan starts at size - 23 and still tests lowest
  // itself. For 100 bytes it tests 77 down to 0.
  for (uint64_t p = size - kEndRecord; p-- > lowest;)
    if (u32(&a[p]) == kEndSignature) {
      at = p;
      return true;
    }
  return false;
}

}  // namespace

// Accepts the archive only if every listed record passes and a root manifest.toml is among them.
// After a failure entries may hold the records read so far, so only a true result makes them
// usable.
bool read_zip_directory(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error) {
  entries.clear();
  const uint64_t size = archive.size();
  if (size < kEndRecord)
    return fail(error, "not a ZIP archive");
  uint64_t end = 0;
  if (!find_end_record(archive, end))
    return fail(error, "ZIP end record is missing");
  const uint8_t *e = archive.data() + end;
  const uint64_t count = u16(e + 10), dir_size = u32(e + 12), dir_offset = u32(e + 16);
  // 64-bit sums: a 32-bit offset plus size would wrap and pass.
  if (count > kMaxEntries || dir_offset + dir_size > size)
    return fail(error, "ZIP central directory is invalid");
  if (count == 0)
    return fail(error, "archive root does not contain manifest.toml");
  entries.reserve((size_t)count);
  uint64_t at = dir_offset, expanded = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // The fixed 46 bytes must lie inside the archive before any field is read from them.
    if (at + kCentralFixed > size || u32(archive.data() + at) != kCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    const uint8_t *h = archive.data() + at;
    if (u16(h + 8) & 1u)
      return fail(error, "encrypted ZIP entries are not supported");
    const uint16_t method = u16(h + 10);
    if (method != 0 && method != 8)
      return fail(error, "ZIP compression method is not supported");
    const uint64_t name_len = u16(h + 28);
    // The next record starts after the name, extra field and comment: one at 1000 with a 13-byte
    // name and neither of the others ends at 1059.
    const uint64_t header_end = at + kCentralFixed + name_len + u16(h + 30) + u16(h + 32);
    if (header_end > size)
      return fail(error, "ZIP entry name is truncated");
    ZipEntry entry;
    entry.name.assign(reinterpret_cast<const char *>(h + kCentralFixed), (size_t)name_len);
    // Done before the name check, so that a path written with backslashes is judged by the
    // separators it will be extracted with.
    for (char &c : entry.name)
      if (c == '\\')
        c = '/';
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    const std::string_view checked =
        entry.directory ? std::string_view(entry.name).substr(0, entry.name.size() - 1) : std::string_view(entry.name);
    if (!safe_archive_name(checked))
      return fail(error, "unsafe ZIP path: " + entry.name);
    entry.method = method;
    entry.crc32 = u32(h + 16);
    entry.compressed_size = u32(h + 20);
    entry.uncompressed_size = u32(h + 24);
    entry.local_offset = u32(h + 42);
    expanded += entry.uncompressed_size;
    if (expanded > kMaxExpanded)
      return fail(error, "expanded archive exceeds the size limit");
    entries.push_back(std::move(entry));
    at = header_end;
  }
  // The match is exact: a manifest inside a folder, such as pack/manifest.toml, does not count.
  for (const ZipEntry &entry : entries)
    if (!entry.directory && entry.name == "manifest.toml")
      return true;
  return fail(error, "archive root does not contain manifest.toml");
}

}  // namespace FerruleV4

// ---- installing -------------------------------------------------------------------------------

namespace FerruleV4 {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kLocalFixed = 30;

// The entry's bytes, inflated or stored, checked against its CRC-32.
bool entry_data(const std::vector<uint8_t> &a, const ZipEntry &e, std::vector<uint8_t> &data, std::string *error) {
  const uint64_t size = a.size(), local = e.local_offset;
  if (local + kLocalFixed > size || u32(a.data() + local) != kLocalSignature)
    return fail(error, "ZIP local entry is invalid");
  // These lengths come from the local header, whose extra field may differ in length from the
  // central one. With the header at 0, a 13-byte name and no extra field, the data starts at 43.
  const uint64_t start = local + kLocalFixed + u16(a.data() + local + 26) + u16(a.data() + local + 28);
  if (start + e.compressed_size > size)
    return fail(error, "ZIP entry payload is invalid");
  const uint8_t *p = a.data() + start;
  data.clear();
  if (e.method == 8) {
    if (!inflate_deflate(p, e.compressed_size, e.uncompressed_size, data))
      return fail(error, "cannot inflate ZIP entry: " + e.name);
  } else {
    // Stored data is copied as it is, so a larger compressed size would exceed what was counted
    // towards the expansion limit.
    if (e.compressed_size != e.uncompressed_size)
      return fail(error, "stored ZIP entry has inconsistent size");
    data.assign(p, p + e.compressed_size);
  }
  if (crc32_compute(data.data(), data.size()) != e.crc32)
    return fail(error, "ZIP entry checksum failed: " + e.name);
  return true;
}

bool write_entry(const fs::path &dest, const std::vector<uint8_t> &data, const ZipEntry &e, std::string *error) {
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  if (ec)
    return fail(error, "cannot create archive parent directory: " + ec.message());
  std::FILE *f = std::fopen(dest.c_str(), "wb");
  if (!f)
    return fail(error, "cannot extract archive entry: " + e.name);
  const bool wrote = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose flushes what is still buffered, so a full disk may show only here. It runs even after a
  // short write, to free the handle.
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed)
    return fail(error, "cannot extract archive entry: " + e.name);
  return true;
}

// Steps 17 to 22: the staging folder is filled and published.
bool stage_and_publish(ModPackageManager &m, const std::vector<uint8_t> &archive,
                       const std::vector<ZipEntry> &entries, const fs::path &staging, ModPackage &package,
                       std::string *error) {
  std::error_code ec;
  std::vector<uint8_t> data;
  for (const ZipEntry &e : entries) {
    const fs::path dest = staging / fs::path(e.name);
    if (e.directory) {
      fs::create_directories(dest, ec);
      if (ec)
        return fail(error, "cannot create archive directory: " + ec.message());
      continue;
    }
    if (!entry_data(archive, e, data, error) || !write_entry(dest, data, e, error))
      return false;
  }
  if (!ModPackageManager::read_manifest(staging / "manifest.toml", package, error))
    return false;
  // A pre-release may hold any byte; none of these may shape the published path.
  if (package.version.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return fail(error, "unsafe package version: " + package.version);
  const fs::path published = m.root / "packages" / package.id / package.version;
  // symlink_status does not follow links, so a dangling link at this path counts as taken. A
  // missing path may also set ec, which is the normal case here.
  const bool taken = fs::exists(fs::symlink_status(published, ec));
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail(error, "cannot check package directory: " + ec.message());
  if (taken)
    return fail(error, "package version is already installed");
  ec.clear();
  fs::create_directories(published.parent_path(), ec);
  if (ec)
    return fail(error, "cannot create package directory: " + ec.message());
  // The finished tree appears under packages in one step, so an earlier failure leaves no partial
  // package there. A rename cannot cross file systems; both paths lie under m.root.
  fs::rename(staging, published, ec);
  if (ec)
    return fail(error, "cannot publish installed package: " + ec.message());
  package.directory = published;
  return true;
}

// Removes from the staging root what installs that ended without finishing left there: a
// staging folder no running install holds locked, and a folder still being named whose process
// has gone.
void remove_abandoned_staging(const fs::path &staging_root) {
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(staging_root, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("install-", 0) == 0) {
      // Getting the lock shows that no install holds the folder, and keeping it until the removal
      // ends stops another from claiming it midway.
      const int lock = plat_lock_path(e.path().c_str());
      if (lock < 0) continue;  // held: an install is running, or it cannot be told
      std::error_code ignored;
      fs::remove_all(e.path(), ignored);
      plat_unlock_path(lock);
    } else if (name.rfind(".new-", 0) == 0) {
      const std::string pid = name.substr(5);
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // Signal 0 sends nothing and only tests for the process. Only ESRCH proves it gone; EPERM,
      // for one, means it exists. The current process's own folder is therefore spared here, and
      // make_staging clears it.
      if (::kill((pid_t)std::stol(pid), 0) == 0 || errno != ESRCH) continue;
      std::error_code ignored;
      fs::remove_all(e.path(), ignored);
    }
  }
}

// Step 16: the staging folder, made under a name of this process's own, locked (so that a later
// install can tell it from one a killed install left) and then given its name, which must be
// free. The lock's handle, or -1 with the message in error.
int make_staging(const fs::path &staging_root, const fs::path &staging, std::string *error) {
  const fs::path fresh = staging_root / (".new-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(fresh, ec);
  // create_directory returns false without an error when the folder already exists, hence the
  // separate message.
  if (!fs::create_directory(fresh, ec) || ec) {
    fail(error, "cannot create staging directory: " + (ec ? ec.message() : std::string("it exists")));
    return -1;
  }
  const int lock = plat_lock_path(fresh.c_str());
  // Locking comes before the rename, so the install- name never appears on an unlocked folder that
  // another install could take for abandoned.
  const int e = lock < 0 ? errno : plat_rename_noreplace(fresh.c_str(), staging.c_str());
  if (e == 0) return lock;
  plat_unlock_path(lock);
  fs::remove_all(fresh, ec);
  if (e == EEXIST || e == ENOTEMPTY)
    fail(error, "install staging path already exists; remove " + staging.string());
  else
    fail(error, "cannot create staging directory: " + std::generic_category().message(e));
  return -1;
}

}  // namespace

// The two outputs and the installed list change only after publishing succeeded.
bool ModPackageManager::install_archive(const fs::path &archive_path, std::string *id_out, std::string *version_out,
                                        std::string *error) {
  std::vector<uint8_t> archive;
  if (!read_file(archive_path, archive, error))
    return false;
  std::vector<ZipEntry> entries;
  if (!read_zip_directory(archive, entries, error))
    return false;
  // Nothing was written up to here.
  const fs::path staging_root = root / ".staging";
  std::error_code ec;
  fs::create_directories(staging_root, ec);
  if (ec)
    return fail(error, "cannot create install staging root: " + ec.message());
  remove_abandoned_staging(staging_root);
  // The decimal CRC-32 of the whole archive names the folder, so two installs of one archive meet
  // at the same path and the second is refused.
  const fs::path staging = staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
  // What is there now belongs to an install of the same archive that is still running.
  const bool leftover = fs::exists(fs::symlink_status(staging, ec));
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail(error, "cannot check install staging path: " + ec.message());
  if (leftover)
    return fail(error, "install staging path already exists; remove " + staging.string());
  const int lock = make_staging(staging_root, staging, error);
  if (lock < 0)
    return false;
  ModPackage package;
  const bool published = stage_and_publish(*this, archive, entries, staging, package, error);
  if (!published) {
    // Removal happens while the lock is still held, so no other install starts clearing the same
    // folder.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  }
  plat_unlock_path(lock);
  if (!published)
    return false;
  // Copied because the move below leaves the strings in package unspecified.
  const std::string id = package.id, version = package.version;
  installed[id][version] = std::move(package);
  if (id_out)
    *id_out = id;
  if (version_out)
    *version_out = version;
  return true;
}

}  // namespace FerruleV4
