// The in-game settings overlay's model: sections built from the items, selection, input and the
// adjustment of each kind of item, and the standard item set.
#include "launcher/lattice_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/lattice_runtime_ui_internal.h"

namespace lattice_ui {
namespace {

// Both null selects calloc and free. A replacement must return zeroed memory, as creation relies
// on it for the counts, flags and optional fields it never sets, and its release must accept null.
AllocFn g_alloc = nullptr;
FreeFn g_free = nullptr;

void *ui_alloc(size_t count, size_t size) { return g_alloc ? g_alloc(count, size) : std::calloc(count, size); }
void ui_free(void *p) {
  if (g_free)
    g_free(p);
  else
    std::free(p);
}

constexpr const char *kDefaultSection = "Settings";

const char *section_of(const LatticeRuntimeUiItem &item) {
  return item.section && item.section[0] ? item.section : kDefaultSection;
}

// Text longer than the buffer is cut. Each new message replaces the last and starts its display
// time afresh.
void set_status(LatticeRuntimeUi *ui, const char *text) {
  std::snprintf(ui->status_text, sizeof ui->status_text, "%s", text);
  ui->status_frames = LATTICE_RUNTIME_UI_STATUS_FRAMES;
}

// Text editing ends even when the overlay is already closed, but the callback runs only on a real
// change from open to closed. The flags are cleared first, so a callback that queries the overlay
// sees it closed.
void close_overlay(LatticeRuntimeUi *ui) {
  ui->text_editing = 0;
  if (!ui->open)
    return;
  ui->open = 0;
  ui->in_section = 0;
  if (ui->desc.on_open_changed)
    ui->desc.on_open_changed(ui->desc.user_data, 0);
}

// Null when the section has no item at the selection; callers must check.
const LatticeRuntimeUiItem *selected_item(const LatticeRuntimeUi *ui) {
  if (ui->current_section >= ui->section_count)
    return nullptr;
  return lattice_runtime_ui_section_item(ui, ui->current_section, ui->selection);
}

// index +-1 over count entries, wrapping; 0 when there is nothing to move through.
size_t step_wrapped(size_t index, size_t count, int down) {
  if (count == 0)
    return 0;
  if (down)
    return index + 1 >= count ? 0 : index + 1;
  // An index already past the end also moves to the last entry, so a stale selection recovers.
  return index == 0 || index >= count ? count - 1 : index - 1;
}

// Takes a wide value so that adding a step to an int near its limit cannot overflow before the
// clamp.
int clamp_int(long long v, int lo, int hi) {
  if (v < lo)
    v = lo;
  if (v > hi)
    v = hi;
  return (int)v;
}

}  // namespace

// To be set before any overlay is created: memory obtained from one allocator would otherwise be
// released by the other.
void set_allocator(AllocFn alloc, FreeFn release) {
  g_alloc = alloc;
  g_free = release;
}

}  // namespace lattice_ui

using namespace lattice_ui;

