// The folders' link directions: the product libraries' objects keep them, and a wrong-way link, a
// stale exception or a malformed exceptions table is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/layout/include_check.h"
#include "tests/layout/layout_fixture.h"
#include "tests/layout/link_check.h"

namespace fs = std::filesystem;

namespace {

// Both tables are read from the source tree, so an edit to either takes effect at the next run
// without a rebuild.
const fs::path kRoot = FERRULE_SOURCE_DIR;
const fs::path kDirections = kRoot / "tests/layout/include_directions.txt";
const fs::path kExceptions = kRoot / "tests/layout/link_exceptions.txt";

using layout_test::joined;

// Lists the objects of both libraries, reads their symbols, then checks each use against the
// directions, less the listed exceptions.
TEST(LinkDirections, TheProductLibrariesKeepThem) {
  // Each library: its object folder (a line ending in "/"), then its objects.
  std::ifstream list(FERRULE_RT_OBJECTS);
  ASSERT_TRUE(list) << FERRULE_RT_OBJECTS;
  std::vector<std::pair<fs::path, std::vector<fs::path>>> libraries;
  // A folder line opens a library and later object lines go to the one opened last: "a/", "x.o",
  // "y.o", "b/", "z.o" gives two libraries of two and one objects. Blank lines, and object lines
  // before the first folder, are dropped.
  for (std::string line; std::getline(list, line);) {
    if (line.ends_with("/"))
      libraries.push_back({line, {}});
    else if (!line.empty() && !libraries.empty())
      libraries.back().second.push_back(line);
  }
  // An empty or cut-off list would yield no symbols and so no findings, which looks like success.
  // These floors make such a list fail instead.
  ASSERT_EQ(libraries.size(), 2u);
  ASSERT_GT(libraries[0].second.size(), 100u);
  ASSERT_GT(libraries[1].second.size(), 2u);
  // The symbols of both libraries go into one vector before the check, so a use in one library can
  // be matched with its definition in the other.
  std::vector<layout::ObjectSymbols> symbols;
  for (const auto &[dir, objects] : libraries) {
    const auto read = layout::read_objects(FERRULE_NM, dir, objects);
    symbols.insert(symbols.end(), read.begin(), read.end());
  }
  const std::vector<std::string> findings =
      layout::check_links(symbols, layout::read_directions(kDirections), layout::read_link_exceptions(kExceptions));
  EXPECT_TRUE(findings.empty()) << joined(findings)
                                << "Make the call run one way (a handler in the services table or a record filled\n"
                                   "from above, or the definition moved down to its declaring folder), or list it\n"
                                   "with its reason in "
                                << kExceptions.string();
}

// A small tree of C sources, compiled to objects beside them.
class LinkTree : public layout_test::TempTree {
 protected:
  // Compiles only, so calls to functions that other sources define stay undefined in the object.
  // The object name keeps the whole source name (core/bus.c gives core/bus.c.o), and findings name
  // the source. A failed ASSERT here leaves only this helper: the test carries on without that
  // object.
  void source(const std::string &rel, const std::string &text) {
    file(rel, text);
    const fs::path src = root / rel, obj = root / (rel + ".o");
    const std::string cmd = std::string("'") + FERRULE_CC + "' -c -o '" + obj.string() + "' '" + src.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    objects.push_back(obj);
  }
  // Rewrites both tables at each call, so the exceptions of one call do not last into the next.
  // The objects are those compiled so far.
  std::vector<std::string> findings(const std::string &exceptions = "") {
    file("directions.txt", directions);
    file("links.txt", exceptions);
    return layout::check_links(layout::read_objects(FERRULE_NM, root, objects),
                               layout::read_directions(root / "directions.txt"),
                               layout::read_link_exceptions(root / "links.txt"));
  }
  std::vector<fs::path> objects;
  // The first word is a folder, the rest are the folders it may link into. config may reach
  // core/exe/ but has no entry for core as a whole, and platform may reach nothing but itself.
  std::string directions =
      "gpu  core platform\n"
      "core platform\n"
      "config platform core/exe/\n"
      "platform\n";
};

TEST_F(LinkTree, AWrongWayLinkFails) {
  source("platform/clock.c", "int platform_now(void) { return 1; }\n");
  // Uses two functions of gpu/gpu.c, yet one finding is expected, naming gpu_flush. platform_now
  // is allowed by the core line, and memcpy has no definition in the tree.
  source("core/bus.c",
         "#include <string.h>\n"
         "int platform_now(void); void gpu_flush(void); int gpu_status(void);\n"
         "int bus_read(char *d, const char *s) { memcpy(d, s, 4); gpu_flush(); return platform_now() + gpu_status(); }\n");
  source("core/exe/parse.c", "int exe_parse(void) { return 2; }\n");
  // gpu_hook is defined here and in gpu/gpu.c. The use in core/irq.c passes because its own folder
  // has a definition, and the duplicate does no harm as the objects are read, not linked together.
  source("core/stub_gpu_hook.c", "void gpu_hook(void) {}\n");
  source("gpu/gpu.c",
         "int bus_read(char *, const char *); int platform_now(void);\n"
         "void gpu_flush(void) { bus_read(0, 0); } int gpu_status(void) { return platform_now(); }\n"
         "void gpu_hook(void) {}\n");
  // Passes by the narrower core/exe/ entry alone.
  source("config/options.c", "int exe_parse(void); int config_load(void) { return exe_parse(); }\n");
  source("platform/timer.c", "int bus_read(char *, const char *); int platform_tick(void) { return bus_read(0, 0); }\n");
  source("core/irq.c", "void gpu_hook(void); void irq_raise(void) { gpu_hook(); }\n");
  // Uses of the C library, of the folder itself, of allowed folders and of a symbol that an
  // allowed folder defines too pass; each wrong-way pair of sources is named once.
  const std::vector<std::string> want = {
      "core/bus.c: links gpu_flush from gpu/gpu.c (core -> gpu)",
      "platform/timer.c: links bus_read from core/bus.c (platform -> core)",
  };
  EXPECT_EQ(findings(), want);
}

// The exception for core/bus.c does not cover core/irq.c, though both link into the same
// gpu/gpu.c. The entry for core/gone.c matches no link and is itself a finding, listed after the
// wrong-way links.
TEST_F(LinkTree, ExceptionsCoverOnePairAndMustStillOccur) {
  source("gpu/gpu.c", "void gpu_flush(void) {}\nvoid gpu_vblank(void) {}\n");
  source("core/bus.c", "void gpu_flush(void); void bus_write(void) { gpu_flush(); }\n");
  source("core/irq.c", "void gpu_vblank(void); void irq_raise(void) { gpu_vblank(); }\n");
  const std::vector<std::string> want = {
      "core/irq.c: links gpu_vblank from gpu/gpu.c (core -> gpu)",
      "stale link exception: core/gone.c gpu/gpu.c",
  };
  EXPECT_EQ(findings("core/bus.c gpu/gpu.c   # the bus flushes the GPU until it has a hook\n"
                     "core/gone.c gpu/gpu.c  # no longer linked\n"),
            want);
}

TEST_F(LinkTree, MalformedExceptionsNameTheLine) {
  expect_refused("links.txt",
                 {
                     {"# comment\n\ncore/a.c gpu/b.c\n", "links.txt:3: an exception gives its reason"},
                     {"core/a.c gpu/b.c #\n", "links.txt:1: an exception gives its reason"},
                     {"core/a.c   # reason\n", "links.txt:1: an exception is a using and a defining source"},
                     {"core/a.c gpu/b.c gpu/c.c  # reason\n",
                      "links.txt:1: an exception is a using and a defining source"},
                 },
                 [](const fs::path &t) { layout::read_link_exceptions(t); });
  // An object that cannot be read throws rather than counting as one without symbols, which would
  // hide its links.
  EXPECT_THROW(layout::read_objects(FERRULE_NM, root, {root / "missing.o"}), std::runtime_error);
}

}  // namespace
