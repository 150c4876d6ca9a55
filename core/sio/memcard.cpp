// Memory-card images and their files.
#include "core/sio/memcard.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "platform/platform.h"

#include <sys/stat.h>

namespace {

struct MemcardSlot {
  uint8_t image[MEMCARD_SIZE];
  char path[512];    // the bound file, NUL-terminated; empty when unbound
  int32_t present;   // the image holds a whole card
  int32_t dirty;     // the image differs from the file
  bool write_failed; // the last flush failed (its message was printed)
};

MemcardSlot cards[2];

bool valid_port(uint32_t port) { return port <= 1; }

void frame_checksum(uint8_t *frame) {
  uint8_t x = 0;
  for (unsigned i = 0; i < MEMCARD_FRAME_SIZE - 1; i++)
    x ^= frame[i];
  frame[MEMCARD_FRAME_SIZE - 1] = x;
}

bool set_path(MemcardSlot &c, const std::string &path) {
  c.path[0] = 0;
  if (path.size() >= sizeof c.path) {
    std::fprintf(stderr, "memcard: card path too long (%zu characters): %s\n", path.size(), path.c_str());
    return false;
  }
  std::memcpy(c.path, path.c_str(), path.size() + 1);
  return true;
}

std::string default_path(const char *dir, int n) { return std::string(dir) + "/card" + std::to_string(n) + ".mcd"; }

// Creates the card folder with its parents; failures (an existing folder among them) are ignored.
void make_dirs(const char *dir) {
  std::string p(dir);
  if (p.size() > 511)
    p.resize(511);
  for (char &ch : p)
    if (ch == '\\')
      ch = '/';
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  if (p.empty())
    return;
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
}

// Reads a whole card file, the one rule for loading and for the launcher's summary: a regular
// file of exactly MEMCARD_SIZE bytes. 1: read; 0: the file does not exist; -1: it is not a
// readable card (for card_no above 0 a message says why); -2: it exists but does not open (errno
// says why). got, when given, receives the bytes read (at most MEMCARD_SIZE).
int read_card_file(const char *path, uint8_t *image, int card_no, size_t *got = nullptr) {
  if (got)
    *got = 0;
  struct stat st;
  if (stat(path, &st) != 0)
    return errno == ENOENT ? 0 : -2;
  // A FIFO or a device would block or never end.
  if (!S_ISREG(st.st_mode)) {
    if (card_no > 0)
      std::fprintf(stderr, "memcard: %s is not a regular file; card %d left empty\n", path, card_no);
    return -1;
  }
  std::FILE *f = plat_fopen_regular(path);
  if (!f)
    return errno == ENOENT ? 0 : -2;
  size_t n = std::fread(image, 1, MEMCARD_SIZE, f);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  const bool longer = n == MEMCARD_SIZE && std::fgetc(f) != EOF;
  std::fclose(f);
  if (got)
    *got = n;
  if (failed) {
    if (card_no > 0)
      std::fprintf(stderr, "memcard: cannot read %s: %s; card %d left empty\n", path, std::strerror(err), card_no);
    return -1;
  }
  if (n != MEMCARD_SIZE || longer) {
    if (card_no > 0)
      std::fprintf(stderr, "memcard: %s is not a card image (%s than %u bytes); card %d left empty\n", path,
                   longer ? "longer" : "shorter", MEMCARD_SIZE, card_no);
    return -1;
  }
  return 1;
}

void load_card(int port, const char *dir, const MemcardSlotConfig *cfg) {
  MemcardSlot &c = cards[port];
  const int n = port + 1;
  c.present = 0;
  c.dirty = 0;
  if (cfg && !cfg->enabled)
    return;
  std::string path;
  if (cfg && cfg->path && cfg->path[0])
    path = cfg->path;
  else if (dir)
    path = default_path(dir, n);
  else
    return;
  if (!set_path(c, path))
    return;
  int r = read_card_file(c.path, c.image, n);
  if (r > 0) {
    c.present = 1;
    return;
  }
  if (r == -2)
    std::fprintf(stderr, "memcard: cannot open %s: %s; card %d left empty\n", c.path, std::strerror(errno), n);
  if (r < 0)
    return;
  memcard_format(c.image);
  int e = plat_write_file_new(c.path, c.image, MEMCARD_SIZE);
  if (e) {
    std::fprintf(stderr, "memcard: cannot create %s: %s; card %d left empty\n", c.path, std::strerror(e), n);
    return;
  }
  std::fprintf(stderr, "memcard: created formatted card %s\n", c.path);
  c.present = 1;
}

// Writes the image to the card's file; the card stays dirty on failure.
int write_card(MemcardSlot &c, int card_no) {
  int e = plat_write_file_atomic(c.path, c.image, MEMCARD_SIZE);
  if (e) {
    if (!c.write_failed)
      std::fprintf(stderr, "memcard: cannot write card %d to %s: %s; the card file is unchanged, retrying later\n",
                   card_no, c.path, std::strerror(e));
    c.write_failed = true;
    return -1;
  }
  if (c.write_failed)
    std::fprintf(stderr, "memcard: card %d written to %s\n", card_no, c.path);
  c.write_failed = false;
  c.dirty = 0;
  return 0;
}

// The last write, as the process exits: a card it cannot write loses what the game saved since
// its last successful write, which is said once more, now that no retry follows.
void flush_at_exit() {
  memcard_flush_all();
  for (int port = 0; port < 2; port++) {
    const MemcardSlot &c = cards[port];
    if (c.dirty && c.path[0])
      std::fprintf(stderr, "memcard: card %d was not saved: %s could not be written before the exit\n", port + 1,
                   c.path);
  }
}

} // namespace

