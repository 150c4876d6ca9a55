/* The in-game settings overlay: sections of items (toggles, ranges, choices, actions, texts) that a
 * host lays over the running game, driven by seven input actions and drawn into a 32-bit frame
 * buffer. The overlay owns no settings: every value goes through the host's callbacks.
 * Compiles as C and C++.
 *
 *   lattice_runtime_ui.cpp           the model, its input and the standard item set
 *   lattice_runtime_ui_render.cpp    the software renderer and its 5x7 font
 *   lattice_runtime_ui_imgui.cpp     the renderer for a host's Dear ImGui frame */
#ifndef FERRULE_LAUNCHER_LATTICE_RUNTIME_UI_H
#define FERRULE_LAUNCHER_LATTICE_RUNTIME_UI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Item kinds. */
enum {
  LATTICE_RUNTIME_UI_TOGGLE = 0,
  LATTICE_RUNTIME_UI_RANGE = 1,
  LATTICE_RUNTIME_UI_CHOICE = 2,
  LATTICE_RUNTIME_UI_ACTION = 3,
  LATTICE_RUNTIME_UI_TEXT = 4
};

/* Input actions. */
enum {
  LATTICE_RUNTIME_UI_MENU = 0,
  LATTICE_RUNTIME_UI_BACK = 1,
  LATTICE_RUNTIME_UI_UP = 2,
  LATTICE_RUNTIME_UI_DOWN = 3,
  LATTICE_RUNTIME_UI_LEFT = 4,
  LATTICE_RUNTIME_UI_RIGHT = 5,
  LATTICE_RUNTIME_UI_ACCEPT = 6
};

#define LATTICE_RUNTIME_UI_STATUS_FRAMES 90
#define LATTICE_RUNTIME_UI_EDIT_BYTES 128

typedef struct LatticeRuntimeUiItem {
  const char *key;     /* stable key for the host ("display.fullscreen") */
  const char *section; /* null or empty: "Settings" */
  const char *label;
  const char *help;    /* footer line while selected */
  int kind;
  int min;
  int max;
  int step;            /* range step; 0 or less counts as 1 */
  const char *const *choice_labels;
  size_t choice_count; /* 0: max - min + 1 */
  const int *choice_values; /* null: min + index */
} LatticeRuntimeUiItem;

typedef struct LatticeRuntimeUiDesc {
  const char *title;    /* null shows "Settings" */
  const char *subtitle; /* may be null */
  const LatticeRuntimeUiItem *items;
  size_t item_count;
  void *user_data;
  int (*get_value)(void *user_data, const LatticeRuntimeUiItem *item, int *out);
  int (*set_value)(void *user_data, const LatticeRuntimeUiItem *item, int value);
  int (*activate)(void *user_data, const LatticeRuntimeUiItem *item);
  int (*is_enabled)(void *user_data, const LatticeRuntimeUiItem *item); /* null: always */
  void (*on_changed)(void *user_data);
  void (*on_open_changed)(void *user_data, int open);
  int (*get_text)(void *user_data, const LatticeRuntimeUiItem *item, char *out, size_t size);
  int (*set_text)(void *user_data, const LatticeRuntimeUiItem *item, const char *text);
  const char *platform;     /* console family; picks the palette */
  const char *accept_label; /* widget presentation; "Select" when null */
  const char *back_label;   /* widget presentation; "Back" when null */
  uint32_t flags;           /* bit 0: larger controls (widget presentation only) */
} LatticeRuntimeUiDesc;

typedef struct LatticeRuntimeUi {
  LatticeRuntimeUiDesc desc;
  const char **section_names; /* distinct section names in order of first use */
  size_t section_count;
  size_t current_section;
  size_t selection; /* index inside the current section */
  int open;
  int in_section; /* the item list of current_section is shown, else the section list */
  int status_frames;
  char status_text[16];
  /* Arrays the standard builder allocated, freed with the object. */
  LatticeRuntimeUiItem *owned_items;
  const char **owned_view_labels;
  int *owned_view_values;
  int text_editing;
  char edit_text[LATTICE_RUNTIME_UI_EDIT_BYTES];
} LatticeRuntimeUi;

/* ---- lattice_runtime_ui.cpp: the model ------------------------------------------------------ */

LatticeRuntimeUi *lattice_runtime_ui_create(const LatticeRuntimeUiDesc *desc);
void lattice_runtime_ui_destroy(LatticeRuntimeUi *ui);
int lattice_runtime_ui_is_open(const LatticeRuntimeUi *ui);
void lattice_runtime_ui_open(LatticeRuntimeUi *ui);
void lattice_runtime_ui_close(LatticeRuntimeUi *ui);
/* 1 when the overlay used the input (always while open). */
int lattice_runtime_ui_handle_input(LatticeRuntimeUi *ui, int action, int pressed, int repeat);
void lattice_runtime_ui_enter_section(LatticeRuntimeUi *ui, size_t index);
void lattice_runtime_ui_leave_section(LatticeRuntimeUi *ui);
size_t lattice_runtime_ui_section_item_count(const LatticeRuntimeUi *ui, size_t section);
const LatticeRuntimeUiItem *lattice_runtime_ui_section_item(const LatticeRuntimeUi *ui, size_t section, size_t n);
int lattice_runtime_ui_item_enabled(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item);
int lattice_runtime_ui_current_value(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item, int *out);
void lattice_runtime_ui_adjust_current(LatticeRuntimeUi *ui, int direction, int accept, int repeat);
void lattice_runtime_ui_current_text(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item, char *out,
                                     size_t size);
int lattice_runtime_ui_commit_text(LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item, const char *text);
int lattice_runtime_ui_wants_text_input(const LatticeRuntimeUi *ui);

/* ---- lattice_runtime_ui.cpp: the standard item set ------------------------------------------ */

typedef struct LatticeRuntimeUiStandardDesc {
  LatticeRuntimeUiDesc base; /* its items and item_count are replaced */
  uint64_t standard_items;   /* one bit per standard item */
  uint32_t view_modes;       /* bit 1 offers "16:9 fixed", bit 2 "Adaptive" */
  const char *native_label;  /* "Native" when null */
  const char *fixed_label;   /* "16:9 fixed" when null */
  const char *adaptive_label; /* "Adaptive" when null */
  int window_scale_max;      /* 8 when 0 or less */
  int resolution_scale_max;  /* 8 when 0 or less */
  const LatticeRuntimeUiItem *extra_items; /* appended after the standard items */
  size_t extra_item_count;
} LatticeRuntimeUiStandardDesc;

LatticeRuntimeUi *lattice_runtime_ui_create_standard(const LatticeRuntimeUiStandardDesc *desc);

/* ---- lattice_runtime_ui_render.cpp ---------------------------------------------------------- */

/* Draws an open overlay into 0xAARRGGBB pixels; stride in bytes. Counts the status down. */
void lattice_runtime_ui_render_argb8888(LatticeRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                        int stride);

/* ---- lattice_runtime_ui_imgui.cpp ----------------------------------------------------------- */

/* Draws an open overlay into the current Dear ImGui frame (between the host's new-frame and render,
 * on the thread that owns the context); nothing without a context or with an empty display. Counts
 * the status down once per drawn frame. */
void lattice_runtime_ui_render_imgui(LatticeRuntimeUi *ui);

#ifdef __cplusplus
}
#endif

#endif
