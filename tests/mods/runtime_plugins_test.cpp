// The plugin hooks and the interface plugin code calls, over real mods roots: the plan's plugins
// at activation and VBlank with the current plugin set only around each call, option values and
// resource paths into buffers of the caller's size, function-entry hooks by exact address in
// registration order, and code written at run time marked as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "mods/mod_plugin_interface.h"
#include "mods/mod_runtime_internal.h"
#include "ramcode/dirty_ram.h"
#include "tests/mods/plugin_fixture.h"

using namespace FerruleV4;
using modtest::plugin_package;

namespace {

// What the test plugins saw, in call order.
std::vector<std::string> g_seen;

std::string current_text() {
  const ModResolution::Plugin *p = state().current_plugin;
  return p ? p->id + " " + p->package + "/" + p->feature : "none";
}

void first_activate() { g_seen.push_back("activate " + current_text()); }
void second_activate() {
  g_seen.push_back("activate " + current_text());
  char path[256];
  g_seen.push_back(psx_mod_current_resource_path("art", path, sizeof path) ? std::string("art ") + path : "no art");
}
void second_vblank() { g_seen.push_back("vblank " + current_text()); }

class PluginHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Registered once for the process, as start-up constructors do.
    psx_mod_register_activation_plugin("test.first", first_activate);
    psx_mod_register_activation_plugin("test.second", second_activate);
    psx_mod_register_vblank_plugin("test.second", second_vblank);
  }
  void SetUp() override { g_seen.clear(); }

  // Package a (feature one: test.first) and package b (feature two: test.second, resource art,
  // option word "true").
  void two_packages() {
    root_.add("a", plugin_package("a", "one", "test.first"));
    root_.add("b", plugin_package("b", "two", "test.second")
                       .add("resource", modtest::file_resource("two", "art"))
                       .add("option", modtest::text_option("two", "word", "true")));
    testsupport::write_text(root_.file("art.png"), "png");
  }

  modtest::PluginRoot root_;
};

TEST_F(PluginHooks, EachPluginRunsInPlanOrderAsTheCurrentOne) {
  two_packages();
  root_.start();
  std::string error;
  ASSERT_TRUE(state().manager.set_feature_resource_path("b", "two", "art", root_.file("art.png"), &error)) << error;
  root_.commit();
  mod_runtime_activate_plugins();
  mod_runtime_on_vblank();
  mod_runtime_on_vblank();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"activate test.first a/one", "activate test.second b/two",
                                              "art " + root_.file("art.png"), "vblank test.second b/two",
                                              "vblank test.second b/two"}));
  EXPECT_EQ(state().current_plugin, nullptr);
  // Outside a callback no plugin is current: no resource path.
  char path[256] = "stale";
  EXPECT_EQ(psx_mod_current_resource_path("art", path, sizeof path), 0);
  EXPECT_STREQ(path, "");

  // A netplay session runs the game unmodified: no plugin runs.
  g_seen.clear();
  ::testing::internal::CaptureStdout();
  mod_runtime_clear_for_netplay(nullptr);
  ::testing::internal::GetCapturedStdout();
  mod_runtime_activate_plugins();
  mod_runtime_on_vblank();
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(PluginHooks, AResourceWithoutASelectedPathGivesNothing) {
  two_packages();
  root_.activate();
  EXPECT_EQ(g_seen[2], "no art");
}

// Values are copied with their NUL only when they fit; reads need a committed plan.
TEST_F(PluginHooks, OptionValuesFitTheBufferOrReadAsNothing) {
  two_packages();
  root_.start();
  char out[8] = "stale";
  EXPECT_EQ(psx_mod_option_value("b", "two", "word", out, sizeof out), 0) << "before a commit";
  EXPECT_STREQ(out, "");
  root_.commit();
  const struct {
    const char *package, *feature, *option;
    uint32_t size;
    int result;
    const char *text;
  } cases[] = {
      {"b", "two", "word", 4, 0, ""},      // "true" needs 5 bytes with its NUL
      {"b", "two", "word", 5, 1, "true"},  //
      {"b", "two", "none", 8, 0, ""},      // no such option: empty
      {"b", "nope", "word", 8, 0, ""},     //
      {"c", "two", "word", 8, 0, ""},      // no such package
      {nullptr, "two", "word", 8, 0, ""},  //
      {"b", nullptr, "word", 8, 0, ""},    //
      {"b", "two", nullptr, 8, 0, ""},     //
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.option ? c.option : "null") << " into " << c.size);
    std::snprintf(out, sizeof out, "stale");
    EXPECT_EQ(psx_mod_option_value(c.package, c.feature, c.option, out, c.size), c.result);
    EXPECT_STREQ(out, c.text);
  }
  EXPECT_EQ(psx_mod_option_value("b", "two", "word", nullptr, 8), 0);
  std::snprintf(out, sizeof out, "stale");
  EXPECT_EQ(psx_mod_option_value("b", "two", "word", out, 0), 0);
  EXPECT_STREQ(out, "stale") << "a size of 0 writes nothing";
}

