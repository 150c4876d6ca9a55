/* The launcher's panel registry: every panel of the views by name, with its view, column,
 * availability test and drawing. Constant; the exported functions may be called from any thread.
 * Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_LAUNCHER_PANELS_H
#define FERRULE_LAUNCHER_LAUNCHER_PANELS_H

#include "launcher/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherPanel {
  const char *name; /* null ends the table */
  int view;         /* 0 Dashboard, 1 Settings, 2 Controller */
  int column;       /* 0, 1 or 2 */
  int (*available)(const LauncherModel *model); /* null: always */
  void (*draw)(LauncherModel *model, const LauncherTheme *theme);
} LauncherPanel;

const char *launcher_backend_name(void);
const LauncherPanel *launcher_panels_all(void);
const LauncherPanel *launcher_panel_find(const char *name);
int launcher_panel_available(const LauncherPanel *row, const LauncherModel *model);

#ifdef __cplusplus
}
#endif
#endif
