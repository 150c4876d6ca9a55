// The folders' include directions: the tree keeps them, and a wrong-way include, a stale
// exception or a malformed table is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/layout/include_check.h"
#include "tests/layout/layout_fixture.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = FERRULE_SOURCE_DIR;
const fs::path kTable = kRoot / "tests/layout/include_directions.txt";

using layout_test::joined;

// Each test gets its own temporary root, so tables and sources from one case cannot reach another.
class Tree : public layout_test::TempTree {};

// Runs the check over the real source tree; a failure prints every finding at once.
TEST(IncludeDirections, TheTreeKeepsThem) {
  const layout::Directions d = layout::read_directions(kTable);
  const std::vector<std::string> findings = layout::check_includes(kRoot, d);
  EXPECT_TRUE(findings.empty()) << joined(findings)
                                << "Make the include run one way (a header of the lower folder, or a record or\n"
                                   "handler registered from above), or list it with its reason in "
                                << kTable.string();
}

// Covers the three entry forms of the table. Only the include text is compared, so the included
// headers need not exist, and neither do the cdrom and platform folders, which the scan passes
// over.
TEST_F(Tree, AWrongWayIncludeFails) {
  file("table.txt",
       "gpu  core\n"
       "core platform\n"
       "config platform core/exe/\n"
       "spu  cdrom/crc32.h\n"
       "cdrom\n"
       "platform\n");
  file("gpu/gpu.cpp", "#include \"gpu/gpu.h\"\n#include \"core/psx_abi.h\"\n#include <vector>\n");
  // The spaced directive with a trailing comment must still be recognised, while "local.h" has no
  // folder and is ignored.
  file("core/bus.cpp", "#include \"core/psx_abi.h\"\n  #  include \"gpu/gpu.h\" // wrong way\n#include \"local.h\"\n");
  file("config/exe.cpp", "#include \"core/exe/ps1_exe_parser.h\"\n#include \"core/bus/memory.h\"\n");
  // Of three cdrom includes only the exact header passes: crc32.hpp merely begins with the allowed
  // path.
  file("spu/spu.cpp", "#include \"cdrom/crc32.h\"\n#include \"cdrom/crc32.hpp\"\n#include \"cdrom/cdrom.h\"\n");
  const auto findings = layout::check_includes(root, layout::read_directions(root / "table.txt"));
  // The order is part of the expectation: folders alphabetically (config, core, spu) rather than
  // as the table lists them, then files by path, then includes in line order.
  const std::vector<std::string> want = {
      "config/exe.cpp: includes core/bus/memory.h (config -> core)",
      "core/bus.cpp: includes gpu/gpu.h (core -> gpu)",
      "spu/spu.cpp: includes cdrom/crc32.hpp (spu -> cdrom)",
      "spu/spu.cpp: includes cdrom/cdrom.h (spu -> cdrom)",
  };
  EXPECT_EQ(findings, want);
}

// An exception is keyed by file and include together, so allowing gpu/gpu.h in core/irq.cpp leaves
// gpu/mdec.h from the same file a finding. core/gone.cpp is never written, which makes its
// exception stale.
TEST_F(Tree, ExceptionsCoverOneIncludeAndMustStillOccur) {
  file("table.txt",
       "core platform\n"
       "gpu core\n"
       "except core/irq.cpp gpu/gpu.h   # goes when the GPU owns it\n"
       "except core/gone.cpp gpu/gpu.h\n");
  file("core/irq.cpp", "#include \"gpu/gpu.h\"\n#include \"gpu/mdec.h\"\n");
  const auto findings = layout::check_includes(root, layout::read_directions(root / "table.txt"));
  const std::vector<std::string> want = {
      "core/irq.cpp: includes gpu/mdec.h (core -> gpu)",
      "stale exception: core/gone.cpp gpu/gpu.h",
  };
  EXPECT_EQ(findings, want);
}

// The second case begins with a comment line to show that skipped lines still count towards the
// reported number.
TEST_F(Tree, MalformedTablesNameTheLine) {
  expect_refused("table.txt",
                 {
                     {"core platform\ncore debug\n", "table.txt:2: folder core listed twice"},
                     {"# comment\nexcept core/a.cpp\n", "table.txt:2: an exception is a file and an include"},
                     {"except a.cpp b.h c.h\n", "table.txt:1: an exception is a file and an include"},
                 },
                 [](const fs::path &t) { layout::read_directions(t); });
}

}  // namespace