extern "C" {

// Copies the description but not what it points to: the items and their strings must outlive the
// overlay, as the section names point into them. Sections come in the order their names first
// appear, and items of one section need not be adjacent.
LatticeRuntimeUi *lattice_runtime_ui_create(const LatticeRuntimeUiDesc *desc) {
  if (!desc || !desc->items || desc->item_count == 0)
    return nullptr;
  auto *ui = static_cast<LatticeRuntimeUi *>(ui_alloc(1, sizeof(LatticeRuntimeUi)));
  if (!ui)
    return nullptr;
  ui->desc = *desc;
  // One slot for each item is the upper bound, reached when no two items share a section.
  ui->section_names = static_cast<const char **>(ui_alloc(desc->item_count, sizeof(const char *)));
  if (!ui->section_names) {
    ui_free(ui);
    return nullptr;
  }
  for (size_t i = 0; i < desc->item_count; ++i) {
    const char *name = section_of(desc->items[i]);
    size_t k = 0;
    while (k < ui->section_count && std::strcmp(ui->section_names[k], name) != 0)
      ++k;
    if (k == ui->section_count)
      ui->section_names[ui->section_count++] = name;
  }
  return ui;
}

// Closing comes first because its callback may still query the overlay. The owned arrays are null
// unless lattice_runtime_ui_create_standard made the overlay; a caller's own items are left alone.
void lattice_runtime_ui_destroy(LatticeRuntimeUi *ui) {
  if (!ui)
    return;
  close_overlay(ui);
  ui_free(ui->section_names);
  ui_free(ui->owned_items);
  ui_free(ui->owned_view_labels);
  ui_free(ui->owned_view_values);
  ui_free(ui);
}

int lattice_runtime_ui_is_open(const LatticeRuntimeUi *ui) { return ui && ui->open ? 1 : 0; }

// Returns to the section list even when already open, but keeps current_section, so the overlay
// comes back at the section last visited. The callback runs only when it was closed.
void lattice_runtime_ui_open(LatticeRuntimeUi *ui) {
  if (!ui)
    return;
  ui->in_section = 0;
  ui->selection = 0;
  if (ui->open)
    return;
  ui->open = 1;
  if (ui->desc.on_open_changed)
    ui->desc.on_open_changed(ui->desc.user_data, 1);
}

void lattice_runtime_ui_close(LatticeRuntimeUi *ui) {
  if (ui)
    close_overlay(ui);
}

// Returns 1 when the overlay used the event. Closed, it takes only a fresh menu press; open, it
// takes everything, including releases and unknown actions, so the caller can withhold them from
// whatever else reads input.
int lattice_runtime_ui_handle_input(LatticeRuntimeUi *ui, int action, int pressed, int repeat) {
  if (!ui)
    return 0;
  if (!ui->open) {
    if (action == LATTICE_RUNTIME_UI_MENU && pressed && !repeat) {
      lattice_runtime_ui_open(ui);
      return 1;
    }
    return 0;
  }
  if (!pressed || action < 0 || action > LATTICE_RUNTIME_UI_ACCEPT)
    return 1;
  // The same actions drive two levels: the list of sections, and the items of the section entered.
  const bool in_list = ui->in_section != 0;
  switch (action) {
    case LATTICE_RUNTIME_UI_MENU:
      if (!repeat)
        close_overlay(ui);
      break;
    case LATTICE_RUNTIME_UI_BACK:
      // A held key must not go back twice, out of the section and then out of the overlay.
      if (repeat)
        break;
      if (in_list)
        lattice_runtime_ui_leave_section(ui);
      else
        close_overlay(ui);
      break;
    // Repeats are let through, so holding the key scrolls.
    case LATTICE_RUNTIME_UI_UP:
    case LATTICE_RUNTIME_UI_DOWN: {
      const int down = action == LATTICE_RUNTIME_UI_DOWN;
      if (!in_list) {
        ui->current_section = step_wrapped(ui->current_section, ui->section_count, down);
      } else {
        const size_t n = ui->current_section < ui->section_count
                             ? lattice_runtime_ui_section_item_count(ui, ui->current_section)
                             : 0;
        ui->selection = step_wrapped(ui->selection, n, down);
      }
      break;
    }
    case LATTICE_RUNTIME_UI_LEFT:
    case LATTICE_RUNTIME_UI_RIGHT:
      if (in_list)
        lattice_runtime_ui_adjust_current(ui, action == LATTICE_RUNTIME_UI_LEFT ? -1 : 1, 0, repeat);
      break;
    // On an item, accept is a step forward with the accept flag set: it runs actions, starts text
    // editing, and moves the other kinds as right does. The repeat flag goes along because each
    // kind decides for itself whether a held key counts.
    case LATTICE_RUNTIME_UI_ACCEPT:
      if (in_list)
        lattice_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat)
        lattice_runtime_ui_enter_section(ui, ui->current_section);
      break;
    default:
      break;
  }
  return 1;
}

void lattice_runtime_ui_enter_section(LatticeRuntimeUi *ui, size_t index) {
  if (!ui || index >= ui->section_count)
    return;
  ui->current_section = index;
  ui->selection = 0;
  ui->in_section = 1;
}

void lattice_runtime_ui_leave_section(LatticeRuntimeUi *ui) {
  if (!ui)
    return;
  ui->in_section = 0;
  ui->selection = 0;
}

// Items without a section are listed under "Settings", as creation groups them.
size_t lattice_runtime_ui_section_item_count(const LatticeRuntimeUi *ui, size_t section) {
  if (!ui || section >= ui->section_count)
    return 0;
  const char *name = ui->section_names[section];
  size_t n = 0;
  for (size_t i = 0; i < ui->desc.item_count; ++i)
    n += std::strcmp(section_of(ui->desc.items[i]), name) == 0;
  return n;
}

