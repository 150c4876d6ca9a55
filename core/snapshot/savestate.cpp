// Save-state slots: names and folders, the one-time move of older slot files into BIOS folders,
// thumbnails, the request API and the safe-point poll that carries requests out.
//
// savestate_poll ends a good load with a jump to the run loop (psx_scheduler_resume_at): no
// object with a destructor may be alive in it or its callers at that moment, so the poll and the
// functions it calls on that path are plain C-style code over fixed buffers.
#include "core/snapshot/savestate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/snapshot/boot_state.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/traps.h"
#include "core/machine.h"
#include "core/services.h"
#include "platform/platform.h"

namespace {

constexpr int kSlots = SAVESTATE_SLOTS;
// 8 MiB, or 8388608 bytes. savestate_read_slot refuses a larger file before it allocates anything,
// so this also bounds that allocation.
constexpr uint64_t kMaxSlotFile = 8u << 20;
constexpr uint32_t kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
// How long poll_save may keep putting a save off, counted from the first poll that found no safe
// pc for it.
constexpr double kSaveDeferMs = 2000.0;
// Its presence in the state root means the move of older slot files is done. It is written even
// when there was nothing to move, so later starts skip the folder listing.
constexpr const char *kMarker = ".pst_bios_isolated";

// Configuration.
int s_configured;
uint32_t s_bios_checksum, s_entry_pc;
// An empty s_dir means the current folder: path_with_ext then leaves the slash out as well.
char s_root[512], s_bios_token[32], s_dir[512], s_disc_token[16];
uint32_t s_openbios_wordsum;
char s_unavailable[160];
char s_scope[96];

// Requests and status.
int s_save_pending = -1, s_load_pending = -1;
// The slot whose deferral clock is running, or -1. accept_save resets it, so asking again for the
// same slot starts a new wait.
int s_save_defer_slot = -1;
double s_save_defer_t0;
// A malloc copy owned here. While it is non-null, poll_load restores from it and does not look at
// the slot's file.
uint8_t *s_load_blob;
uint64_t s_load_blob_len;
uint32_t s_status_generation;
int s_status_pending, s_status_last_ok, s_status_last_load, s_status_last_slot = -1;
// Latches for the savestate_take_* calls: each stays set until it is taken or until a new request
// of its kind is accepted.
int s_save_failed, s_load_failed, s_load_completed;
uint32_t s_last_save_pc;

double now_ms() { return (double)plat_time_ns() / 1e6; }

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Copies src (at most size - 1 characters) and drops trailing separators, never the first
// character.
void copy_trimmed(char *dst, size_t size, const char *src) {
  // A null src gives an empty string. Trimming stops at one character, so "/" survives and "/a//"
  // becomes "/a".
  std::snprintf(dst, size, "%s", src ? src : "");
  size_t n = std::strlen(dst);
  while (n > 1 && is_sep(dst[n - 1]))
    dst[--n] = '\0';
}

// Creates path and every folder above it; existing folders are not an error.
void make_folders(const char *path) {
  char p[512];
  copy_trimmed(p, sizeof p, path);
  const size_t n = std::strlen(p);
  // Cuts the path at each separator in turn, creates that prefix and puts the separator back:
  // "/a/b" creates "/a" here and "/a/b" after the loop. Starting at 1 keeps a leading separator
  // from giving an empty path, and the index 2 test keeps "C:" from being created as a folder.
  // Results are ignored, so a folder that can't be made shows up only when a later write fails.
  for (size_t i = 1; i < n; ++i) {
    if (!is_sep(p[i]) || (i == 2 && p[1] == ':'))
      continue;
    const char c = p[i];
    p[i] = '\0';
    plat_mkdir(p);
    p[i] = c;
  }
  if (n)
    plat_mkdir(p);
}

// A name the slot writers give: "state_", then whatever, "_slot", two digits, ".pst" or ".thumb".
int slot_file_name(const char *name) {
  const size_t n = std::strlen(name);
  if (std::strncmp(name, "state_", 6) != 0)
    return 0;
  static const char *const kExts[] = {".pst", ".thumb"};
  for (const char *ext : kExts) {
    const size_t e = std::strlen(ext);
    // 6 for "state_", 7 for "_slot" and its two digits. The length test keeps the two from sharing
    // the underscore: "state_slot00.pst" has 16 characters where 17 are needed, so it is refused.
    if (n < 6 + 7 + e || std::strcmp(name + n - e, ext) != 0)
      continue;
    const char *s = name + n - e - 7;
    return std::strncmp(s, "_slot", 5) == 0 && s[5] >= '0' && s[5] <= '9' && s[6] >= '0' && s[6] <= '9';
  }
  return 0;
}

// Readies the slot folder: creates it, and removes what saves killed halfway left in it.
void use_folder() {
  make_folders(s_dir);
  plat_remove_stale_temps(s_dir, slot_file_name);
}

// The one place slot paths are built, for ".pst" and ".thumb" alike. It fails before
// configuration, for a slot outside 0 to kSlots - 1, and when the path does not fit.
bool path_with_ext(int slot, const char *ext, char *buf, size_t size) {
  if (!s_configured || slot < 0 || slot >= kSlots || !buf || size == 0)
    return false;
  // With entry pc 0x80010000, token "_disc2" and slot 3 the name is
  // "state_80010000_disc2_slot03.pst". slot_file_name must keep accepting whatever is produced
  // here, since use_folder passes it as the name filter for its cleanup.
  const int n = std::snprintf(buf, size, "%s%sstate_%08X%s_slot%02d%s", s_dir, s_dir[0] ? "/" : "", s_entry_pc,
                              s_disc_token, slot, ext);
  // snprintf returns the length it wanted to write, so a result of size or more means a cut path,
  // which must not be used: it could name some other file.
  return n > 0 && (size_t)n < size;
}

bool ends_with(const char *s, const char *suffix) {
  const size_t n = std::strlen(s), m = std::strlen(suffix);
  return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// "state_*.pst"
bool state_glob(const char *name) { return std::strncmp(name, "state_", 6) == 0 && ends_with(name, ".pst"); }

// "state_", 1-8 hex digits, "_slot", two decimal digits, ".pst": a slot file with no disc token.
bool legacy_slot_name(const char *name) {
  if (std::strncmp(name, "state_", 6) != 0)
    return false;
  const char *p = name + 6;
  int hex = 0;
  // Counts up to 9 digits so that a ninth is noticed and refused below. The underscore ends the
  // run, and "_slot" must follow at once, so "state_80010000_disc1_slot00.pst" does not pass.
  while (hex < 9 && ((p[hex] >= '0' && p[hex] <= '9') || (p[hex] >= 'a' && p[hex] <= 'f') ||
                     (p[hex] >= 'A' && p[hex] <= 'F')))
    ++hex;
  if (hex < 1 || hex > 8)
    return false;
  p += hex;
  if (std::strncmp(p, "_slot", 5) != 0)
    return false;
  p += 5;
  return p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' && std::strcmp(p + 2, ".pst") == 0;
}

// 64 KB of names, which is why migrate_legacy keeps its list in static storage rather than on the
// stack.
struct NameList {
  char names[256][256];
  int count;
};

// Callback for plat_list_dir. Names are gathered first and files renamed only afterwards, so the
// folder does not change under its own listing.
void collect_state_file(const char *name, void *ctx) {
  auto *list = static_cast<NameList *>(ctx);
  if (list->count < 256 && state_glob(name) && std::strlen(name) < sizeof list->names[0])
    std::snprintf(list->names[list->count++], sizeof list->names[0], "%s", name);
}

void write_marker(int moved, int skipped) {
  char path[600], text[128];
  std::snprintf(path, sizeof path, "%s/%s", s_root, kMarker);
  const int n = std::snprintf(text, sizeof text, "ferrule-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
  // If the marker can't be written the start goes on, and the next configure with this root goes
  // through the move again. Files already moved are no longer in the root then.
  if (const int e = plat_write_file_atomic(path, text, (size_t)n))
    std::fprintf(stderr, "ferrule: savestate cannot write %s: %s\n", path, std::strerror(e));
}

// The token of an older slot file: its header names the default OpenBIOS image, or not.
const char *legacy_token(const char *path) {
  // Reads the first 12 bytes: magic, version and the BIOS word sum. A file that can't be opened or
  // is shorter counts as not OpenBIOS, as does every file when s_openbios_wordsum is 0.
  uint8_t h[12] = {};
  FILE *f = plat_fopen_regular(path);
  const bool read = f && std::fread(h, 1, sizeof h, f) == sizeof h;
  if (f)
    std::fclose(f);
  // Little-endian whatever the host. The top byte is widened to uint32_t before the shift, because
  // shifting it as an int could run into the sign bit.
  auto word = [&h](int i) { return (uint32_t)h[i] | h[i + 1] << 8 | h[i + 2] << 16 | (uint32_t)h[i + 3] << 24; };
  const bool openbios = read && word(0) == BOOT_STATE_MAGIC && word(4) == BOOT_STATE_VERSION &&
                        s_openbios_wordsum != 0 && word(8) == s_openbios_wordsum;
  return openbios ? "openbios" : "scph1001";
}

// Slot files from before BIOS folders moved into the folder of the BIOS that wrote them, once per
// state root. A file of the same name already in the folder is never replaced.
void migrate_legacy() {
  // Needs s_root and s_openbios_wordsum to be set already; legacy_token compares against the
  // latter.
  if (!s_root[0])
    return;
  char marker[600];
  std::snprintf(marker, sizeof marker, "%s/%s", s_root, kMarker);
  if (plat_stat(marker, nullptr) == 0)
    return;
  make_folders(s_root);
  static NameList list;
  // The list is static and still holds the names of an earlier call, so the count has to be reset
  // before collecting.
  list.count = 0;
  plat_list_dir(s_root, collect_state_file, &list);
  if (list.count == 0) {
    write_marker(0, 0);
    return;
  }
  int moved = 0, skipped = 0;
  for (int i = 0; i < list.count; ++i) {
    const char *name = list.names[i];
    char from[800], folder[600], to[1100];
    std::snprintf(from, sizeof from, "%s/%s", s_root, name);
    plat_file_stat st{};
    // Folders, files that have vanished and names carrying a disc token stay where they are and
    // count as neither moved nor skipped.
    if (plat_stat(from, &st) != 0 || st.is_dir || !legacy_slot_name(name))
      continue;
    std::snprintf(folder, sizeof folder, "%s/%s", s_root, legacy_token(from));
    plat_mkdir(folder);
    std::snprintf(to, sizeof to, "%s/%s", folder, name);
    // Any failure counts as skipped, including a name already taken in the target folder; the
    // older file then stays in the root.
    if (plat_rename_noreplace(from, to) == 0)
      ++moved;
    else
      ++skipped;
  }
  // Written last on purpose: if the process dies halfway, the marker is absent and the next start
  // moves the rest.
  write_marker(moved, skipped);
  if (moved || skipped)
    std::printf("ferrule: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                skipped, s_root);
}

struct Counter {
  int count;
};

// Called for every name in the folder; counts state files without a disc token. While a token is
// set, path_with_ext never builds such a name, so no slot can reach them.
void count_undiscd(const char *name, void *ctx) {
  if (state_glob(name) && !std::strstr(name, "_disc"))
    ++static_cast<Counter *>(ctx)->count;
}

void report_legacy_disc_states() {
  Counter c{0};
  plat_list_dir(s_dir[0] ? s_dir : ".", count_undiscd, &c);
  if (c.count > 0)
    std::printf("ferrule: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                "which disc they were taken on, so rename with the disc token to use one.\n",
                c.count, s_dir);
}

// Only chooses between the two messages of savestate_write_slot; the write has failed either way.
bool open_class_error(int e) {
  return e == ENOENT || e == EACCES || e == EPERM || e == EROFS || e == EISDIR || e == ENOTDIR || e == EINVAL;
}

// ---- the poll -----------------------------------------------------------------------------------

bool usable_resume(uint32_t pc) {
  // The mask drops the top bit, so 0 and 0x80000000 are both refused. The pc must also be a
  // multiple of 4, neither of the two fixed addresses, and known to the dispatcher.
  return (pc & 0x7FFFFFFFu) != 0 && (pc & 3u) == 0 && pc != 0xBFC00180u && pc != 0x80000080u &&
         psx_is_dispatchable(pc);
}

// Accepts exactly the pcs usable_resume accepts, in the int form the boot_state loaders take as a
// callback. Keep the two in step: if this one grew stricter, poll_save could write states that no
// load would take.
int loadable_pc(uint32_t pc) {
  return pc != 0 && (pc & 3u) == 0 && psx_is_dispatchable(pc) && pc != 0x80000000u && pc != 0x80000080u &&
                 pc != 0xBFC00180u
             ? 1
             : 0;
}

// Common end of every save, good or bad. On success s_last_save_pc was already set by poll_save
// and is kept; on failure it becomes 0. The front end is told last, so it finds the status up to
// date. The leading 0 in the call marks a save, where loads pass 1.
void save_finished(int slot, int ok) {
  s_last_save_pc = ok ? s_last_save_pc : 0;
  s_save_failed = ok ? 0 : 1;
  s_status_pending = 0;
  s_status_last_ok = ok;
  s_status_generation += 1;
  psx_services.psx_frontend_on_savestate_notify(0, slot, ok);
}

// One attempt at the waiting save. It ends in one of three ways: saved or failed through
// save_finished, put off with s_save_pending left set, or failed because the wait ran out.
void poll_save(CPUState *cpu, uint32_t hint) {
  const int slot = s_save_pending;
  const int32_t site = psx_irq_resume_context_snapshot_site();
  const uint32_t cpu_pc = cpu ? cpu->pc : 0, ra = cpu ? cpu->gpr[31] : 0;
  const uint32_t compiled = psx_compiled_irq_resume_pc(), last = psx_last_irq_check_pc(),
                 sticky = psx_services.psx_netplay_rb_sticky_bb_pc();
  // Room for the snapshot site's pc plus the six in rest. The order is the priority: the first
  // usable candidate wins, and p stays 0 if there is none.
  uint32_t candidates[7];
  int n = 0;
  if (site)
    candidates[n++] = psx_irq_resume_context_snapshot_pc();
  const uint32_t rest[] = {hint, cpu_pc, compiled, last, sticky, ra};
  for (uint32_t c : rest)
    candidates[n++] = c;
  uint32_t p = 0;
  for (int i = 0; i < n && !p; ++i)
    if (usable_resume(candidates[i]))
      p = candidates[i];

  const int safe = psx_irq_resume_context_snapshot_safe_at(p);
  // With a hint any usable candidate will do. Without one, p must be the address cpu->pc already
  // stands at, so a fallback such as ra can't send the saved registers elsewhere. The top three
  // bits are ignored in that comparison: 0x80012340 and 0x00012340 both mask to 0x00012340.
  if (p && psx_is_dispatchable(p) && safe && (hint != 0 || (cpu_pc != 0 && (cpu_pc & 0x1FFFFFFFu) == (p & 0x1FFFFFFFu)))) {
    // Cleared before the attempt, so a write that fails is reported once and not retried at every
    // safe point.
    s_save_pending = -1;
    s_save_defer_slot = -1;
    if (hint == 0)
      std::fprintf(stderr, "savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, p);
    char path[600];
    int ok = 0;
    if (cpu && path_with_ext(slot, ".pst", path, sizeof path)) {
      use_folder();
      // The chosen pc goes into a copy, so the running CPU keeps its own pc and execution goes on
      // undisturbed.
      CPUState copy = *cpu;
      copy.pc = p;
      ok = boot_state_save(&copy, s_bios_checksum, s_entry_pc, path);
      // The thumbnail is taken only for a state that was written, and its result is ignored: a
      // missing picture does not make the save a failure.
      if (ok) {
        s_last_save_pc = p;
        savestate_capture_thumb(slot);
      }
      std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, p, path);
    }
    save_finished(slot, ok);
    return;
  }

  // Starts the clock and logs once per deferred request. Later polls for the same slot pass by
  // silently, as safe points come far too often to log each one.
  if (s_save_defer_slot != slot) {
    s_save_defer_slot = slot;
    s_save_defer_t0 = now_ms();
    std::fprintf(stderr,
                 "savestate: deferring slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                 "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 slot, hint, cpu_pc, compiled, last, sticky, ra, safe, site);
  }
  // The request stays pending and the next poll tries again. At 1999 ms it still waits; from 2000
  // ms on it fails.
  if (now_ms() - s_save_defer_t0 < kSaveDeferMs)
    return;
  s_save_pending = -1;
  s_save_defer_slot = -1;
  std::fprintf(stderr,
               "savestate: SAVE FAILED slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
               "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
               slot, hint, cpu_pc, compiled, last, sticky, ra, safe, site);
  save_finished(slot, 0);
}

// Common end of every failed load, whether from poll_load or from a poll without a CPU. It sets
// the latch that savestate_take_load_failed hands out.
void load_failed(int slot) {
  s_load_failed = 1;
  psx_services.psx_frontend_on_savestate_notify(1, slot, 0);
  s_status_generation += 1;
  s_status_pending = 0;
  s_status_last_ok = 0;
}

// The load part of the poll up to the jump: 1 with *pc_out the resume pc when the machine now
// holds the snapshot.
int poll_load(CPUState *cpu, int slot, double t0, uint32_t *pc_out) {
  // Filled in by the loader and used only for the refusal message below. Of the results, only 1
  // means loaded; 0 and BOOT_STATE_PC_REFUSED both end in load_failed.
  uint32_t pc = 0;
  int rc;
  const bool blob = s_load_blob != nullptr;
  if (blob) {
    rc = boot_state_load_buffer_ex(s_load_blob, s_load_blob_len, s_bios_checksum, s_entry_pc, cpu, loadable_pc, &pc);
    if (rc == 0)
      std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", (size_t)s_load_blob_len,
                   s_entry_pc);
    // Freed whatever the result and well before the jump, which would otherwise skip the cleanup.
    // Clearing the pointer also sends the next slot load back to its file.
    std::free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
  } else {
    char path[600];
    if (!path_with_ext(slot, ".pst", path, sizeof path)) {
      std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
      load_failed(slot);
      return 0;
    }
    rc = boot_state_load_ex(path, s_bios_checksum, s_entry_pc, cpu, loadable_pc, &pc);
    if (rc == 0)
      std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot, path);
  }
  if (rc == BOOT_STATE_PC_REFUSED)
    std::fprintf(stderr, "savestate: LOAD FAILED slot %d \xE2\x80\x94 resume pc=0x%08X (null/undispatchable)%s\n", slot,
                 pc, blob ? " [blob]" : "");
  if (rc != 1) {
    load_failed(slot);
    return 0;
  }
  const double boot_ms = now_ms() - t0;
  // From here on the machine holds the snapshot. All that must follow a load happens in this
  // function, since nothing after the jump in savestate_poll runs.
  psx_machine_resync_after_restore(cpu);
  psx_services.cdrom_accelerate_after_savestate();
  s_status_generation += 1;
  s_load_completed = 1;
  s_status_pending = 0;
  s_status_last_ok = 1;
  const double f0 = now_ms();
  psx_services.psx_frontend_on_savestate_loaded();
  const double frontend_ms = now_ms() - f0;
  std::fprintf(stderr,
               "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
               slot, cpu->pc, boot_ms, frontend_ms, now_ms() - t0, blob ? " [blob]" : "");
  psx_services.psx_frontend_on_savestate_notify(1, slot, 1);
  *pc_out = cpu->pc;
  // The resume pc is read from cpu->pc after the resync and the front end's load hook, so it is
  // the value the CPU holds at the end of those steps.
  return 1;
}

// Returns 1 when the request must be dropped. Only the plain request calls ask; the *_protocol
// ones go past it, so the synchronised netplay path can still save and load.
int refuse_netplay() {
  if (!psx_services.psx_netplay_active())
    return 0;
  std::fprintf(stderr, psx_services.psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                             : "savestate: netplay guest cannot save/load (host-only)\n");
  return 1;
}

// Only records the request; the work is done at a later safe point. A second request before then
// replaces the slot of the first.
int accept_save(int slot) {
  if (!s_configured) {
    std::fprintf(stderr, "savestate: not configured\n");
    return 0;
  }
  if (slot < 0 || slot >= kSlots)
    return 0;
  s_save_failed = 0;
  s_last_save_pc = 0;
  s_save_defer_slot = -1;
  s_save_pending = slot;
  s_status_pending = 1;
  s_status_last_load = 0;
  s_status_last_slot = slot;
  return 1;
}

int accept_load(int slot) {
  if (!s_configured) {
    std::fprintf(stderr, "savestate: not configured\n");
    return 0;
  }
  if (slot < 0 || slot >= kSlots)
    return 0;
  // Refused up front because a good load ends in psx_scheduler_resume_at.
  if (!psx_hle_scheduler_enabled()) {
    std::fprintf(stderr,
                 "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
    return 0;
  }
  s_load_pending = slot;
  s_status_last_slot = slot;
  s_load_failed = 0;
  s_load_completed = 0;
  s_status_pending = 1;
  s_status_last_load = 1;
  return 1;
}

// Reads and clears in one step, so each event is reported to one caller, once.
int take(int &flag) {
  const int v = flag;
  flag = 0;
  return v;
}

} // namespace

extern "C" {

// The token becomes part of every slot name built from now on. Set it before savestate_configure,
// which checks it to decide whether to report states without one. Disc 2 gives "_disc2"; 0 or less
// gives none.
void savestate_set_disc_scope(int disc) {
  if (disc > 0)
    std::snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", disc);
  else
    s_disc_token[0] = '\0';
}

// Takes effect at the next savestate_configure with a BIOS token, the only place that reads it.
void savestate_set_folder_scope(const char *sub) { std::snprintf(s_scope, sizeof s_scope, "%s", sub ? sub : ""); }

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum) {
  s_configured = 1;
  s_bios_checksum = bios_checksum;
  s_entry_pc = entry_pc;
  s_dir[0] = '\0';
  // No root: s_dir stays empty and slot files go in the current folder, with no folder created and
  // nothing moved.
  if (!root || !*root) {
    s_root[0] = '\0';
    return;
  }
  if (bios_token && *bios_token) {
    copy_trimmed(s_root, sizeof s_root, root);
    std::snprintf(s_bios_token, sizeof s_bios_token, "%s", bios_token);
    s_openbios_wordsum = openbios_wordsum;
    migrate_legacy();
    // Root "saves", scope "game" and token "openbios" give "saves/game/openbios"; without a scope
    // it is "saves/openbios".
    const int n = s_scope[0] ? std::snprintf(s_dir, sizeof s_dir, "%s/%s/%s", s_root, s_scope, s_bios_token)
                             : std::snprintf(s_dir, sizeof s_dir, "%s/%s", s_root, s_bios_token);
    // A path that was cut short would name the wrong folder, so the root itself is used instead.
    if (n < 0 || (size_t)n >= sizeof s_dir)
      std::snprintf(s_dir, sizeof s_dir, "%s", s_root);
    use_folder();
    if (s_disc_token[0])
      report_legacy_disc_states();
  } else {
    std::snprintf(s_dir, sizeof s_dir, "%s", root);
    std::snprintf(s_root, sizeof s_root, "%s", root);
    s_bios_token[0] = '\0';
    if (s_dir[0])
      use_folder();
  }
}

void savestate_set_unavailable(const char *why) {
  std::snprintf(s_unavailable, sizeof s_unavailable, "%s", why ? why : "");
}

// The reason is handed out only while nothing is configured; afterwards the answer is an empty
// string.
const char *savestate_unavailable(void) { return s_configured ? "" : s_unavailable; }

const char *savestate_dir(void) { return s_dir; }
const char *savestate_root_dir(void) { return s_root; }
const char *savestate_bios_token(void) { return s_bios_token; }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_wordsum; }

void savestate_get_integrity(uint32_t *checksum, uint32_t *entry_pc) {
  if (checksum)
    *checksum = s_bios_checksum;
  if (entry_pc)
    *entry_pc = s_entry_pc;
}

int savestate_slot_path(int slot, char *buf, uint64_t size) {
  return path_with_ext(slot, ".pst", buf, (size_t)size) ? 1 : 0;
}

int savestate_slot_exists(int slot) {
  char path[600];
  plat_file_stat st{};
  // An empty file counts as no state, here and in savestate_slot_mtime and savestate_read_slot.
  return path_with_ext(slot, ".pst", path, sizeof path) && plat_stat(path, &st) == 0 && !st.is_dir && st.size > 0;
}

int savestate_slot_mtime(int slot, int64_t *mtime) {
  if (mtime)
    *mtime = 0;
  char path[600];
  plat_file_stat st{};
  if (!path_with_ext(slot, ".pst", path, sizeof path) || plat_stat(path, &st) != 0 || st.is_dir || st.size == 0)
    return 0;
  if (mtime)
    *mtime = st.mtime;
  return 1;
}

// On success the caller owns *data and releases it with std::free, as savestate_slot_compatible
// does. On failure both outputs are null and 0, provided neither pointer was null.
int savestate_read_slot(int slot, uint8_t **data, uint64_t *size) {
  if (!data || !size)
    return 0;
  *data = nullptr;
  *size = 0;
  char path[600];
  plat_file_stat st{};
  if (!path_with_ext(slot, ".pst", path, sizeof path) || plat_stat(path, &st) != 0 || st.is_dir || st.size == 0 ||
      st.size > kMaxSlotFile)
    return 0;
  FILE *f = plat_fopen_regular(path);
  if (!f)
    return 0;
  auto *buf = static_cast<uint8_t *>(std::malloc((size_t)st.size));
  // Exactly the size reported by plat_stat must be read and then the end reached, so a file that
  // grew or shrank in between is refused.
  const bool ok = buf && std::fread(buf, 1, (size_t)st.size, f) == st.size && std::fgetc(f) == EOF;
  std::fclose(f);
  if (!ok) {
    std::free(buf);
    return 0;
  }
  *data = buf;
  *size = st.size;
  return 1;
}

int savestate_write_slot(int slot, const uint8_t *data, uint64_t len) {
  if (!data || len == 0)
    return 0;
  char path[600];
  if (!path_with_ext(slot, ".pst", path, sizeof path)) {
    std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                 s_dir, s_configured);
    return 0;
  }
  // Repeated for each write, since the folder may have been deleted after savestate_configure made
  // it.
  use_folder();
  const int e = plat_write_file_atomic(path, data, (size_t)len);
  if (e == 0)
    return 1;
  if (open_class_error(e))
    std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", path, std::strerror(e));
  else
    std::fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", path, std::strerror(e));
  return 0;
}

