// The BIOS choice and its status, the "Switch BIOS?" confirmation that leads into generation, the
// "BIOS not ready to Play" way out, and the questions behind Finish, PLAY and netplay.
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "platform/platform.h"

using launcher_setup::copy_text;

namespace {

// Decides which BIOS path is stored, whether it counts as verified, and whether the model may
// finish setup, play or use netplay. A requested path is made absolute and checked through the
// bios_verify hook; it is then stored, refused with a message, or parked as pending until the
// confirmation is answered. Accepting swaps the pending path into the settings and goes on to
// generation, with the previous path kept so that the switch can be undone. The predicates at the
// end read the flags the last status refresh left in the model.
constexpr char kOpenBios[] = "Using OpenBIOS.";
constexpr char kVerifyFailed[] = "BIOS verification failed.";

// The path as stored: its absolute form when the platform gives one that fits the field, else
// the path as given; empty for null or empty.
void stored_form(const char *path, char (&out)[512]) {
  out[0] = 0;
  if (!path || !path[0])
    return;
  char abs[PLAT_PATH_MAX];
  if (plat_absolute_path(path, abs, sizeof abs) && std::strlen(abs) < sizeof out)
    copy_text(out, abs);
  else
    copy_text(out, path);
}

// The refresh judges settings.bios_path, so the new path has to be in place before it runs.
void store_bios(LauncherModel &m, const char *path) {
  copy_text(m.settings.bios_path, path);
  launcher_model_refresh_bios_status(&m);
  lm_persist_setup_sidecars(&m);
}

// Verdicts 0 and 3 bar a disc from finishing setup and from launching; any other value passes
// here, while netplay accepts only 1.
bool disc_verdict_usable(const LauncherModel &m) {
  return m.disc_verdict.verdict != 0 && m.disc_verdict.verdict != 3;
}

bool disc_profile(const LauncherModel &m) { return m.profile && m.profile->disc_based; }

}  // namespace

namespace launcher_setup {

// Acts only while a switch is outstanding, so the failure paths can call it unconditionally and a
// second call does nothing.
void undo_bios_switch(LauncherModel &m) {
  if (!m.bios_switched)
    return;
  copy_text(m.settings.bios_path, m.bios_prev_path);
  m.bios_pending_path[0] = 0;
  m.bios_switched = false;
  launcher_model_refresh_bios_status(&m);
  lm_persist_setup_sidecars(&m);
}

// The settings have held the new path since the confirmation was accepted, so only the pending
// state is dropped. After this, undo_bios_switch no longer has an effect.
void keep_bios_switch(LauncherModel &m) {
  m.bios_pending_path[0] = 0;
  m.bios_switched = false;
  lm_persist_setup_sidecars(&m);
}

// Starts the prepare job when the hooks, the toolchain and a game are all there. Otherwise it
// takes back an outstanding BIOS switch, so the settings do not keep a BIOS for which no
// generation was started.
void continue_into_generation(LauncherModel &m) {
  if (!m.setup_hooks_present) {
    undo_bios_switch(m);
    m.setup_return = false;
    return;
  }
  m.setup_open = false;
  m.bios_confirm_open = false;
  m.bios_play_prompt_open = false;
  // The toolchain_ready callback is asked only until it once says yes; toolchain_is_ready
  // remembers that answer.
  if (m.toolchain_managed && !m.toolchain_is_ready) {
    if (m.toolchain_ready && m.toolchain_ready()) {
      m.toolchain_is_ready = true;
    } else {
      undo_bios_switch(m);
      if (m.setup_return || m.setup_forced) {
        m.setup_open = true;
        m.setup_page = 0;
      }
      m.setup_return = false;
      return;
    }
  }
  if (m.rom_set && (m.generate || m.convert_dump)) {
    // bios_switched stays set as the job starts, so the switch can still be undone or kept
    // afterwards.
    lm_persist_setup_sidecars(&m);
    // The local copy keeps the argument independent of m.rom_path, which the callee can also reach
    // through the model.
    char game[512];
    copy_text(game, m.rom_path);
    launcher_model_start_prepare_disc(&m, game);
    return;
  }
  undo_bios_switch(m);
  if (m.setup_return || m.setup_forced) {
    m.setup_open = true;
    m.setup_page = 1;
    m.setup_return = false;
  } else if (!m.setup_open) {
    m.setup_open = true;
    m.setup_page = 1;
  }
}

}  // namespace launcher_setup

