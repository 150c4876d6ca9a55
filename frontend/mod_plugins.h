/* The plugins compiled into the product: the four built-in ones (mod_builtin_plugins.cpp) and
 * the game's two enhancement plugins (mod_game_plugins.cpp). Their start-up constructors register
 * them before main; they run when a committed mod plan names them. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_MOD_PLUGINS_H
#define FERRULE_FRONTEND_MOD_PLUGINS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- mod_builtin_plugins.cpp ---- */
/* "psx.fast-loading", then "psx.cd-speed". */
void psx_register_builtin_speed_plugins(void);
/* "psx.pgxp". */
void psx_register_builtin_pgxp_plugin(void);
/* "psx.bezel". */
void psx_register_builtin_bezel_plugin(void);

/* ---- mod_game_plugins.cpp ---- */
/* "orrery.widescreen-16x9", then "orrery.twin-stick". */
void orrery_register_enhancement_plugins(void);

#ifdef __cplusplus
}
#endif
#endif
