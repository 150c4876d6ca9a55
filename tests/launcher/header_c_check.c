/* The model header compiles as C: the records and the operations, used from a C caller. */
#include "launcher/launcher_model.h"

int launcher_test_c_settings_size(void) { return (int)sizeof(LatticeLauncherCSettings); }

int launcher_test_c_default_view(void) {
  static LauncherModel m;
  launcher_model_init(&m, NULL, NULL, NULL);
  return m.view + (int)m.max_players;
}

/* The overlay header compiles as C too. */
#include "launcher/lattice_runtime_ui.h"

int launcher_test_c_runtime_ui_open(void) { return lattice_runtime_ui_is_open(NULL); }

/* The binding stores' headers compile as C. */
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/psx_binds.h"

int launcher_test_c_psx_default_cross(const char *path) { return tre_psx_binds_get(path, 0, 6); }