extern "C" {

void launcher_model_refresh_bios_status(LauncherModel *m) {
  if (!m)
    return;
  // Everything starts as not verified, so a path that returns early after a failed check needs to
  // set only its message.
  m->bios_verified = m->bios_crc_warning = m->bios_rebuild_needed = false;
  m->bios_message[0] = 0;
  if (!m->bios_select_offered) {
    m->bios_verified = true;
    return;
  }
  const char *path = m->settings.bios_path;
  // An empty path stands for OpenBIOS. The hook, when present, is still asked with "", but its
  // needs_rebuild answer is not taken over here.
  if (!path[0]) {
    if (!m->bios_verify) {
      m->bios_verified = true;
      copy_text(m->bios_message, kOpenBios);
      return;
    }
    LatticeLauncherCBiosVerify v{};
    if (!m->bios_verify("", &v)) {
      copy_text(m->bios_message, kVerifyFailed);
      return;
    }
    m->bios_verified = v.ok != 0;
    m->bios_crc_warning = v.crc_mismatch != 0;
    // The hook's own text wins. A refusal without text leaves the message empty rather than
    // claiming that OpenBIOS is in use.
    copy_text(m->bios_message, v.message[0] || !v.ok ? v.message : kOpenBios);
    return;
  }
  if (!m->bios_verify) {
    // Without a hook, being readable is the whole test.
    m->bios_verified = launcher_setup::file_readable(path);
    if (!m->bios_verified)
      copy_text(m->bios_message, "BIOS file not found.");
    return;
  }
  LatticeLauncherCBiosVerify v{};
  if (!m->bios_verify(path, &v)) {
    copy_text(m->bios_message, kVerifyFailed);
    return;
  }
  m->bios_verified = v.ok != 0;
  m->bios_crc_warning = v.crc_mismatch != 0;
  m->bios_rebuild_needed = v.needs_rebuild != 0;
  copy_text(m->bios_message, v.message);
}

void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
  if (!m)
    return;
  char stored[512];
  stored_form(path, stored);
  store_bios(*m, stored);
}

void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
  if (!m)
    return;
  char want[512];
  stored_form(path, want);
  // Linux names are case-sensitive: only the same text is the same path.
  if ((!want[0] && !m->settings.bios_path[0]) || std::strcmp(want, m->settings.bios_path) == 0)
    return;
  if (!m->bios_verify) {
    store_bios(*m, want);
    return;
  }
  LatticeLauncherCBiosVerify v{};
  if (!m->bios_verify(want, &v)) {
    // The hook may have filled part of v before failing, so it starts afresh. Setting
    // needs_rebuild sends a real path to the confirmation below, while an empty one only shows the
    // message.
    v = LatticeLauncherCBiosVerify{};
    copy_text(v.message, kVerifyFailed);
    v.needs_rebuild = want[0] ? 1 : 0;
  }
  if (!want[0]) {
    if (v.ok)
      store_bios(*m, "");
    else if (v.message[0])
      copy_text(m->bios_message, v.message);
    return;
  }
  // Tested before ok, so even a BIOS the hook accepts goes through the confirmation when it needs
  // a rebuild. Until then the path is only pending and the settings keep the old one.
  if (v.needs_rebuild) {
    copy_text(m->bios_pending_path, want);
    m->bios_pending_unknown = v.crc_mismatch != 0;
    copy_text(m->bios_message,
              v.message[0] ? v.message
                           : "This retail BIOS is not compiled into the current build. Generate & rebuild to add it "
                             "(or Use OpenBIOS).");
    // The setup window gives way to the confirmation; setup_return records that it must come back.
    if (m->setup_open) {
      m->setup_open = false;
      m->setup_return = true;
    }
    m->bios_confirm_open = true;
    return;
  }
  if (v.ok)
    store_bios(*m, want);
  else if (v.message[0])
    copy_text(m->bios_message, v.message);
}