int savestate_slot_compatible(int slot, char *reason, uint64_t size) {
  if (reason && size)
    reason[0] = '\0';
  // Returns 0 so that a refusal can be written as one return statement. The reason is optional
  // throughout.
  auto say = [&](const char *r) {
    if (reason && size)
      std::snprintf(reason, (size_t)size, "%s", r);
    return 0;
  };
  if (!s_configured)
    return say("not_configured");
  uint8_t *data = nullptr;
  uint64_t n = 0;
  // "missing" also covers a file that is empty, over kMaxSlotFile or unreadable.
  if (!savestate_read_slot(slot, &data, &n))
    return say("missing");
  const int ok = boot_state_check_buffer(data, n, s_bios_checksum, s_entry_pc, reason, size);
  std::free(data);
  return ok;
}

int savestate_capture_thumb(int slot) {
  char path[600];
  if (!path_with_ext(slot, ".thumb", path, sizeof path))
    return 0;
  // The whole array is written below, so SavestateThumbHeader has to be the size of the three
  // header words, 12 bytes, which is also what savestate_read_thumb reads. Both buffers are static
  // and reused, so two captures must not overlap.
  static uint8_t file[sizeof(SavestateThumbHeader) + kThumbPixels * 4];
  static uint32_t pixels[kThumbPixels];
  psx_services.gpu_display_thumbnail(pixels, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
  const uint32_t header[3] = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
  uint8_t *p = file;
  for (uint32_t v : header)
    for (int i = 0; i < 4; ++i)
      *p++ = (uint8_t)(v >> (8 * i));
  for (uint32_t v : pixels)
    for (int i = 0; i < 4; ++i)
      *p++ = (uint8_t)(v >> (8 * i));
  if (const int e = plat_write_file_atomic(path, file, sizeof file)) {
    std::fprintf(stderr, "savestate: thumbnail %s not written: %s\n", path, std::strerror(e));
    return 0;
  }
  return 1;
}

int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height) {
  // No scaling is done: the caller's size has to be the stored one.
  if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H)
    return 0;
  char path[600];
  if (!path_with_ext(slot, ".thumb", path, sizeof path))
    return 0;
  FILE *f = plat_fopen_regular(path);
  if (!f)
    return 0;
  uint8_t h[12];
  bool ok = std::fread(h, 1, sizeof h, f) == sizeof h;
  auto word = [](const uint8_t *b) { return (uint32_t)b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24; };
  ok = ok && word(h) == SAVESTATE_THUMB_MAGIC && word(h + 4) == SAVESTATE_THUMB_W && word(h + 8) == SAVESTATE_THUMB_H;
  static uint8_t body[kThumbPixels * 4];
  // Read into a buffer of its own, so the caller's pixels are untouched unless the whole file
  // passes.
  ok = ok && std::fread(body, 1, sizeof body, f) == sizeof body;
  ok = ok && std::fgetc(f) == EOF; // a longer file is not a thumbnail either
  std::fclose(f);
  if (!ok)
    return 0;
  for (uint32_t i = 0; i < kThumbPixels; ++i)
    pixels[i] = word(body + 4 * i);
  return 1;
}

