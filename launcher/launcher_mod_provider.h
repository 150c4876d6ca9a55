/* The table through which the launcher reaches the mod packages: one flat record of functions,
 * each taking the table's context first; any slot may be null and is tested before use. The row
 * records are filled by the provider. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_LAUNCHER_MOD_PROVIDER_H
#define FERRULE_LAUNCHER_LAUNCHER_MOD_PROVIDER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LatticeLauncherCModPackage LatticeLauncherCModPackage;
typedef struct LatticeLauncherCModFeature LatticeLauncherCModFeature;
typedef struct LatticeLauncherCModOption LatticeLauncherCModOption;
typedef struct LatticeLauncherCModChoice LatticeLauncherCModChoice;
typedef struct LatticeLauncherCModVersion LatticeLauncherCModVersion;
typedef struct LatticeLauncherCModDiagnostic LatticeLauncherCModDiagnostic;
typedef struct LatticeLauncherCModResource LatticeLauncherCModResource;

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
  const char *package_extension;
  const char *package_file_description;
  int (*commit_netplay)(void *ctx, const char *disc);
  int (*feature_resource_count)(void *ctx, const char *package, const char *feature);
  int (*feature_resource_get)(void *ctx, const char *package, const char *feature, int index,
                              LatticeLauncherCModResource *out);
  int (*feature_resource_set_path)(void *ctx, const char *package, const char *feature, const char *resource,
                                   const char *path);
};

#ifdef __cplusplus
}
#endif
#endif
