// The toolchain of the setup host: finding the cmake/clang pack (or the system's own tools),
// judging it, activating it for the children the host starts, healing the shared cache, and
// installing, downloading and updating packs. Activated values live in host state, never in the
// process environment: every child gets them through toolchain_child_env().
#ifndef FERRULE_APP_CODEGEN_TOOLCHAIN_H
#define FERRULE_APP_CODEGEN_TOOLCHAIN_H

#include <stddef.h>

#include <string>
#include <vector>

typedef void (*CodegenProgressFn)(void *ctx, float fraction, const char *text);

namespace codegen_host {

// Repair notes the wizard shows.
extern const char *const kRepairNoteHealed;     // N1
extern const char *const kRepairNoteDiscarded;  // N2

// ---- location --------------------------------------------------------------------------------
int version_cmp(const char *a, const char *b);
std::vector<std::string> collect_toolchain_cache_bases();
// The shared cache: the first base whose path holds "corbel", else the first; empty without any.
std::string shared_toolchain_cache();
int pack_root_has_cmake_direct(const std::string &dir);
// The pack root of dir (itself, or the parent of a bin found one level down); empty when none.
std::string unwrap_toolchain_pack_root(const std::string &dir);
// A bin folder holding cmake in dir or one level below; empty when none.
std::string resolve_toolchain_bin_under(const std::string &dir);
// The bin folder to use (the five sources in order, skipping those judged unusable this round).
std::string resolve_toolchain_bin();
// Resolves into the active bin folder and activates it; 1 when something was resolved.
int toolchain_resolve_and_activate();
void activate_toolchain_path();
// Forgets the active bin folder, then resolves and activates again.
int toolchain_reactivate();

// ---- health ------------------------------------------------------------------------------------
// 1 healthy, 0 not, -1 no verdict (the probe could not be written).
int toolchain_bin_is_healthy(const std::string &bin);
int active_toolchain_meets_min();
int find_cmake();
int host_portable_cmake_ready();
int heal_broken_toolchain_pointers();
void discard_unhealthy_active_toolchain();
void clear_project_toolchain_stamp();
void write_project_toolchain_stamp(const std::string &bin);
// The version a pack's corbel-toolchain.json names (empty when none), reading at most `limit` bytes.
std::string pack_version(const std::string &pack_root, size_t limit = 4095);
// The install folder name of a pack version (the character rule, "offline" for unsafe names).
std::string toolchain_install_tag(const std::string &version, bool has_version);

// ---- installation and the wizard's queries -------------------------------------------------------
int activate_installed_pack_root(const std::string &dir);
int junction_dir(const std::string &link, const std::string &target);
void migrate_legacy_ferrule_toolchain();
int host_install_toolchain_from_zip(const char *zip, CodegenProgressFn cb, void *ctx, char *msg, size_t msg_size);
int host_download_and_install_toolchain(CodegenProgressFn cb, void *ctx, char *msg, size_t msg_size);
int host_remote_toolchain_version(char *buf, size_t size);
void host_local_toolchain_version(char *buf, size_t size);
int host_toolchain_update_available(char *local, size_t local_size, char *remote, size_t remote_size);
int host_toolchain_is_ready();
int host_ensure_toolchain_with_progress(int mode, const char *zip, char *msg, size_t msg_size, CodegenProgressFn cb,
                                        void *ctx);
const char *host_toolchain_repair_note();

// ---- host state ----------------------------------------------------------------------------------
const std::string &toolchain_bin();
const std::string &toolchain_cli_bin();
const std::string &toolchain_cmake();
// Takes the bin folder a generator's result line named (and its pack as FERRULE_TOOLCHAIN_DIR).
void toolchain_note_cli_bin(const std::string &bin);
// An activated value, else the process environment's; empty when neither has it.
std::string toolchain_env(const char *name);
// The activated values as "NAME=value" entries for a child's environment.
std::vector<std::string> toolchain_child_env();
// Forgets the active toolchain, the activated values and the repair note.
void toolchain_reset_state();

}  // namespace codegen_host

#endif