// The n-th item of the section, counted from 0 in item order. The count goes down only on a name
// match, since the && stops before it otherwise: with items in sections A, B, A, asking for n = 1
// of A passes the first, skips B and returns the third. Null when n is past the end.
const LatticeRuntimeUiItem *lattice_runtime_ui_section_item(const LatticeRuntimeUi *ui, size_t section, size_t n) {
  if (!ui || section >= ui->section_count)
    return nullptr;
  const char *name = ui->section_names[section];
  for (size_t i = 0; i < ui->desc.item_count; ++i)
    if (std::strcmp(section_of(ui->desc.items[i]), name) == 0 && n-- == 0)
      return &ui->desc.items[i];
  return nullptr;
}

// Without a callback every item counts as enabled.
int lattice_runtime_ui_item_enabled(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item) {
  if (!ui || !ui->desc.is_enabled)
    return 1;
  return ui->desc.is_enabled(ui->desc.user_data, item) ? 1 : 0;
}

// Returns 0 when no value could be read; out is then not to be used.
int lattice_runtime_ui_current_value(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item, int *out) {
  if (!ui || !ui->desc.get_value || !out)
    return 0;
  return ui->desc.get_value(ui->desc.user_data, item, out) ? 1 : 0;
}

// Changes the selected item through the callbacks; the overlay keeps no copy of the value, so each
// change starts from a fresh read. Actions and text items are handled first because they work
// without get_value and set_value.
void lattice_runtime_ui_adjust_current(LatticeRuntimeUi *ui, int direction, int accept, int repeat) {
  if (!ui)
    return;
  const LatticeRuntimeUiItem *item = selected_item(ui);
  if (!item || !lattice_runtime_ui_item_enabled(ui, item))
    return;
  const LatticeRuntimeUiDesc &d = ui->desc;
  if (item->kind == LATTICE_RUNTIME_UI_ACTION) {
    // The callback must not destroy the overlay if it reports success, as the status is written to
    // it afterwards.
    if (accept && !repeat && d.activate && d.activate(d.user_data, item))
      set_status(ui, "Done");
    return;
  }
  if (item->kind == LATTICE_RUNTIME_UI_TEXT) {
    if (accept && !repeat) {
      // Editing starts from the stored text, or from an empty string when there is none to read.
      lattice_runtime_ui_current_text(ui, item, ui->edit_text, sizeof ui->edit_text);
      ui->text_editing = 1;
    }
    return;
  }
  if (!d.get_value || !d.set_value)
    return;
  int v = 0;
  if (!d.get_value(d.user_data, item, &v))
    return;
  int n = v;
  if (item->kind == LATTICE_RUNTIME_UI_TOGGLE) {
    // A held key would flip the toggle back and forth.
    if (repeat)
      return;
    n = v == 0 ? 1 : 0;
  } else if (item->kind == LATTICE_RUNTIME_UI_CHOICE) {
    // Without a choice count, the choices are the whole numbers from min to max. The subtraction
    // is done in 64 bits, as the span of two ints may not fit in one.
    const long long c = item->choice_count ? (long long)item->choice_count
                                           : (long long)item->max - (long long)item->min + 1;
    if (c <= 0)
      return;
    const long long step = direction < 0 ? -1 : 1;
    if (item->choice_values) {
      // With explicit values the step moves through positions, not values. A current value not in
      // the list counts as position 0.
      long long i = 0;
      for (long long k = 0; k < c; ++k)
        if (item->choice_values[k] == v) {
          i = k;
          break;
        }
      // Adding c keeps the index non-negative when stepping left from position 0. With the values
      // {0, 2} and 2 current, right gives (1 + 1 + 2) % 2 = 0, which wraps to the value 0.
      n = item->choice_values[(i + step + c) % c];
    } else {
      // The non-negative remainder, so a value far below min still lands inside the choices.
      long long r = ((long long)v - item->min + c + step) % c;
      // C++ remainders take the sign of the dividend: with min 0, three choices and v = -9, a step
      // right gives -5 % 3 = -2, which becomes 1.
      if (r < 0)
        r += c;
      n = (int)(item->min + r);
    }
  } else {
    const long long step = item->step > 0 ? item->step : 1;
    // Ranges stop at their ends instead of wrapping, and a last partial step is shortened: a
    // volume of 98 with step 5 goes to 100.
    n = clamp_int((long long)v + (direction < 0 ? -step : step), item->min, item->max);
  }
  // At the end of a range nothing is written and no "Saved" appears.
  if (n == v)
    return;
  // A refused value leaves the status alone and does not reach on_changed.
  if (!d.set_value(d.user_data, item, n))
    return;
  set_status(ui, "Saved");
  if (d.on_changed)
    d.on_changed(d.user_data);
}