int savestate_request_save(int slot) { return refuse_netplay() ? 0 : accept_save(slot); }
int savestate_request_load(int slot) { return refuse_netplay() ? 0 : accept_load(slot); }
int savestate_request_save_protocol(int slot) { return accept_save(slot); }

int savestate_request_load_protocol(int slot) {
  // Drops a waiting blob, because poll_load would prefer it to the slot's file.
  std::free(s_load_blob);
  s_load_blob = nullptr;
  s_load_blob_len = 0;
  return accept_load(slot);
}

int savestate_request_load_blob_protocol(const uint8_t *data, uint64_t size) {
  if (!s_configured) {
    std::fprintf(stderr, "savestate: load_blob \xE2\x80\x94 not configured\n");
    return 0;
  }
  if (!data || size == 0 || size > BOOT_STATE_MAX_BYTES)
    return 0;
  if (!psx_hle_scheduler_enabled()) {
    std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
    return 0;
  }
  auto *copy = static_cast<uint8_t *>(std::malloc((size_t)size));
  if (!copy) {
    std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", (size_t)size);
    return 0;
  }
  // The caller may reuse its buffer as soon as this returns. The old blob is freed only once the
  // new copy exists, so a failed malloc leaves an earlier request as it was.
  std::memcpy(copy, data, (size_t)size);
  std::free(s_load_blob);
  s_load_blob = copy;
  s_load_blob_len = size;
  s_load_failed = 0;
  s_load_completed = 0;
  // Slot 0 only marks a load as waiting; its file is not read while the blob is set. Messages and
  // notifications for this load do name slot 0.
  s_load_pending = 0;
  return 1;
}

