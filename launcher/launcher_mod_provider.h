/* The table through which the launcher reaches the mod packages: one flat record of functions,
 * each taking the table's context first; any slot may be null and is tested before use. The row
 * records are filled by the provider. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_LAUNCHER_MOD_PROVIDER_H
#define FERRULE_LAUNCHER_LAUNCHER_MOD_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes the mod packages to the launcher as a table of function pointers and the plain records
   those functions fill. The caller owns the row it passes as out, the provider writes it, and the
   ids in one row are the arguments of the next call: a package id leads to options and versions,
   and a package id with a feature id leads to that feature's options, choices, diagnostics and
   resources. Packages and features therefore have separate sets of calls. Rows hold their text in
   fixed arrays, so plain assignment copies a whole row. */
typedef struct LatticeLauncherCModPackage LatticeLauncherCModPackage;
typedef struct LatticeLauncherCModFeature LatticeLauncherCModFeature;
typedef struct LatticeLauncherCModOption LatticeLauncherCModOption;
typedef struct LatticeLauncherCModChoice LatticeLauncherCModChoice;
typedef struct LatticeLauncherCModVersion LatticeLauncherCModVersion;
typedef struct LatticeLauncherCModDiagnostic LatticeLauncherCModDiagnostic;
typedef struct LatticeLauncherCModResource LatticeLauncherCModResource;

/* One row each; text fields always end in a NUL, a longer source text is cut. */
typedef struct LatticeLauncherCModAuthorLink {
  char name[64];
  char url[256];
} LatticeLauncherCModAuthorLink;

struct LatticeLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  LatticeLauncherCModAuthorLink author_links[8];
  /* author_links has eight entries, so this count must stay within 0 to 8 for a loop over it to
     stay in bounds. */
  int author_link_count;
  char description[512];
  char license[64];
  char source_name[128];
  char source_url[256];
  char diagnostic[256];
  int enabled;
  /* The table has no call that counts options; the number travels in this row and bounds the index
     given to option_get. */
  int option_count;
  int inactive;
  int has_diagnostic;
};

struct LatticeLauncherCModFeature {
  char feature_id[96];
  /* Needed together with feature_id: the feature calls take both ids, so a feature id alone does
     not address a feature. */
  char package_id[96];
  char version[32];
  char package_name[128];
  char name[128];
  char author[96];
  LatticeLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char source_name[128];
  char source_url[256];
  char group[96];
  char diagnostic[256];
  int enabled;
  int option_count;
  int has_diagnostic;
  int camera_input;
  int hidden;
};

/* type: 0 boolean, 1 choice, 2 integer, 3 text. */
struct LatticeLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  /* Text whatever type says, as the two set-option calls take text too; an integer option has to
     be parsed before use and printed again before it is set. */
  char value[128];
  char default_value[128];
  int type;
  int64_t min;
  int64_t max;
  int64_t step;
  int choice_count;
  int disabled;
};

struct LatticeLauncherCModChoice {
  char value[128];
  char label[128];
};

struct LatticeLauncherCModVersion {
  char version[32];
  int selected;
  int inactive;
};

struct LatticeLauncherCModDiagnostic {
  int kind;
  char resource[192];
  char message[512];
  char other_package[96];
  char other_feature[96];
};

struct LatticeLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int required;
  int path_valid;
  char format[64];
};

struct LatticeLauncherCModProvider {
  void *context;
  int (*package_count)(void *ctx);
  int (*package_get)(void *ctx, int index, LatticeLauncherCModPackage *out);
  int (*option_get)(void *ctx, const char *package, int index, LatticeLauncherCModOption *out);
  int (*choice_get)(void *ctx, const char *package, const char *option, int index, LatticeLauncherCModChoice *out);
  int (*version_count)(void *ctx, const char *package);
  int (*version_get)(void *ctx, const char *package, int index, LatticeLauncherCModVersion *out);
  int (*install)(void *ctx, const char *archive);
  int (*remove)(void *ctx, const char *package, const char *version);
  int (*enable)(void *ctx, const char *package, int enabled);
  int (*select)(void *ctx, const char *package, const char *version);
  int (*set_option)(void *ctx, const char *package, const char *option, const char *value);
  int (*commit)(void *ctx, const char *disc);
  const char *(*error)(void *ctx);
  int (*feature_count)(void *ctx);
  int (*feature_get)(void *ctx, int index, LatticeLauncherCModFeature *out);
  int (*feature_option_get)(void *ctx, const char *package, const char *feature, int index,
                            LatticeLauncherCModOption *out);
  int (*feature_choice_get)(void *ctx, const char *package, const char *feature, const char *option, int index,
                            LatticeLauncherCModChoice *out);
  int (*feature_enable)(void *ctx, const char *package, const char *feature, int enabled);
  int (*feature_set_option)(void *ctx, const char *package, const char *feature, const char *option,
                            const char *value);
  int (*diagnostic_count)(void *ctx, const char *package, const char *feature);
  int (*diagnostic_get)(void *ctx, const char *package, const char *feature, int index,
                        LatticeLauncherCModDiagnostic *out);
  /* This and the next slot are plain strings among the function pointers: they are read directly
     and take no context. */
  const char *package_extension;
  const char *package_file_description;
  /* Has the same signature as commit, so mixing up the two slots compiles without a warning. */
  int (*commit_netplay)(void *ctx, const char *disc);
  int (*feature_resource_count)(void *ctx, const char *package, const char *feature);
  int (*feature_resource_get)(void *ctx, const char *package, const char *feature, int index,
                              LatticeLauncherCModResource *out);
  /* A LatticeLauncherCModResource fetched earlier is a copy and keeps its old path and status;
     call feature_resource_get again to see the effect. */
  int (*feature_resource_set_path)(void *ctx, const char *package, const char *feature, const char *resource,
                                   const char *path);
};

#ifdef __cplusplus
}
#endif
#endif
