// Setup jobs: the one job record, the worker thread that runs a host callback for minutes, the
// progress callback the host calls from it, the start operations and the per-frame poll that
// publishes the result into the model; the toolchain page's small operations and the two FMV
// confirmations.
#include <cstring>
#include <mutex>

#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "platform/platform.h"

using launcher_setup::copy_text;

namespace {

// Runs one long host callback at a time on a worker thread and brings its result back to the
// model. A start operation asks can_start, then start_job fills g_prep_job and starts
// prep_thread_main; progress and the end of the job are written to that record under the lock.
// launcher_model_poll_prepare_disc copies them out, joins the thread and calls the publish
// function of the job's kind, where a finished prepare may start a rebuild. The kind values also
// index kMissing, so the two must keep the same order.
enum JobKind : int32_t { kPrepare = 0, kRebuild = 1, kToolchain = 2, kFmvOptimize = 3, kFmvTiming = 4 };

// The job record. The worker touches nothing but this record and the callback copied into it at
// the start, so a model that dies with its window mid-job is never reached from the worker.
struct LauncherPrepJob {
  LauncherModel *model;  // the model that started the job; null once the result was taken
  char input_path[512];
  char output_path[512];
  char message[256];
  char progress_text[256];
  char toolchain_zip[512];
  // Negative means no figure yet; the poll passes on only values from 0 up.
  float progress;
  int32_t kind;
  // 0 installs from the chosen zip, 1 downloads, 2 downloads an update.
  int32_t toolchain_mode;
  int32_t ok;
  int32_t done;
  int32_t progress_updated;
  // The callback of the job's kind, as the model held it at the start.
  LauncherJobFn job_fn;
  // Set only for a prepare whose model has no generate callback.
  LauncherConvertDumpFn convert_fn;
  LauncherEnsureToolchainFn toolchain_fn;
  int32_t worker_live;  // a worker was started and has not published yet (under the lock)
};

LauncherPrepJob g_prep_job;
plat_mutex *g_prep_lock;
std::once_flag g_prep_lock_once;
plat_thread *g_prep_thread;  // the last worker, joined once it has published

// call_once makes the first use create the mutex, even when two threads arrive together.
plat_mutex *prep_lock() {
  std::call_once(g_prep_lock_once, [] { g_prep_lock = plat_mutex_create(); });
  return g_prep_lock;
}

struct PrepLockGuard {
  PrepLockGuard() { plat_mutex_lock(prep_lock()); }
  ~PrepLockGuard() { plat_mutex_unlock(prep_lock()); }
};

// The host calls this from the worker thread.
void prep_progress_cb(void *job, float progress, const char *text) {
  auto *j = static_cast<LauncherPrepJob *>(job);
  if (!j)
    return;
  PrepLockGuard lock;
  j->progress = progress;
  // A null or empty text keeps the last one, so the host can report a bare number.
  if (text && text[0])
    copy_text(j->progress_text, text);
  j->progress_updated = 1;
}

// Runs the callback of the job's kind, or leaves a message when there is none. output_path and
// message are written without the lock; the poll reads them only once it has seen done, which is
// set under the lock after the last write.
void prep_thread_main(void *arg) {
  auto *j = static_cast<LauncherPrepJob *>(arg);
  j->output_path[0] = 0;
  j->message[0] = 0;
  int32_t ok = 0;
  static const char *const kMissing[] = {"No prepare callback.", "No rebuild callback.",
                                         "No toolchain ensure callback.", "No PGO optimize callback.",
                                         "No FMV timing optimize callback."};
  if (j->kind == kToolchain) {
    if (j->toolchain_fn) {
      ok = j->toolchain_fn(j->toolchain_mode, j->toolchain_zip[0] ? j->toolchain_zip : nullptr, j->message,
                           sizeof j->message, prep_progress_cb, j) != 0;
      // The toolchain callback has no output parameter. This text only fills the field;
      // publish_toolchain is not given it.
      if (ok)
        copy_text(j->output_path, "ok");
    } else {
      copy_text(j->message, kMissing[kToolchain]);
    }
  } else if (j->job_fn) {
    ok = j->job_fn(j->input_path, j->output_path, sizeof j->output_path, j->message, sizeof j->message,
                   prep_progress_cb, j) != 0;
  } else if (j->kind == kPrepare && j->convert_fn) {
    ok = j->convert_fn(j->input_path, j->output_path, sizeof j->output_path, j->message, sizeof j->message) != 0;
  } else {
    copy_text(j->message, kMissing[j->kind]);
  }
  // The lock is taken only after the callback has returned. Held across it, prep_progress_cb would
  // lock the same mutex again in this thread, and the poll would wait for the whole job.
  PrepLockGuard lock;
  j->ok = ok;
  j->done = 1;
  j->worker_live = 0;
}

// A worker of an earlier job still writing the record: a window closed mid-job leaves one behind.
bool worker_busy() {
  {
    // The inner scope releases the lock before the join below.
    PrepLockGuard lock;
    if (g_prep_job.worker_live)
      return true;
  }
  if (g_prep_thread) {
    // With worker_live at 0 the worker is done with the record and is only ending, so this join is
    // short.
    plat_thread_join(g_prep_thread);
    g_prep_thread = nullptr;
  }
  return false;
}

struct JobStart {
  int32_t kind;
  int32_t toolchain_mode;
  const char *input;
  const char *toolchain_zip;
  const char *title;
  const char *text;
};

// The common start: the record filled, the model's job fields set, the worker started.
void start_job(LauncherModel &m, const JobStart &js) {
  // Clearing the record is allowed only when no worker is using it: callers come through
  // can_start, or from the poll after it has joined the thread.
  std::memset(&g_prep_job, 0, sizeof g_prep_job);
  LauncherPrepJob &j = g_prep_job;
  j.model = &m;
  j.kind = js.kind;
  j.progress = -1.0f;
  if (js.kind == kToolchain) {
    j.toolchain_mode = js.toolchain_mode;
    copy_text(j.toolchain_zip, js.toolchain_zip);
    j.toolchain_fn = m.ensure_toolchain;
  } else if (js.kind == kPrepare) {
    j.job_fn = m.generate;
    // generate wins when the model has both callbacks; convert_dump is the fallback.
    j.convert_fn = m.generate ? nullptr : m.convert_dump;
  } else {
    j.job_fn = js.kind == kRebuild ? m.rebuild : js.kind == kFmvOptimize ? m.pgo_optimize : m.fmv_timing_optimize;
  }
  copy_text(j.input_path, js.input);
  m.job_running = true;
  m.job_anim_phase = 0.0f;
  m.job_progress = -1.0f;
  m.job_error[0] = 0;
  copy_text(m.job_title, js.title);
  copy_text(m.job_message, js.text);
  // Set before the thread starts. Set afterwards, it could overwrite the 0 of a worker that had
  // already finished, and worker_busy would then refuse every later job.
  j.worker_live = 1;
  g_prep_thread = plat_thread_start(prep_thread_main, &j, "launcher-job");
  if (!g_prep_thread) {
    // The start is taken back in full, so that a later attempt is not refused as busy.
    j.worker_live = 0;
    j.model = nullptr;
    m.job_running = false;
    m.job_message[0] = 0;
    copy_text(m.job_error, "Failed to start prepare thread.");
  }
}

// job_running covers this model's own job, worker_busy one left by another model. worker_busy
// comes last because it can also join a finished thread.
bool can_start(const LauncherModel *m) { return m && !m->job_running && !worker_busy(); }

const char *or_default(const char *host, const char *fallback) { return host && host[0] ? host : fallback; }

void start_rebuild_job(LauncherModel &m) {
  start_job(m, {kRebuild, 0, m.rom_path, nullptr, "", or_default(m.rebuild_progress_text, "Building game\u2026")});
}

// The FMV jobs: kind 3 and kind 4 on the game file.
void start_fmv_job(LauncherModel *m, int32_t kind) {
  if (!m)
    return;
  // The confirmation is closed before the checks, so it goes away even when the job is refused.
  const bool optimize = kind == kFmvOptimize;
  (optimize ? m->pgo_confirm_open : m->fmv_timing_confirm_open) = false;
  if (!can_start(m) || !(optimize ? m->pgo_optimize : m->fmv_timing_optimize))
    return;
  if (!m->rom_set || !m->rom_path[0]) {
    copy_text(m->job_error, optimize ? "Select a disc image before optimizing FMV."
                                     : "Select a disc image before applying FMV timing.");
    return;
  }
  if (optimize)
    start_job(*m, {kind, 0, m->rom_path, nullptr, "Optimize FMV Playback",
                   or_default(m->pgo_progress_text, "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026")});
  else
    start_job(*m, {kind, 0, m->rom_path, nullptr, "Apply FMV Timing Opt",
                   or_default(m->fmv_timing_progress_text, "Regenerating sources and rebuilding\u2026")});
}

// After a failed prepare or build: back to the wizard's media page when the flow came from it.
void reopen_wizard_after_failure(LauncherModel &m) {
  // setup_return is used up by one failure, while setup_forced stays as it is and brings the
  // wizard back after the next one too.
  if (m.setup_return || m.setup_forced) {
    m.setup_open = true;
    m.setup_page = 1;
  }
  m.setup_return = false;
}

void publish_toolchain(LauncherModel &m, bool ok, const char *message) {
  m.job_title[0] = 0;
  if (!ok) {
    m.job_message[0] = 0;
    copy_text(m.job_error, or_default(message, "Toolchain install failed."));
    return;
  }
  // Dropping the offer along with setting the ready flag lets launcher_model_can_advance_toolchain
  // return true straight away.
  m.toolchain_is_ready = true;
  m.toolchain_update_offered = false;
  m.toolchain_update_skipped = false;
  m.setup_page = 1;
  copy_text(m.job_message, "Build tools ready \u2014 continue with BIOS and disc.");
  m.job_error[0] = 0;
}

void publish_build(LauncherModel &m, int32_t kind, bool ok, const char *output, const char *message) {
  // Index into the three text tables: kind 1 gives 0, kind 3 gives 1, kind 4 gives 2.
  const int k = kind == kRebuild ? 0 : kind == kFmvOptimize ? 1 : 2;
  // Success without an output path is handled as a failure, because relaunch_exe needs that path.
  if (ok && output[0]) {
    static const char *const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
    static const char *const kRestart[] = {"Build complete \u2014 restarting\u2026",
                                           "FMV optimize complete \u2014 restarting\u2026",
                                           "FMV timing applied \u2014 restarting\u2026"};
    const char *const host_done[] = {m.rebuild_done_text, m.pgo_done_text, m.fmv_timing_done_text};
    copy_text(m.relaunch_exe, output);
    // A BIOS switch stays pending while the job runs: it is kept here and undone on the failure
    // path below.
    if (m.bios_switched)
      launcher_setup::keep_bios_switch(m);
    m.setup_return = false;
    lm_persist_setup_sidecars(&m);
    m.media_prepared = true;
    copy_text(m.job_message, or_default(host_done[k], kDone[k]));
    m.job_error[0] = 0;
    if (m.relaunch_after_build) {
      // Replaces the host's done text set just above, since the launcher is about to exit.
      copy_text(m.job_message, kRestart[k]);
      m.exit_code = 3;
    }
    return;
  }
  static const char *const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
  launcher_setup::undo_bios_switch(m);
  m.job_message[0] = 0;
  copy_text(m.job_error, or_default(message, kFailed[k]));
  reopen_wizard_after_failure(m);
}

void publish_prepare(LauncherModel &m, bool ok, const char *output, const char *message) {
  if (!ok || !output[0]) {
    launcher_setup::undo_bios_switch(m);
    m.job_message[0] = 0;
    copy_text(m.job_error, or_default(message, "Disc prepare failed."));
    reopen_wizard_after_failure(m);
    return;
  }
  // This comes before the rebuild, which takes its input from rom_path.
  launcher_model_set_rom(&m, output);
  m.job_error[0] = 0;
  // The early return leaves the BIOS switch and setup_return open on purpose: publish_build
  // settles both when the rebuild ends, so a failed build can still undo the switch and reopen the
  // wizard.
  if (m.rebuild_offered && m.rebuild) {
    start_rebuild_job(m);
    return;
  }
  if (m.bios_switched)
    launcher_setup::keep_bios_switch(m);
  m.setup_return = false;
  m.media_prepared = true;
  copy_text(m.job_message, or_default(m.generate_done_text, "Disc ready."));
}

}  // namespace

