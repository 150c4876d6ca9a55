// The dashboard, settings and controller views' panels, the footer with PLAY and the setup
// progress modal. Main thread only, inside the launcher's ImGui frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"

void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, int window_width);
void draw_settings(LauncherModel *model, const LauncherTheme &theme);
void draw_footer(LauncherModel *model, const LauncherTheme &theme);
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);
// The tooltip of a disabled PLAY: the first reason that applies.
void play_disabled_text(const LauncherModel *model, char *buf, size_t size);
// What PLAY does when pressed while enabled.
void play_pressed(LauncherModel *model);
// A job message drawn in the warning colour.
bool setup_message_warns(const char *message);
void draw_verdict_block(LauncherModel *model, const LauncherTheme &theme, float width);
void draw_save_row(LauncherModel *model, const LauncherTheme &theme);
void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int slot);
// The blocks a slot's card shows as used: the inspected card's, none for a card made in this run.
uint16_t memcard_shown_mask(const LauncherModel *model, int slot);
// Memory-card cards of the save panel: their width and the cards per row for w pixels.
void memcard_layout(float w, float small_gap, int count, float *card_w, int *cols);
// The verdict block's headline: its text, colour role (-1 the fixed red) and icon.
const char *verdict_headline(const LauncherModel *model, int *colour, const LauncherTexture **icon);
// The Serial row's tick: a serial is shown and the check did not fail (a failed check shows the
// serial the configuration expects, which the disc did not confirm).
bool verdict_serial_ok(const LatticeLauncherCDiscVerify &verdict);
// The settings view: which of its two column panels fit their content (else 240 high), the
// hotkey table's columns for a width, and the order of the shader presets' labels (bytes).
bool settings_video_tall(const LauncherModel *model);
bool settings_audio_tall(const LauncherModel *model);
int hotkey_columns(float width);
bool shader_label_less(const std::string &a, const std::string &b);
void draw_audio_controls(LauncherModel *model, const LauncherTheme &theme);
// The audio panel's MSU-1 row: the switch, the data note, the music folder and its picker.
void draw_msu1_row(LauncherModel *model, const LauncherTheme &theme);
// The cartridge save row's file name: the longest prefix that fits width as "prefix…", or "…".
void elide_right(const char *text, float width, char *buf, size_t size);
// The controller panel: cards per row and their width; a player's card; the gamepads a player's
// source list offers (at most max, no GUID twice) and the items of that list.
struct SourceEntry {
  char guid[40];
  char name[64];
  uint32_t id;
  bool connected;
};
void controller_cards(float width, float gap, int players, int *per_row, float *card_w);
void draw_player_panel(LauncherModel *model, const LauncherTheme &theme, int player, float card_w);
int player_source_entries(const LauncherModel *model, int player, SourceEntry *out, int max);
void draw_source_selectables(LauncherModel *model, int player);
// Another visible player has the gamepad of this GUID.
bool source_taken(const LauncherModel *model, int player, const char *guid);
// Set while the save panel is to fill the remaining height.
extern bool g_save_fill_h;

// Availability tests and drawing of the registry's rows.
int avail_identity(const LauncherModel *model);
int avail_save(const LauncherModel *model);
int avail_input(const LauncherModel *model);
int avail_system(const LauncherModel *model);
void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_identity_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_save_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme *theme);
// The controller view of the selected player.
void draw_controller_config_view(LauncherModel *model, const LauncherTheme &theme);