extern "C" {

void memcard_format(uint8_t image[MEMCARD_SIZE]) {
  std::memset(image, 0, 64 * MEMCARD_FRAME_SIZE);
  std::memset(image + 64 * MEMCARD_FRAME_SIZE, 0xFF, MEMCARD_SIZE - 64 * MEMCARD_FRAME_SIZE);
  image[0] = 'M';
  image[1] = 'C';
  frame_checksum(image);
  for (unsigned f = 1; f <= 15; f++) {
    uint8_t *fr = image + f * MEMCARD_FRAME_SIZE;
    fr[0] = 0xA0;
    fr[8] = fr[9] = 0xFF;
    frame_checksum(fr);
  }
  for (unsigned f = 16; f <= 35; f++) {
    uint8_t *fr = image + f * MEMCARD_FRAME_SIZE;
    std::memset(fr, 0xFF, 4);
    fr[8] = fr[9] = 0xFF;
    frame_checksum(fr);
  }
  std::memcpy(image + 63 * MEMCARD_FRAME_SIZE, image, MEMCARD_FRAME_SIZE);
}

void memcard_init_slots(const char *dir, const MemcardSlotConfig slots[2]) {
  // A card written since its last flush reaches its file when the process exits normally (the
  // soft exit of Ctrl-C included).
  static const bool flushes_at_exit = std::atexit(flush_at_exit) == 0;
  (void)flushes_at_exit;
  for (MemcardSlot &c : cards)
    c = MemcardSlot{};
  if (dir && dir[0])
    make_dirs(dir);
  for (int port = 0; port < 2; port++)
    load_card(port, dir, slots ? &slots[port] : nullptr);
}

void memcard_init(const char *dir) { memcard_init_slots(dir, nullptr); }

int memcard_is_present(uint32_t port) { return valid_port(port) ? cards[port].present : 0; }

int memcard_is_dirty(uint32_t port) { return valid_port(port) ? cards[port].dirty : 0; }

int memcard_read_sector(uint32_t port, uint32_t frame, uint8_t out[128]) {
  if (!valid_port(port) || !cards[port].present || frame >= MEMCARD_FRAMES)
    return -1;
  std::memcpy(out, cards[port].image + frame * MEMCARD_FRAME_SIZE, MEMCARD_FRAME_SIZE);
  return 0;
}

int memcard_write_sector(uint32_t port, uint32_t frame, const uint8_t in[128]) {
  if (!valid_port(port) || !cards[port].present || frame >= MEMCARD_FRAMES)
    return -1;
  std::memcpy(cards[port].image + frame * MEMCARD_FRAME_SIZE, in, MEMCARD_FRAME_SIZE);
  cards[port].dirty = 1;
  return 0;
}

int memcard_flush(uint32_t port) {
  if (!valid_port(port))
    return 0;
  MemcardSlot &c = cards[port];
  if (!c.dirty || !c.path[0])
    return c.dirty ? -1 : 0;
  return write_card(c, (int)port + 1);
}

void memcard_flush_all(void) {
  for (uint32_t port = 0; port < 2; port++)
    memcard_flush(port);
}

int memcard_summary_path(const char *path, MemcardSummary *out) {
  if (!out)
    return -1;
  *out = MemcardSummary{};
  out->total_blocks = MEMCARD_DIR_BLOCKS;
  if (!path || !path[0])
    return 0;
  uint8_t *buf = new (std::nothrow) uint8_t[MEMCARD_SIZE];
  if (!buf)
    return -1;
  size_t n = 0;
  const int r = read_card_file(path, buf, 0, &n);
  if (r == 0) {
    delete[] buf;
    return 0;
  }
  out->exists = 1;
  out->bytes_read = (int64_t)n;
  if (r > 0 && buf[0] == 'M' && buf[1] == 'C') {
    out->valid = 1;
    for (int i = 0; i < MEMCARD_DIR_BLOCKS; i++) {
      out->used[i] = (buf[(i + 1) * MEMCARD_FRAME_SIZE] & 0xF0) == 0x50;
      out->used_blocks += out->used[i];
    }
  }
  delete[] buf;
  std::error_code ec;
  auto t = std::filesystem::last_write_time(path, ec);
  if (!ec) {
    auto sys = std::chrono::file_clock::to_sys(t);
    out->mtime = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  }
  return 0;
}

int memcard_write_formatted_file(const char *path, int replace) {
  if (!path || !path[0])
    return -1;
  uint8_t *img = new (std::nothrow) uint8_t[MEMCARD_SIZE];
  if (!img)
    return -1;
  memcard_format(img);
  int e = replace ? plat_write_file_atomic(path, img, MEMCARD_SIZE) : plat_write_file_new(path, img, MEMCARD_SIZE);
  delete[] img;
  if (e) {
    std::fprintf(stderr, "memcard: cannot create %s: %s\n", path, std::strerror(e));
    return -1;
  }
  return 0;
}

int trellis_memcard_format_file(const char *path) { return memcard_write_formatted_file(path, 0); }
int memcard_format_file(const char *path) { return memcard_write_formatted_file(path, 0); }

int memcard_export_raw(uint32_t port, uint8_t dst[MEMCARD_SIZE]) {
  if (!valid_port(port) || !dst || !cards[port].present)
    return -1;
  std::memcpy(dst, cards[port].image, MEMCARD_SIZE);
  return 0;
}

int memcard_import_raw(uint32_t port, const uint8_t src[MEMCARD_SIZE]) {
  if (!valid_port(port) || !src || !cards[port].present)
    return -1;
  MemcardSlot &c = cards[port];
  std::memcpy(c.image, src, MEMCARD_SIZE);
  c.present = 1;
  c.dirty = 1;
  if (c.path[0])
    write_card(c, (int)port + 1);
  return 0;
}

int memcard_rebind_dir(const char *dir, int replace) {
  if (!dir || !dir[0])
    return -1;
  // A card file already in the new folder is another card: it is kept unless asked otherwise,
  // and then nothing is rebound.
  for (int port = 0; port < 2 && !replace; port++) {
    const MemcardSlot &c = cards[port];
    const std::string target = default_path(dir, port + 1);
    std::error_code ec;
    if (!c.present || !std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
      continue;
    if (c.path[0] && std::filesystem::equivalent(c.path, target, ec))
      continue;
    std::fprintf(stderr, "memcard: %s already holds a card; the cards stay bound where they were\n", target.c_str());
    return -1;
  }
  make_dirs(dir);
  for (int port = 0; port < 2; port++) {
    MemcardSlot &c = cards[port];
    if (!c.present && !c.path[0])
      continue;
    if (!set_path(c, default_path(dir, port + 1)))
      continue;
    // Only a whole card is written: an absent card's partial image would replace a good file.
    if (c.present) {
      c.dirty = 1;
      write_card(c, port + 1);
    }
  }
  return 0;
}

void memcard_rebind_paths(const char *card1, const char *card2) {
  const char *p[2] = {card1, card2};
  for (int port = 0; port < 2; port++)
    if (p[port] && p[port][0])
      set_path(cards[port], p[port]);
}

void memcard_reload_bound(void) {
  uint8_t *buf = new (std::nothrow) uint8_t[MEMCARD_SIZE];
  if (!buf)
    return;
  for (int port = 0; port < 2; port++) {
    MemcardSlot &c = cards[port];
    if (!c.path[0])
      continue;
    int r = read_card_file(c.path, buf, port + 1);
    if (r == -2)
      std::fprintf(stderr, "memcard: cannot open %s: %s; card %d kept as it was\n", c.path, std::strerror(errno),
                   port + 1);
    if (r == 0 || r == -2)
      continue;
    c.present = r > 0;
    c.dirty = 0;
    if (r > 0)
      std::memcpy(c.image, buf, MEMCARD_SIZE);
  }
  delete[] buf;
}

int memcard_debug_info(uint32_t port, const char **path, uint8_t header[2], int32_t *present, int32_t *dirty) {
  if (!valid_port(port))
    return -1;
  const MemcardSlot &c = cards[port];
  if (path)
    *path = c.path;
  if (header) {
    header[0] = c.image[0];
    header[1] = c.image[1];
  }
  if (present)
    *present = c.present;
  if (dirty)
    *dirty = c.dirty;
  return 0;
}

uint32_t memcard_debug_read_buffer(uint32_t port, uint32_t offset, uint32_t len, uint8_t *dst) {
  if (!valid_port(port) || !cards[port].present || !dst || !len || offset >= MEMCARD_SIZE)
    return 0;
  if (len > MEMCARD_SIZE - offset)
    len = MEMCARD_SIZE - offset;
  std::memcpy(dst, cards[port].image + offset, len);
  return len;
}

} // extern "C"