void launcher_model_bios_confirm_accept(LauncherModel *m) {
  if (!m || m->job_running)
    return;
  m->bios_confirm_open = false;
  // The old path must be saved before the next line overwrites it, since undo_bios_switch restores
  // from here.
  copy_text(m->bios_prev_path, m->settings.bios_path);
  copy_text(m->settings.bios_path, m->bios_pending_path);
  m->bios_switched = true;
  launcher_model_refresh_bios_status(m);
  if (!m->job_running)
    launcher_setup::continue_into_generation(*m);
}

void launcher_model_bios_confirm_cancel(LauncherModel *m) {
  if (!m)
    return;
  m->bios_confirm_open = false;
  m->bios_pending_path[0] = 0;
  if (m->setup_return) {
    m->setup_return = false;
    m->setup_open = true;
  }
  // The settings were never changed, so a refresh is enough to replace the pending BIOS's message
  // with the stored one's.
  launcher_model_refresh_bios_status(m);
}

bool launcher_model_bios_blocks_play(const LauncherModel *m) {
  if (!m || !m->bios_select_offered || m->job_running || !m->rom_set || std::strcmp(m->rom_size_label, "--") == 0)
    return false;
  if (disc_profile(*m) && !disc_verdict_usable(*m))
    return false;
  // Only a chosen BIOS file blocks play here: with an empty path the answer is false even when
  // bios_verified is unset, and launcher_model_can_launch refuses that case itself.
  return m->settings.bios_path[0] && (m->bios_rebuild_needed || !m->bios_verified);
}

void launcher_model_bios_play_prompt(LauncherModel *m) {
  if (m)
    m->bios_play_prompt_open = true;
}

void launcher_model_bios_play_cancel(LauncherModel *m) {
  if (m)
    m->bios_play_prompt_open = false;
}

void launcher_model_bios_play_use_openbios(LauncherModel *m) {
  if (!m)
    return;
  m->bios_play_prompt_open = false;
  // An empty request never opens the rebuild confirmation, so this way out cannot lead back into a
  // prompt.
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel *m) {
  if (!m || m->job_running)
    return;
  m->bios_play_prompt_open = false;
  launcher_setup::continue_into_generation(*m);
}

bool launcher_model_setup_media_confirm_only(const LauncherModel *m) {
  return m && m->setup_hooks_present && !m->setup_forced && (m->generate || m->convert_dump);
}

bool launcher_model_can_finish_setup(const LauncherModel *m) {
  if (!m || m->job_running || !m->rom_set)
    return false;
  if (m->bios_select_offered && !m->bios_verified)
    return false;
  // From two discs on, all must be ready: with disc_count 3 and 2 ready, setup cannot finish.
  if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) != m->disc_count)
    return false;
  if (m->setup_forced && !m->media_prepared)
    return false;
  if (disc_profile(*m) && (!disc_verdict_usable(*m) || (m->netplay_available && !m->disc_verdict.netplay_ok)))
    return false;
  return true;
}

void launcher_model_finish_setup(LauncherModel *m) {
  if (!launcher_model_can_finish_setup(m))
    return;
  m->setup_open = false;
  m->job_message[0] = 0;
  m->job_error[0] = 0;
}

bool launcher_model_can_launch(const LauncherModel *m) {
  if (!m || !m->rom_set || std::strcmp(m->rom_size_label, "--") == 0)
    return false;
  if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
    return false;
  if (disc_profile(*m)) {
    if (!disc_verdict_usable(*m))
      return false;
  } else {
    // Each checksum counts only when there is something to compare with; an unknown CRC or an
    // empty hash list does not stop the launch.
    if (m->rom_crc32_known && !m->rom_crc_match)
      return false;
    if (m->rom_sha256_list && m->rom_sha256_count > 0 && !m->rom_sha256_match)
      return false;
    if (m->rom_sha1_list && m->rom_sha1_count > 0 && !m->rom_sha1_match)
      return false;
  }
  if (m->bios_select_offered && !m->bios_verified)
    return false;
  return !m->job_running;
}

bool launcher_model_netplay_disc_ok(const LauncherModel *m) {
  if (!m || !m->netplay_available)
    return false;
  if (!disc_profile(*m))
    return true;
  return m->rom_set && m->disc_verdict.verdict == 1 && m->disc_verdict.netplay_ok && m->disc_verdict.toc_fingerprint[0];
}

}  // extern "C"
