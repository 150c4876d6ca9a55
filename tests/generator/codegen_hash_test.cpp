// A build with a translated game names that translation in every snapshot: the header carries the
// hash the generator emitted with the game's code, and a state taken with another translation, or
// with none, is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/psx_game_code.h"
#include "tests/core/snapshot/snapshot_fixture.h"

namespace {

using snaptest::rd32;
using snaptest::wr32;

// The value the workload's generated game side returns, read from its text.
uint32_t emitted_hash() {
  const std::string side = testsupport::read_text(GEN_WORKLOAD_GAME_C);
  const std::string head = "uint32_t psx_game_codegen_hash(void) {\n  return 0x";
  const size_t at = side.find(head);
  EXPECT_NE(at, std::string::npos) << GEN_WORKLOAD_GAME_C;
  if (at == std::string::npos)
    return 0;
  return (uint32_t)std::stoul(side.substr(at + head.size(), 8), nullptr, 16);
}

using CodegenHash = snaptest::MachineTest;

TEST_F(CodegenHash, SnapshotsCarryTheTranslatedGameAndRefuseAnother) {
  const uint32_t hash = emitted_hash();
  ASSERT_NE(hash, 0u) << "a translated game has a hash of its own";
  EXPECT_EQ(psx_game_codegen_hash(), hash);

  scramble(2);
  const std::vector<uint8_t> snap = raw();
  ASSERT_EQ(rd32(&snap[16]), hash);
  EXPECT_EQ(rd32(&compressed()[16]), hash);
  EXPECT_EQ(boot_state_check_buffer(snap.data(), snap.size(), checksum, kEntry, nullptr, 0), 1);

  scramble(5);
  const std::vector<uint8_t> running = raw();
  // 0: a build without a translated game; the others: another translation.
  for (const uint32_t other : {0u, hash ^ 1u, hash ^ 0x80000000u, ~hash}) {
    SCOPED_TRACE(other);
    std::vector<uint8_t> bad = snap;
    wr32(&bad[16], other);
    char reason[128], want[64];
    std::snprintf(want, sizeof want, "codegen_hash=%08X(want %08X)", other, hash);
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), checksum, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, want);
    EXPECT_EQ(load(bad), 0);
    EXPECT_EQ(snaptest::diff(raw(), running), "");
  }
  EXPECT_EQ(load(snap), 1);
  EXPECT_EQ(snaptest::diff(raw(), snap), "");
}

} // namespace
