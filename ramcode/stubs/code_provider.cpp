// Stand-in for ramcode/code_provider (the compiler provider table) until it is built: a provider
// named "gcc" with no operations.
#include "ramcode/code_provider.h"

namespace {
const CodeProvider s_gcc = {"gcc", nullptr, nullptr, nullptr, nullptr};
}

extern "C" const CodeProvider *code_provider_active(void) { return &s_gcc; }