// The result is terminated whatever the callback wrote, and a callback that reports failure leaves
// an empty string instead of a partial one.
void lattice_runtime_ui_current_text(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item, char *out,
                                     size_t size) {
  if (!out || size == 0)
    return;
  out[0] = '\0';
  if (ui && item && ui->desc.get_text && !ui->desc.get_text(ui->desc.user_data, item, out, size))
    out[0] = '\0';
  out[size - 1] = '\0';
}

// Stores the text passed in, not edit_text. Returns 1 only when set_text accepted it; on_changed
// runs after that, as for the other kinds.
int lattice_runtime_ui_commit_text(LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item, const char *text) {
  if (!ui || !item || !text || !ui->desc.set_text)
    return 0;
  if (!ui->desc.set_text(ui->desc.user_data, item, text))
    return 0;
  set_status(ui, "Saved");
  if (ui->desc.on_changed)
    ui->desc.on_changed(ui->desc.user_data);
  return 1;
}

int lattice_runtime_ui_wants_text_input(const LatticeRuntimeUi *ui) {
  return ui && ui->open && ui->text_editing ? 1 : 0;
}

}  // extern "C"

// ---- the standard item set ---------------------------------------------------------------------

namespace {

// The position of a label is the value stored for it, since these items start at 0 and have no
// choice_values.
const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Which fields creation replaces with values from the description: kFixed keeps the table's own,
// the two scales take their maximum, and the view mode takes its whole choice list.
enum class Fill { kFixed, kWindowScale, kViewMode, kResolutionScale };

// One row of the table below; bit is the item's place in the caller's standard_items mask.
struct StandardItem {
  int bit;
  const char *key, *section, *label, *help;
  int kind, min, max, step;
  const char *const *choices;
  size_t choice_count;
  Fill fill;
};

constexpr int T = LATTICE_RUNTIME_UI_TOGGLE, R = LATTICE_RUNTIME_UI_RANGE, C = LATTICE_RUNTIME_UI_CHOICE,
              A = LATTICE_RUNTIME_UI_ACTION;

// In placing order: bit 16 sits between bits 6 and 7.
const StandardItem kStandard[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", C, 0, 2, 1,
     kFullscreenChoices, 3, Fill::kFixed},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", R, 1, 0, 1,
     nullptr, 0, Fill::kWindowScale},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", C, 0, 2, 1,
     nullptr, 0, Fill::kViewMode},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", T, 0, 1, 1,
     nullptr, 0, Fill::kFixed},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", T,
     0, 1, 1, nullptr, 0, Fill::kFixed},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", T, 0, 1, 1, nullptr, 0,
     Fill::kFixed},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", C, 0, 1, 1,
     kTextureFilterChoices, 2, Fill::kFixed},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", C, 0, 3, 1,
     kFmvFilterChoices, 4, Fill::kFixed},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", R, 1,
     0, 1, nullptr, 0, Fill::kResolutionScale},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     T, 0, 1, 1, nullptr, 0, Fill::kFixed},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", T, 0, 1, 1,
     nullptr, 0, Fill::kFixed},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", T, 0, 1, 1, nullptr, 0, Fill::kFixed},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", R, 0, 100, 5, nullptr, 0, Fill::kFixed},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", A, 0, 0, 0, nullptr, 0,
     Fill::kFixed},
    {13, "system.save_state", "System", "Save state", "Save the current state.", A, 0, 0, 0, nullptr, 0,
     Fill::kFixed},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", A, 0, 0, 0, nullptr, 0,
     Fill::kFixed},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", A, 0, 0, 0, nullptr, 0, Fill::kFixed},
};

// Scale limits left at 0 or below become 8, which also replaces the 0 that the table holds as the
// maximum of both scales.
int or_eight(int max) { return max > 0 ? max : 8; }

}  // namespace