extern "C" {

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
  if (!can_start(m) || !(m->generate || m->convert_dump) || !path || !path[0])
    return;
  // The local copy keeps the input apart from the model's own fields, which launcher_model_set_rom
  // may change before the job starts.
  char input[512];
  copy_text(input, path);
  if (std::strcmp(m->rom_path, input) != 0)
    launcher_model_set_rom(m, input);
  lm_persist_setup_sidecars(m);
  start_job(*m, {kPrepare, 0, input, nullptr, "", or_default(m->generate_progress_text, "Preparing disc image\u2026")});
}

void launcher_model_start_rebuild(LauncherModel *m) {
  if (!can_start(m) || !m->rebuild)
    return;
  if (!m->rom_set || !m->rom_path[0]) {
    copy_text(m->job_error, "Select a ROM before rebuilding.");
    return;
  }
  start_rebuild_job(*m);
}

void launcher_model_start_ensure_toolchain(LauncherModel *m) {
  if (!can_start(m))
    return;
  // With an unmanaged toolchain there is nothing to install, so the wizard just moves on.
  if (!m->toolchain_managed) {
    m->toolchain_is_ready = true;
    m->setup_page = 1;
    return;
  }
  const bool update = m->toolchain_update_offered && !m->toolchain_update_skipped;
  // An open update offer skips this shortcut, as otherwise a ready toolchain could never be
  // updated. The host's probe is asked only while the flag is not yet set.
  if (!update && (m->toolchain_is_ready || (m->toolchain_ready && m->toolchain_ready()))) {
    m->toolchain_is_ready = true;
    m->setup_page = 1;
    copy_text(m->job_message, "Using existing portable toolchain.");
    m->job_error[0] = 0;
    return;
  }
  if (!m->ensure_toolchain) {
    copy_text(m->job_error, "Toolchain install is not available in this build.");
    return;
  }
  const char *title = update ? "Updating build tools\u2026" : "Installing build tools\u2026";
  if (m->toolchain_auto_download) {
    start_job(*m, {kToolchain, update ? 2 : 1, "", nullptr, title,
                   update ? "Downloading toolchain update\u2026" : "Downloading portable cmake/clang\u2026"});
  } else if (!m->toolchain_zip_path[0]) {
    copy_text(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  } else {
    start_job(*m, {kToolchain, 0, "", m->toolchain_zip_path, title, "Installing toolchain from zip\u2026"});
  }
}

void launcher_model_request_pgo_optimize(LauncherModel *m) {
  if (m && !m->job_running && m->pgo_optimize)
    m->pgo_confirm_open = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
  if (m)
    m->pgo_confirm_open = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel *m) { start_fmv_job(m, kFmvOptimize); }

void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
  if (m && !m->job_running && m->fmv_timing_optimize)
    m->fmv_timing_confirm_open = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
  if (m)
    m->fmv_timing_confirm_open = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *m) { start_fmv_job(m, kFmvTiming); }