// ---- function-entry hooks ----------------------------------------------------------------------

std::vector<std::string> g_hooks;
void hook_a(uint32_t *gpr, uint32_t pc) {
  g_hooks.push_back("a " + std::to_string(gpr[4]) + " " + std::to_string(pc));
  gpr[4] += 1;
}
void hook_b(uint32_t *gpr, uint32_t) { g_hooks.push_back("b " + std::to_string(gpr[4])); }

TEST(FunctionEntryHooks, UniqueByIdAndAddress) {
  EXPECT_EQ(psx_mod_register_function_entry_plugin("test.unique", 0x80050000, hook_a), 1);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("test.unique", 0x80050000, hook_b), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("test.unique", 0x80050004, hook_a), 1);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("", 0x80050008, hook_a), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin(nullptr, 0x80050008, hook_a), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("test.unique", 0, hook_a), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("test.unique", 0x80050008, nullptr), 0);
  uint32_t gpr[32] = {};
  g_hooks.clear();
  psx_mod_function_entry(gpr, 0x80050000);
  psx_mod_function_entry(gpr, 0x80050008);
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"a 0 " + std::to_string(0x80050000u)}));
}

// The address is compared as the dispatcher reports it, segment and all; hooks on one address
// run in registration order on the same registers.
TEST(FunctionEntryHooks, ExactAddressInRegistrationOrder) {
  ASSERT_EQ(psx_mod_register_function_entry_plugin("test.order-a", 0x80060000, hook_a), 1);
  ASSERT_EQ(psx_mod_register_function_entry_plugin("test.order-b", 0x80060000, hook_b), 1);
  uint32_t gpr[32] = {};
  gpr[4] = 7;
  g_hooks.clear();
  for (const uint32_t other : {0x00060000u, 0xA0060000u, 0x80060004u}) psx_mod_function_entry(gpr, other);
  EXPECT_TRUE(g_hooks.empty());
  psx_mod_function_entry(gpr, 0x80060000);
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"a 7 " + std::to_string(0x80060000u), "b 8"}));
  EXPECT_EQ(gpr[4], 8u);
  psx_mod_function_entry(nullptr, 0x80060000);  // nothing to hand over
  EXPECT_EQ(g_hooks.size(), 2u);
}

// ---- guest memory --------------------------------------------------------------------------------

TEST(PluginMemory, ReadsAndWritesGoThroughTheBusAndCodeIsMarked) {
  dirty_ram_reset_for_boot();
  psx_mod_write_word(0x80040000, 0x11223344);
  psx_mod_write_half(0x80040004, 0xAABBCCDD);  // low 16 bits
  psx_mod_write_byte(0x80040006, 0x1EE);       // low 8 bits
  EXPECT_EQ(psx_mod_read_word(0x80040000), 0x11223344u);
  EXPECT_EQ(psx_mod_read_half(0x80040004), 0xCCDDu);
  EXPECT_EQ(psx_mod_read_byte(0x80040006), 0xEEu);
  EXPECT_EQ(psx_mod_read_byte(0xA0040003), 0x11u);  // the same RAM uncached
  EXPECT_FALSE(dirty_ram_is_dirty(0x40000)) << "data is not code";

  ASSERT_FALSE(dirty_ram_is_dirty(0x10000));
  psx_mod_write_code_word(0x80010000, 0x03E00008);  // jr ra
  EXPECT_EQ(psx_mod_read_word(0x00010000), 0x03E00008u);
  EXPECT_TRUE(dirty_ram_is_dirty(0x10000)) << "the page of physical 0x00010000 holds code written at run time";
  dirty_ram_reset_for_boot();
}

TEST(PluginMemory, AllocationsComeFromTheModRegions) {
  const uint32_t a = psx_mod_alloc_guest_memory(64, 16);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a % 16, 0u);
  EXPECT_EQ(a & 0xFFF00000u, 0x9F000000u);
  const uint32_t g = psx_mod_alloc_gpu_dma_memory(64, 4);
  EXPECT_EQ(g & 0xFFF00000u, 0x80F00000u);
  EXPECT_EQ(psx_mod_alloc_guest_memory(0, 4), 0u);
  EXPECT_EQ(psx_mod_alloc_guest_memory(4, 3), 0u);
}

}  // namespace
