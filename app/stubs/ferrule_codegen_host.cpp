// Stand-in for app/ferrule_codegen_host (the code-generation host) until it is built: nothing to
// forward to, no setup steps, and a relaunch only ends the process.
#include <cstdlib>

#include "app/stubs/pending_decls.h"

struct CodegenConfig {
  const char *display_name;
  const char *cmake_target;
  const char *exe_basename;
};

extern "C" {
const CodegenConfig kCodegenConfig = {"ferrule", "psx-runtime", "ferrule"};
void ferrule_codegen_host_apply(LatticeLauncherCGameInfo *, const CodegenConfig *) {}
void ferrule_codegen_host_relaunch_or_exit(const char *) { std::exit(1); }
void ferrule_codegen_host_forward_if_built(const CodegenConfig *, int, char **) {}
}