// Tells whether the wizard may go on from the toolchain page. A ready toolchain with an unanswered
// update offer still needs a source: with automatic download off and no zip chosen the answer is
// false, and skipping the update turns it to true.
bool launcher_model_can_advance_toolchain(const LauncherModel *m) {
  if (!m || !m->toolchain_managed)
    return true;
  if (m->job_running)
    return false;
  if (m->toolchain_is_ready && !(m->toolchain_update_offered && !m->toolchain_update_skipped))
    return true;
  return m->toolchain_auto_download || m->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel *m) {
  // Skipping makes sense only with a working toolchain to keep; without one the call changes
  // nothing.
  if (!m || !m->toolchain_managed || !m->toolchain_is_ready || !m->toolchain_update_offered)
    return;
  m->toolchain_update_skipped = true;
  m->setup_page = 1;
  copy_text(m->job_message, "Keeping current toolchain \u2014 continue with BIOS and disc.");
  m->job_error[0] = 0;
}

void launcher_model_poll_prepare_disc(LauncherModel *m) {
  if (!m || !m->job_running)
    return;
  // The phase climbs from 0 to 1 in about 50 polls and starts over, so its speed follows the frame
  // rate.
  m->job_anim_phase += 0.02f;
  if (m->job_anim_phase > 1.0f)
    m->job_anim_phase = 0.0f;
  int32_t ok, kind;
  char output[512], message[256];
  {
    PrepLockGuard lock;
    LauncherPrepJob &j = g_prep_job;
    // The record belongs to another model's job, or its result was already taken.
    if (j.model != m)
      return;
    if (j.progress_updated) {
      if (j.progress >= 0.0f)
        m->job_progress = j.progress;
      if (j.progress_text[0])
        copy_text(m->job_message, j.progress_text);
      // Cleared under the lock, so a report that arrives later sets it again and is seen by the
      // next poll.
      j.progress_updated = 0;
    }
    if (!j.done)
      return;
    ok = j.ok;
    kind = j.kind;
    copy_text(output, j.output_path);
    copy_text(message, j.message);
    // Marks the result as taken. The copies above are needed because a job started while
    // publishing clears the record.
    j.model = nullptr;
  }
  // The worker has published and is ending: its handle goes now.
  if (g_prep_thread) {
    plat_thread_join(g_prep_thread);
    g_prep_thread = nullptr;
  }
  // Reset before publishing: publish_prepare may start a rebuild, which sets job_running again,
  // and clearing it afterwards would leave that job unpolled.
  m->job_running = false;
  m->job_progress = -1.0f;
  if (kind == kToolchain)
    publish_toolchain(*m, ok != 0, message);
  else if (kind == kPrepare)
    publish_prepare(*m, ok != 0, output, message);
  else
    publish_build(*m, kind, ok != 0, output, message);
}

}  // extern "C"