// Builds an item array from the chosen standard items followed by the caller's extra ones, then
// hands it to lattice_runtime_ui_create. The arrays made here belong to this function until that
// succeeds and to the overlay afterwards. Labels and extra items' strings are borrowed and must
// outlive the overlay.
extern "C" LatticeRuntimeUi *lattice_runtime_ui_create_standard(const LatticeRuntimeUiStandardDesc *desc) {
  if (!desc)
    return nullptr;
  // Every set bit takes a place, also the bits that name no item.
  size_t places = (size_t)__builtin_popcountll(desc->standard_items);
  // The count is ignored when there is no array to go with it.
  if (desc->extra_items)
    places += desc->extra_item_count;
  if (places == 0)
    return nullptr;
  auto *items = static_cast<LatticeRuntimeUiItem *>(ui_alloc(places, sizeof(LatticeRuntimeUiItem)));
  if (!items)
    return nullptr;
  const char **view_labels = nullptr;
  int *view_values = nullptr;
  size_t view_count = 0;
  if (desc->standard_items & (1ull << 2)) {
    // Native is always offered; bits 1 and 2 of view_modes add fixed and adaptive. A mask of 4
    // gives two choices with the values {0, 2}, which is why the values need an array of their
    // own: position and value no longer agree.
    view_count = 1 + ((desc->view_modes >> 1) & 1u) + ((desc->view_modes >> 2) & 1u);
    view_labels = static_cast<const char **>(ui_alloc(view_count, sizeof(const char *)));
    view_values = static_cast<int *>(ui_alloc(view_count, sizeof(int)));
    // Either allocation may have succeeded, so both are released; the null one is harmless to
    // free.
    if (!view_labels || !view_values) {
      ui_free(items);
      ui_free(view_labels);
      ui_free(view_values);
      return nullptr;
    }
    size_t k = 0;
    view_labels[k] = desc->native_label ? desc->native_label : "Native";
    view_values[k++] = 0;
    if (desc->view_modes & 2u) {
      view_labels[k] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
      view_values[k++] = 1;
    }
    if (desc->view_modes & 4u) {
      view_labels[k] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
      view_values[k++] = 2;
    }
  }
  // May end below places when the mask has bits that name no item. Only filled entries are passed
  // on, so the spare ones are never read.
  size_t filled = 0;
  for (const StandardItem &s : kStandard) {
    if (!(desc->standard_items & (1ull << s.bit)))
      continue;
    // Fields not assigned here, such as choice_values for all but the view mode, stay zero from
    // the allocation.
    LatticeRuntimeUiItem &it = items[filled++];
    it.key = s.key;
    it.section = s.section;
    it.label = s.label;
    it.help = s.help;
    it.kind = s.kind;
    it.min = s.min;
    it.max = s.max;
    it.step = s.step;
    it.choice_labels = s.choices;
    it.choice_count = s.choice_count;
    switch (s.fill) {
      case Fill::kWindowScale:
        it.max = or_eight(desc->window_scale_max);
        break;
      case Fill::kResolutionScale:
        it.max = or_eight(desc->resolution_scale_max);
        break;
      case Fill::kViewMode:
        it.choice_labels = view_labels;
        it.choice_count = view_count;
        it.choice_values = view_values;
        break;
      case Fill::kFixed:
        break;
    }
  }
  if (desc->extra_items && desc->extra_item_count) {
    // Extra items come last, but one whose section name matches a standard section is listed
    // there, after the standard items.
    std::memcpy(items + filled, desc->extra_items, desc->extra_item_count * sizeof(LatticeRuntimeUiItem));
    filled += desc->extra_item_count;
  }
  // The callbacks and user data come from the caller's base; its items and count are replaced.
  LatticeRuntimeUiDesc base = desc->base;
  base.items = items;
  base.item_count = filled;
  LatticeRuntimeUi *ui = lattice_runtime_ui_create(&base);
  // Also reached when the mask held only bits that name no item and there are no extras, since
  // creation refuses an empty list.
  if (!ui) {
    ui_free(items);
    ui_free(view_labels);
    ui_free(view_values);
    return nullptr;
  }
  // From here lattice_runtime_ui_destroy releases the three arrays. The view arrays are null when
  // the view mode item was not asked for.
  ui->owned_items = items;
  ui->owned_view_labels = view_labels;
  ui->owned_view_values = view_values;
  return ui;
}