int savestate_pending(void) { return s_save_pending >= 0 || s_load_pending >= 0 ? 1 : 0; }

void savestate_poll(CPUState *cpu, uint32_t hint) {
  if (s_save_pending < 0 && s_load_pending < 0)
    return; // every safe point comes here: nothing else while nothing waits
  const double t0 = now_ms();
  // The save goes first: when both wait, it captures the machine before the load replaces it.
  if (s_save_pending >= 0)
    poll_save(cpu, hint);
  if (s_load_pending < 0)
    return;
  const int slot = s_load_pending;
  // Cleared before loading, because the jump does not come back here and the next poll would load
  // the same state again.
  s_load_pending = -1;
  uint32_t pc = 0;
  if (cpu && poll_load(cpu, slot, t0, &pc))
    psx_scheduler_resume_at(pc);
  if (!cpu)
    load_failed(slot);
}

void savestate_status_json(char *buf, uint64_t size) {
  if (!buf || size == 0)
    return;
  // Writes bare members without the surrounding braces, so the caller can place them inside an
  // object of its own.
  std::snprintf(buf, (size_t)size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                s_status_generation, s_status_pending, s_status_last_ok, s_status_last_load ? "load" : "save",
                s_status_last_slot);
}

int savestate_take_load_completed(void) { return take(s_load_completed); }
int savestate_take_load_failed(void) { return take(s_load_failed); }
int savestate_take_save_failed(void) { return take(s_save_failed); }
// 0 from the moment a save is accepted until it succeeds, and 0 again after a failure.
uint32_t savestate_last_save_pc(void) { return s_last_save_pc; }

} // extern "C"
