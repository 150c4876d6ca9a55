// The code-generation host of the setup program: finds the source project it belongs to, forwards
// to an already built product, runs the generator over the user's disc, fills the launcher's setup
// steps and hands the rebuild to a helper script that runs once this process has ended.
#ifndef FERRULE_APP_FERRULE_CODEGEN_HOST_H
#define FERRULE_APP_FERRULE_CODEGEN_HOST_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

typedef struct LatticeLauncherCGameInfo LatticeLauncherCGameInfo;

// A null or empty text takes its default; without cmake_target or exe_basename the host is inert.
struct CodegenConfig {
  const char *display_name;        // "Game"
  const char *project_root_env;    // "FERRULE_PROJECT_ROOT"
  const char *build_dir_env;       // "FERRULE_BUILD_DIR"
  const char *force_setup_env;     // "FERRULE_FORCE_SETUP"
  const char *cli_path;            // "ferrule/ferrule_cli.py"
  const char *root_marker_file;    // "game.toml"
  const char *config_file;         // "game.toml"
  const char *game_dispatch_file;  // not read: the configuration's out_dir is looked at instead
  const char *default_build_dir;   // "build" first, "build-release" as the last fallback
  const char *cmake_target;
  const char *exe_basename;
  const char *desc_generate_build;
  const char *desc_helper_rebuild;
  const char *desc_generate_only;
};

typedef void (*CodegenProgressFn)(void *ctx, float fraction, const char *text);

extern "C" {
extern const CodegenConfig kCodegenConfig;
void ferrule_codegen_host_forward_if_built(const CodegenConfig *cfg, int argc, char **argv);
int ferrule_codegen_host_sources_missing(const CodegenConfig *cfg);
void ferrule_codegen_host_apply(LatticeLauncherCGameInfo *info, const CodegenConfig *cfg);
void ferrule_codegen_host_relaunch_or_exit(const char *disc_path) __attribute__((noreturn));
}

// The host's steps, for the tests and the benchmark.
namespace codegen_host {

// The failure note of a generator run: its last output line and its last error line.
struct TailNote {
  std::string last;
  std::string last_error;
};

int discover_project_root();
int looks_like_project_root(const std::string &dir);
int resolve_build_paths();
int find_python();
void handle_progress_line(const std::string &line, CodegenProgressFn cb, void *ctx);
void cli_tail_note(TailNote &note, const std::string &line);
// Reads a generator's output from fd-like reader `read` until it ends, handing each line on.
struct LineReader {
  std::string line;
  template <class F> void feed(const char *buf, size_t n, F &&on_line);
  template <class F> void finish(F &&on_line);
};
// Takes the configuration as every entry point does (g_cfg, display name, target, base name).
int store_config(const CodegenConfig *cfg);
// The state the steps fill, read by the tests.
const std::string &project_root();
const std::string &build_dir();
const std::string &exe_path();
const std::string &helper_path();
const std::string &python();
const std::string &cli_toolchain_bin();
const std::string &staged_bios();
void set_python(const std::string &path);
// Forgets everything the host holds, the wizard's choices too (tests).
void reset_state();

int host_prepare_generate(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                          CodegenProgressFn cb, void *ctx);
int host_rebuild_game(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                      CodegenProgressFn cb, void *ctx);
int host_pgo_optimize(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                      CodegenProgressFn cb, void *ctx);
int host_persist_setup(void *user, const char *disc, const char *bios);
int host_persist_setup_discs(void *user, const char *const *discs, int count, const char *bios);
int write_deferred_rebuild_helper(int pgo, const char *disc, char *msg, size_t msg_size);
// The relaunch with the path the launcher recorded: returns the process status to end with.
int relaunch(const char *recorded, const char *disc_path);
// Removes a folder and everything in it, never following a link.
int remove_tree(const std::string &dir);
uint32_t crc32_of(const unsigned char *data, size_t n);

template <class F> void LineReader::feed(const char *buf, size_t n, F &&on_line) {
  const char *end = buf + n;
  while (buf < end) {
    const char *nl = static_cast<const char *>(memchr(buf, '\n', static_cast<size_t>(end - buf)));
    const char *stop = nl ? nl : end;
    for (const char *p = buf; p < stop;) {  // carriage returns are dropped; a line keeps 16,383
      const char *cr = static_cast<const char *>(memchr(p, '\r', static_cast<size_t>(stop - p)));
      const char *run_end = cr ? cr : stop;
      const size_t room = line.size() < 16383 ? 16383 - line.size() : 0;
      const size_t take = static_cast<size_t>(run_end - p) < room ? static_cast<size_t>(run_end - p) : room;
      line.append(p, take);
      p = cr ? cr + 1 : stop;
    }
    if (!nl) break;
    on_line(line);
    line.clear();
    buf = nl + 1;
  }
}
template <class F> void LineReader::finish(F &&on_line) {
  if (!line.empty()) on_line(line);
  line.clear();
}

}  // namespace codegen_host

#endif
