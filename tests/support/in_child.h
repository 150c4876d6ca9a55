// Runs a block of a test in a child process (for state the product keeps for the whole run, and
// for runs that stop): the test fails unless the child's expectations all held.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#define IN_CHILD(body)                                                                                   \
  EXPECT_EXIT(                                                                                           \
      {                                                                                                  \
        body;                                                                                            \
        std::fflush(stdout);                                                                             \
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);                                               \
      },                                                                                                 \
      ::testing::ExitedWithCode(0), "")
