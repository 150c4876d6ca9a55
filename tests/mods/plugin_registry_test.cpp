// The registries of trusted plugins and built-in resolvers: the id rule, the first registration
// of each kind winning, the flat forms plugin code calls, queries, invocation and the test clears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_resolution.h"
#include "mods/mod_runtime.h"

using namespace FerruleV4;

namespace {

// Fills two process-wide maps, one of plugin callbacks and one of built-in resolvers, through
// their register functions, then reads the maps directly or calls what they hold. The callbacks
// append their name to a shared log, so a test sees which one ran and in what order. The fixture
// copies both maps and empties them before a test body, and assigns the copies back after it.
std::vector<std::string> g_calls;
void first() { g_calls.push_back("first"); }
void second() { g_calls.push_back("second"); }
void tick() { g_calls.push_back("tick"); }

// Each test starts from empty registries and leaves the product's own registrations as they were.
class PluginRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copies must come before the clears: the accessors hand out the live maps, so the other
    // order would save empty ones.
    saved_plugins_ = registered_plugins();
    saved_resolvers_ = builtin_resolvers();
    mod_clear_plugins_for_tests();
    mod_clear_builtin_resolvers_for_tests();
    g_calls.clear();
  }
  void TearDown() override {
    registered_plugins() = saved_plugins_;
    builtin_resolvers() = saved_resolvers_;
  }
  std::map<std::string, RegisteredPlugin> saved_plugins_;
  std::map<std::string, ModBuiltinResolver> saved_resolvers_;
};

TEST_F(PluginRegistry, TheFirstRegistrationOfEachKindWins) {
  // The flat form answers 1 or 0 and the C++ form true or false. Both fill the same entry, so the
  // C++ call two lines down is refused because of this one.
  EXPECT_EQ(psx_mod_register_activation_plugin("psx.cd-speed", first), 1);
  EXPECT_EQ(psx_mod_register_activation_plugin("psx.cd-speed", second), 0);
  EXPECT_FALSE(mod_register_activation_plugin("psx.cd-speed", second));
  mod_invoke_activation_plugin("psx.cd-speed");
  EXPECT_EQ(g_calls, std::vector<std::string>{"first"});

  // Both kinds under one id are one entry; each is invoked on its own.
  EXPECT_EQ(psx_mod_register_vblank_plugin("psx.cd-speed", tick), 1);
  EXPECT_EQ(psx_mod_register_vblank_plugin("psx.cd-speed", second), 0);
  ASSERT_EQ(registered_plugins().size(), 1u);
  // Comparing addresses shows that the refused attempts with second left both slots as they were.
  EXPECT_EQ(registered_plugins().at("psx.cd-speed").activate, &first);
  EXPECT_EQ(registered_plugins().at("psx.cd-speed").vblank, &tick);
  g_calls.clear();
  mod_invoke_vblank_plugin("psx.cd-speed");
  mod_invoke_activation_plugin("psx.cd-speed");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"tick", "first"}));

  // An id with only an activation callback: its VBlank is nothing; unknown ids likewise.
  EXPECT_TRUE(mod_register_activation_plugin("only.activation", second));
  // None of the next three calls may log anything. Invoking an unknown id must not create it
  // either, as the later query for "nobody" expects false.
  g_calls.clear();
  mod_invoke_vblank_plugin("only.activation");
  mod_invoke_activation_plugin("nobody");
  mod_invoke_vblank_plugin("nobody");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(mod_register_vblank_plugin("only.vblank", tick));
  EXPECT_TRUE(mod_plugin_registered("only.activation"));
  EXPECT_TRUE(mod_plugin_registered("only.vblank"));
  EXPECT_FALSE(mod_plugin_registered("nobody"));

  mod_clear_plugins_for_tests();
  EXPECT_FALSE(mod_plugin_registered("psx.cd-speed"));
  EXPECT_TRUE(registered_plugins().empty());
}

TEST_F(PluginRegistry, IdsAndCallbacksThatAreRefused) {
  // The length limit is inclusive: 96 characters pass, and the row with one more is refused.
  const std::string longest(96, 'a');
  const struct {
    std::string id;
    bool accepted;
  } cases[] = {
      {"a", true},
      {"0123-4.5_6", true},
      {"psx.fast-loading", true},
      {longest, true},
      {longest + "a", false},
      {"", false},
      {"Psx.pgxp", false},
      {".psx", false},
      {"psx.", false},
      {"psx bezel", false},
      {"psx/bezel", false},
  };
  for (const auto &c : cases) {
    // No id appears twice in the table. A repeated one would be refused as a duplicate and look
    // like a failure of the id rule.
    EXPECT_EQ(psx_mod_register_activation_plugin(c.id.c_str(), first), c.accepted ? 1 : 0) << c.id;
    EXPECT_EQ(mod_register_vblank_plugin(c.id, tick), c.accepted) << c.id;
    EXPECT_EQ(mod_plugin_registered(c.id), c.accepted) << c.id;
    // Resolvers live in their own map, so an id just taken by a plugin is still free here, and the
    // same id rule applies.
    EXPECT_EQ(mod_register_builtin_resolver(c.id, [](auto &, auto &, auto &, auto &, auto &) { return true; }),
              c.accepted)
        << c.id;
  }
  // A null callback or id creates no entry.
  EXPECT_EQ(psx_mod_register_activation_plugin("null.callback", nullptr), 0);
  EXPECT_FALSE(mod_register_vblank_plugin("null.callback", nullptr));
  // Looks in the map itself, because an entry holding two null callbacks could stay hidden behind
  // the query function.
  EXPECT_EQ(registered_plugins().count("null.callback"), 0u);
  EXPECT_FALSE(mod_plugin_registered("null.callback"));
  EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first), 0);
  EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, tick), 0);
}

TEST_F(PluginRegistry, BuiltinResolvers) {
  int which = 0;
  std::vector<ModResolution::Write> writes;
  std::vector<std::string> errors;
  ModPackage package;
  ModSelection selection;
  const ModBuiltinResolverContext context;
  // The lambda holds a reference to a local, so its entry must be gone once the test ends. The
  // clear below does that, and TearDown replaces the map as well.
  EXPECT_TRUE(mod_register_builtin_resolver("game.tables", [&](auto &, auto &, auto &, auto &, auto &) {
    which = 1;
    return true;
  }));
  EXPECT_FALSE(mod_register_builtin_resolver("game.tables", [&](auto &, auto &, auto &, auto &, auto &) {
    which = 2;
    return true;
  }));
  // The id is valid and unused, so the refusal comes from the resolver being default-constructed.
  EXPECT_FALSE(mod_register_builtin_resolver("game.empty", ModBuiltinResolver()));
  ASSERT_EQ(builtin_resolvers().size(), 1u);
  EXPECT_TRUE(builtin_resolvers().at("game.tables")(package, selection, context, writes, errors));
  EXPECT_EQ(which, 1);
  mod_clear_builtin_resolvers_for_tests();
  EXPECT_TRUE(builtin_resolvers().empty());
}

}  // namespace
