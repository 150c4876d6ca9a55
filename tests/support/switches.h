// Environment switches in tests: the product reads them once per process, so a test that changes
// one makes the process read them again, as if it had been started with the new value.
#pragma once

#include <cstdlib>

#include "core/env_switches.h"

namespace testsupport {

// name=value in the environment (null: unset), then every switch is read again on its next use.
inline void set_switch(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
  psx_env_reset();
}

}  // namespace testsupport
