// Native overlay shards: the cache's names and manifests, the scan and its ABI preflight, the
// refusal of folders and files others can write, loading shards that gcc and tcc build here,
// the candidate table's validation against RAM, the services table, the interrupt gate, and a
// shard written by the generator's shard mode against the interpreter.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_icache.h"
#include "core/exec_state.h"
#include "core/psx_bios_backend.h"
#include "core/services.h"
#include "core/snapshot/savestate.h"
#include "ramcode/lockstep.h"
#include "ramcode/overlay_lazy.h"
#include "platform/platform.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"
#include "tests/ramcode/ramcode_fixture.h"
#include "tests/support/switches.h"

using namespace mips;
namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of its statement, so chmod meets a complete file. Setting
// the mode explicitly takes the umask out of play: under a umask of 002 a new file would be
// group-writable, and the loader refuses such files.
void write_text(const std::string &path, const std::string &text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// Runs a tool to its end: empty on success, else its exit status and output.
std::string run_tool(const char *const *argv) {
  // text stays null when nothing was captured, which both the string and free allow for. stderr is
  // merged into the capture so that a compiler's errors show up in the assertion that compares the
  // result with an empty string.
  char *text = nullptr;
  size_t len = 0;
  plat_process_opts opts{};
  opts.capture_stdout = 1;
  opts.merge_stderr = 1;
  const int rc = plat_run(argv, &opts, 60000, &text, &len);
  const std::string log = text ? std::string(text, len) : std::string();
  free(text);
  return rc == 0 ? std::string() : "rc " + std::to_string(rc) + ": " + log;
}

// Builds a shared library from C source with the given compiler; empty on success.
std::string build_library(const std::string &cc, const std::string &src_path, const std::string &out) {
  // The include path is the source root because shard_source includes its two headers by their
  // paths from there. The list must end in a null pointer.
  const char *argv[] = {cc.c_str(), "-shared", "-fPIC", "-O1", "-I", FERRULE_SOURCE_DIR, "-o", out.c_str(),
                        src_path.c_str(), nullptr};
  const std::string err = run_tool(argv);
  // The linker creates the library under the umask, so its mode is set here as write_text does for
  // text files; otherwise a group-writable library would be refused for a reason the test did not
  // intend.
  chmod(out.c_str(), 0644);
  return err;
}

// A hand-written shard: its exports and ABI word as a test wants them.
struct ShardSpec {
  // 21 is 15h, the word the loader reports as its own in the ABI mismatch message and puts in the
  // marker name .abi_00000015.ok. The tests fill this struct by position (abi, pair, pair_id,
  // init, flush, funcs), so the order of the fields matters.
  int abi = 21;
  bool pair = false;
  uint64_t pair_id = 0;
  bool init = true;
  bool flush = true;
  std::vector<std::string> funcs;  // export names; each sets v0 to 1 and returns to ra
};

// Each part that a test leaves out is an export the loader will not find. shard_table hands back
// the pointer that overlay_init stored, so a test can see which table the shard received; without
// overlay_init it stays null. pair_id has no effect unless pair is set.
std::string shard_source(const ShardSpec &s) {
  std::string c = "#include \"core/psx_abi.h\"\n#include \"ramcode/overlay_callbacks.h\"\n";
  c += "static const OverlayCallbacks *cb;\n";
  c += "int overlay_abi(void) { return " + std::to_string(s.abi) + "; }\n";
  if (s.pair) c += "uint64_t overlay_pair_id(void) { return " + std::to_string(s.pair_id) + "ull; }\n";
  if (s.init) c += "void overlay_init(const OverlayCallbacks *t) { cb = t; }\n";
  if (s.flush) c += "void overlay_flush_cycles(void) {}\n";
  c += "const OverlayCallbacks *shard_table(void) { return cb; }\n";
  for (const std::string &f : s.funcs) c += "void " + f + "(CPUState *cpu) { cpu->gpr[2] = 1; cpu->pc = cpu->gpr[31]; }\n";
  return c;
}

// "F entry crc" with one range of len bytes from the entry.
std::string f_line(uint32_t entry, uint32_t crc, uint32_t len = 8) {
  // All numbers are printed in hex, as the manifest parser reads them: a length of 36 becomes "R
  // 80100000 24". The entry doubles as the range's start, so it lies inside its own range as the
  // parser demands.
  char b[64];
  snprintf(b, sizeof b, "F %08X %08X\nR %08X %X\n", entry, crc, entry, len);
  return b;
}

// Gives each test an empty shard cache in a folder of its own and a loader with no candidates. The
// loader keeps its state in globals (s_cand, s_cache_idx, s_ndlls and others), which the tests
// read directly, so it is reset both before and after a test.
class Shards : public RamcodeTest {
 protected:
  void SetUp() override {
    RamcodeTest::SetUp();
    // The reset comes before the configuration, here and wherever a test starts over, because the
    // root, game and code tag must be set for the state that follows. mkdtemp creates the folder
    // with mode 0700, which passes the loader's check for folders others can write.
    overlay_shards_reset();
    char tmpl[] = "/tmp/ferrule-shards-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    overlay_cache_configure(root.c_str(), "SLUS_000.01", 0x12345678u);
    overlay_callbacks_fill();
  }
  void TearDown() override {
    // The error code keeps a failed clean-up from throwing out of TearDown. The owner's rights are
    // put back on the root first, since the removal has to be able to list and change it.
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
    overlay_shards_reset();
    RamcodeTest::TearDown();
  }

  std::string tier(const char *tc) {
    // The call must also return 0 for a folder that exists, as some tests ask for the same tier
    // again. The path has the form root/SLUS_000.01/gcc/linux-x64/cg10_a4319b6f_gc12345678_f0,
    // where the gc part carries the number given to overlay_cache_configure.
    EXPECT_EQ(overlay_cache_dir_create(tc), 0);
    char dir[OVERLAY_PATH_CAP];
    EXPECT_TRUE(overlay_cache_dir(tc, dir, sizeof dir));
    return dir;
  }

  // Writes and builds a shard and its manifest in dir under name; returns the library's path.
  std::string shard(const std::string &dir, const std::string &name, const ShardSpec &spec, const std::string &manifest,
                    const std::string &cc = FERRULE_GCC) {
    // The manifest is taken as given and not derived from the spec, so a test can make the two
    // disagree. The source is removed after the build, which leaves only the library and its side
    // file for a scan to meet.
    const std::string src = dir + "/" + name + ".c", so = dir + "/" + name + ".so";
    write_text(src, shard_source(spec));
    const std::string err = build_library(cc, src, so);
    EXPECT_EQ(err, "") << so;
    fs::remove(src);
    write_text(dir + "/" + name + ".ranges", manifest);
    return so;
  }

  std::string root;
};

// ---- names, manifests and paths -----------------------------------------------------------------

TEST(ShardNames, FileNamesParseOnlyInTheirTwoForms) {
  // A name is eight hex digits of region, an underscore and eight of CRC, with an optional third
  // group that is accepted but not returned. Digits may be of either case, the suffix only lower
  // case. A seven-digit region, another separator or another suffix fails.
  const struct {
    const char *name;
    int ok;
    uint32_t region, crc;
  } cases[] = {
      {"00010000_DEADBEEF.so", 1, 0x10000u, 0xDEADBEEFu},
      {"00010000_deadbeef_00000001.so", 1, 0x10000u, 0xDEADBEEFu},
      {"00010000_DEADBEEF.SO", 0, 0, 0},
      {"0001000_DEADBEEF.so", 0, 0, 0},
      {"00010000-DEADBEEF.so", 0, 0, 0},
      {"00010000_DEADBEEF.dll", 0, 0, 0},
      {"00010000_DEADBEEF-00000001.so", 0, 0, 0},
      {"0001000G_DEADBEEF.so", 0, 0, 0},
  };
  for (const auto &c : cases) {
    uint32_t region = 7, crc = 7;
    EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(region, c.region) << c.name;
      EXPECT_EQ(crc, c.crc) << c.name;
    }
  }
}

class Manifests : public Shards {
 protected:
  // Parses text as a manifest: the entry count (-1 when rejected) and its provenance.
  int parse(const std::string &text, int *prov = nullptr, uint64_t *pair = nullptr, int *has_pair = nullptr) {
    // Each call overwrites the same file. A rejected manifest is a null result and becomes -1,
    // which keeps it apart from a count; an accepted one is freed here, so only its count and the
    // optional outputs survive.
    const std::string p = root + "/m.ranges";
    write_text(p, text);
    int n = 0;
    OverlayManifestEntry *e = parse_manifest(p.c_str(), &n, pair, has_pair, prov);
    if (!e) return -1;
    overlay_manifest_free(e);
    return n;
  }
};

TEST_F(Manifests, AcceptanceRules) {
  // The limit counts the # but not the line end: 1 + 127 characters pass and 1 + 128 do not.
  const std::string comment128 = "#" + std::string(127, 'x') + "\n", comment129 = "#" + std::string(128, 'x') + "\n";
  // One bad line rejects the whole file. Entries are compared without their segment bits, so
  // 80010000 and 00010000 collide. The KSEG0 rule for ranges depends on the position: the same
  // range rejects the file under its last entry and passes under an earlier one, with a count of
  // 2. In the end-of-RAM case 801FFFF8h + 10h is 80200008h, 8 bytes past 2 MB.
  const struct {
    const char *what;
    std::string text;
    int count;
  } cases[] = {
      {"one entry", f_line(0x80010000u, 1), 1},
      {"an F line without R", "F 80010000 1\n", -1},
      {"a zero-length R on the first entry", "F 80010000 1\nR 80010000 0\n" + f_line(0x80020000u, 2), -1},
      {"80010000 and 00010000 are one entry", f_line(0x80010000u, 1) + "F 00010000 2\nR 80010000 8\n", -1},
      {"the last entry's range not KSEG0", f_line(0x80020000u, 1) + "F 80010000 2\nR 00010000 8\n", -1},
      {"an earlier entry's range not KSEG0", "F 80010000 2\nR 00010000 8\n" + f_line(0x80020000u, 1), 2},
      {"a 128-character comment", comment128 + f_line(0x80010000u, 1), 1},
      {"a 129-character comment", comment129 + f_line(0x80010000u, 1), -1},
      {"CR LF line ends", "F 80010000 1\r\nR 80010000 8\r\n", 1},
      {"an R line before the first F is ignored", "R 80030000 4\n" + f_line(0x80010000u, 1), 1},
      {"other words and # lines are ignored", "Fx 1 2\n# R\nranges 1\n" + f_line(0x80010000u, 1), 1},
      {"a NUL byte", std::string("#\0\n", 3) + f_line(0x80010000u, 1), -1},
      {"a byte of 80h", "#\x80\n" + f_line(0x80010000u, 1), -1},
      {"a nine-digit hex field", "F 080010000 1\nR 80010000 8\n", -1},
      {"something after the crc", "F 80010000 1 x\nR 80010000 8\n", -1},
      {"a field followed by a letter", "F 80010000 1\nR 80010000 8g\n", -1},
      {"the entry outside its ranges", "F 80010000 1\nR 80010100 8\n", -1},
      {"a range past the end of RAM", "F 80010000 1\nR 80010000 8\nF 801FFFF8 1\nR 801FFFF8 10\n", -1},
      {"overlapping ranges of the last entry", "F 80010000 1\nR 80010000 8\nR 80010004 8\n", -1},
      {"a second P line", "P 1\nP 1\n" + f_line(0x80010000u, 1), -1},
      {"a malformed P line", "P 12345678123456789\n" + f_line(0x80010000u, 1), -1},
      {"no F entry", "P 1\n", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(parse(c.text), c.count) << c.what;

  // The starts are built as decimal numbers whose digits are then read as hex: 80010000, 80010010
  // and so on to 80010160. They lie at least 10h apart with 4 bytes each, so nothing overlaps and
  // the entry is inside the first range; only the number of ranges can cause the rejection.
  std::string seventeen = "F 80010000 1\n";
  for (int i = 0; i < 17; ++i) seventeen += "R " + std::to_string(80010000 + i * 10) + " 4\n";
  EXPECT_EQ(parse(seventeen), -1) << "a 17th range";
}

TEST_F(Manifests, ProvenanceAndPair) {
  const std::string body = f_line(0x80010000u, 1);
  const std::string pre = "# ferrule overlay provenance ";
  // A provenance line that is malformed, unknown or repeated sets the result to -1 but does not
  // reject the manifest, whose count stays 1. A CR before the line end is accepted, a trailing
  // blank is not.
  const struct {
    std::string line;
    int prov;
  } cases[] = {
      {"", 0},
      {pre + "hosted-v1\n", 1},
      {pre + "orphan-v1\r\n", 2},
      {pre + "hosted-v1 \n", -1},
      {pre + "other-v1\n", -1},
      {pre + "hosted-v1\n" + pre + "hosted-v1\n", -1},
  };
  for (const auto &c : cases) {
    // The start value 99 is none of the results, so a parser that left the output alone would fail
    // even the case without a provenance line.
    int prov = 99;
    EXPECT_EQ(parse(c.line + body, &prov), 1) << c.line;
    EXPECT_EQ(prov, c.prov) << c.line;
  }
  uint64_t pair = 0;
  int has = 0;
  // Unlike a provenance line, a P line may end in a blank. The value is read as hex with its
  // leading zeros, up to the 16 digits of a 64-bit number.
  EXPECT_EQ(parse("P 00ABCDEF01234567 \n" + body, nullptr, &pair, &has), 1);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(pair, 0x00ABCDEF01234567ull);
  // The entry is kept in its KSEG0 form.
  write_text(root + "/k.ranges", "F 00010000 5\nR 80010000 8\n");
  int n = 0;
  OverlayManifestEntry *e = parse_manifest((root + "/k.ranges").c_str(), &n, nullptr, nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0].entry, 0x80010000u);
  EXPECT_EQ(e[0].crc, 5u);
  overlay_manifest_free(e);
}

// A FIFO or a folder where a shard's side file belongs is refused at once, never waited on (a
// child process that the alarm would end if the read hung).
TEST_F(Shards, SideFilesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((root + "/p.ranges").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((root + "/d.ranges").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((root + "/p.resident").c_str(), 0600), 0);
  // Buffered output is written before the fork so that the child does not carry a copy of it. The
  // child leaves through _exit, which runs neither the fixture's TearDown nor any exit handler;
  // otherwise it could delete the folder while the parent still uses it.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    int n = 7;
    // n starts at 7 and must be 0 after a refusal, so a caller that looks only at the count sees
    // no entries. If a read blocked, SIGALRM would end the child, WIFEXITED would be false and the
    // test would fail instead of hanging.
    const bool refused = !parse_manifest((root + "/p.ranges").c_str(), &n, nullptr, nullptr, nullptr) && n == 0 &&
                         !parse_manifest((root + "/d.ranges").c_str(), &n, nullptr, nullptr, nullptr) &&
                         cache_path_is_bios_resident((root + "/p" OVERLAY_SHARD_SUFFIX).c_str()) == 0;
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(Shards, PathsCompareExactlyWithSlashOnly) {
  EXPECT_TRUE(cache_path_equal("/a/gcc/x.so", "/a/gcc/x.so"));
  EXPECT_FALSE(cache_path_equal("/a/gcc/x.so", "/a/GCC/x.so"));
  EXPECT_FALSE(cache_path_equal("/a/gcc/x.so", "\\a\\gcc\\x.so"));
  EXPECT_TRUE(path_component_eq("/c/gcc/linux-x64/x.so", "gcc"));
  EXPECT_FALSE(path_component_eq("/c/GCC/linux-x64/x.so", "gcc"));
  EXPECT_FALSE(path_component_eq("/c/gccx/x.so", "gcc"));
  char canon[OVERLAY_PATH_CAP];
  ASSERT_TRUE(overlay_path_canonicalize(root.c_str(), canon, sizeof canon));
  // The root is compared in canonical form, since a temporary folder may be reached through a
  // link. The match must end at a slash: with root /tmp/a, /tmp/a/g/x.so is inside and
  // /tmp/ax/g/x.so is not.
  EXPECT_TRUE(cache_path_has_root((std::string(canon) + "/g/x.so").c_str()));
  EXPECT_FALSE(cache_path_has_root((std::string(canon) + "x/g/x.so").c_str()));
  EXPECT_FALSE(overlay_path_canonicalize("", canon, sizeof canon));
  EXPECT_FALSE(overlay_path_canonicalize(root.c_str(), canon, 4));
}

// ---- the scan ---------------------------------------------------------------------------------------

TEST_F(Shards, ScanIndexesBothTiersWithSidecarsAndPreflight) {
  const std::string gcc = tier("gcc"), tcc = tier("tcc");
  EXPECT_NE(gcc.find("/SLUS_000.01/gcc/linux-x64/cg10_a4319b6f_gc12345678_f0"), std::string::npos) << gcc;
  // The cache is created for this user only.
  struct stat st{};
  ASSERT_EQ(stat(gcc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((root + "/SLUS_000.01").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  shard(gcc, "00010000_00000001", {21, false, 0, true, true, {"func_80010000"}}, f_line(0x80010000u, 1));
  shard(gcc, "00020000_00000002", {21, false, 0, true, true, {"func_80020000"}}, f_line(0x80020000u, 2));
  shard(tcc, "00030000_00000003", {21, false, 0, true, true, {"func_80030000"}}, f_line(0x80030000u, 3), FERRULE_TCC);
  // The marker is recognised although other text stands before it on the line. It makes only its
  // own shard resident, the one with the same stem, so index 1 has the flag and index 0 does not.
  write_text(gcc + "/00020000_00000002.resident", "xx ferrule bios resident shard v1\n");
  write_text(gcc + "/notashard.so", "");
  scan_cache_dir();
  // The empty notashard.so is left out by its name alone. The gcc tier comes before the tcc tier
  // and, within a tier, the lower region first, which is why the tests can use fixed index
  // numbers; toolchain 2 is gcc and 1 is tcc.
  ASSERT_EQ(s_cache_idx_count, 3);
  EXPECT_EQ(s_cache_idx[0].region, 0x10000u);
  EXPECT_EQ(s_cache_idx[0].toolchain, 2);
  EXPECT_EQ(s_cache_idx[0].has_manifest, 1);
  EXPECT_EQ(s_cache_idx[0].funcs, 1);
  EXPECT_EQ(s_cache_idx[0].bios_resident, 0);
  EXPECT_EQ(s_cache_idx[1].bios_resident, 1);
  EXPECT_EQ(s_cache_idx[2].toolchain, 1);
  EXPECT_TRUE(overlay_loader_is_candidate(0x10000u));
  EXPECT_TRUE(overlay_loader_is_candidate(0x30000u));
  EXPECT_FALSE(overlay_loader_is_candidate(0x10004u));
  EXPECT_TRUE(fs::exists(gcc + "/.abi_00000015.ok"));
  EXPECT_TRUE(fs::exists(tcc + "/.abi_00000015.ok"));
  // A rescan indexes nothing twice.
  scan_cache_dir();
  EXPECT_EQ(s_cache_idx_count, 3);
}

TEST_F(Shards, PreflightDropsShardsOfAnotherAbiAndWritesNoMarker) {
  const std::string gcc = tier("gcc");
  shard(gcc, "00010000_00000001", {21, false, 0, true, true, {"func_80010000"}}, f_line(0x80010000u, 1));
  shard(gcc, "00020000_00000002", {20, false, 0, true, true, {"func_80020000"}}, f_line(0x80020000u, 2));
  // The stale shard costs only itself: the other one stays indexed. The marker .abi_00000015.ok
  // appears only in a folder whose shards all passed, so with one rejected shard left on disk the
  // folder must go without it.
  scan_cache_dir();
  ASSERT_EQ(s_cache_idx_count, 1);
  EXPECT_EQ(s_cache_idx[0].region, 0x10000u);
  EXPECT_STREQ(overlay_loader_last_msg(), ("abi preflight: rejected 1 stale DLL(s), kept 1 in " + gcc).c_str());
  EXPECT_FALSE(fs::exists(gcc + "/.abi_00000015.ok"));
  EXPECT_TRUE(fs::exists(gcc + "/00020000_00000002.so"));  // never deleted
}

TEST_F(Shards, NothingIndexedUnderAnotherTagWarns) {
  // The folder differs from the configured one only in its gc part, 00000000 against 12345678. An
  // empty file with a well-formed name is enough, because the warning needs only proof that shards
  // lie under another tag and none of them is opened.
  const std::string other = root + "/SLUS_000.01/gcc/linux-x64/cg10_a4319b6f_gc00000000_f0";
  fs::create_directories(other);
  write_text(other + "/00010000_00000001.so", "");
  scan_cache_dir();
  EXPECT_EQ(s_cache_idx_count, 0);
  EXPECT_NE(std::string(overlay_loader_last_msg())
                .find("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/cg10_a4319b6f_gc12345678_f0 but shards "
                      "exist under gcc/cg10_a4319b6f_gc00000000_f0."),
            std::string::npos)
      << overlay_loader_last_msg();
}

TEST_F(Shards, FoldersAndFilesOthersCanWriteAreRefused) {
  const std::string gcc = tier("gcc");
  const std::string so = shard(gcc, "00010000_00000001", {21, false, 0, true, true, {"func_80010000"}},
                               f_line(0x80010000u, 1));
  // A folder of the cache writable by the group: nothing in it is scanned or preflighted.
  for (mode_t bad : {0770, 0702}) {
    // The state is cleared for each mode so that neither an index nor a message from the round
    // before can satisfy the checks. 0770 lets the group write and 0702 everyone else; either bit
    // alone is enough for a refusal, both for the scan and for a direct load.
    overlay_shards_reset();
    overlay_cache_configure(root.c_str(), "SLUS_000.01", 0x12345678u);
    chmod(gcc.c_str(), bad);
    scan_cache_dir();
    EXPECT_EQ(s_cache_idx_count, 0) << std::oct << bad;
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("unsafe overlay cache folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(gcc + "/.abi_00000015.ok"));
    EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 0);
    EXPECT_EQ(s_cand_n, 0);
  }
  // Each mode is put back before the next one is changed, so every refusal has a single cause: the
  // folder, then a folder above it, then the library, then the manifest. The final load also shows
  // that the refusals left nothing behind that blocks a later attempt.
  chmod(gcc.c_str(), 0700);
  // A folder above it, up to the cache root, counts too.
  chmod((root + "/SLUS_000.01").c_str(), 0777);
  EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 0);
  chmod((root + "/SLUS_000.01").c_str(), 0700);
  // A shard file others can write is neither indexed nor loaded; its manifest alike.
  chmod(so.c_str(), 0666);
  scan_cache_dir();
  EXPECT_EQ(s_cache_idx_count, 0);
  EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 0);
  EXPECT_STREQ(overlay_loader_last_msg(),
               ("unsafe shard " + so + ": writable by others or not owned by this user -- not loaded").c_str());
  chmod(so.c_str(), 0644);
  chmod((gcc + "/00010000_00000001.ranges").c_str(), 0622);
  EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 0);
  EXPECT_NE(std::string(overlay_loader_last_msg()).find("unsafe manifest"), std::string::npos);
  chmod((gcc + "/00010000_00000001.ranges").c_str(), 0644);
  // Once all is private again it loads.
  EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 1);
}

// ---- loading -----------------------------------------------------------------------------------------

TEST_F(Shards, LoadRegistersListedExportsAndCountsTheRest) {
  const std::string gcc = tier("gcc");
  // Exports: one listed function, one without an F line, and names of 12 and 14 characters.
  const std::string so = shard(gcc, "00010000_00000001",
                               {21, false, 0, true, true, {"func_80010000", "func_80020000", "func_8001000", "func_800100000"}},
                               f_line(0x80010000u, 0x12345678u));
  EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  EXPECT_STREQ(overlay_loader_last_msg(), ("loaded " + so + " -> 1 candidates (1 no-manifest)").c_str());
  EXPECT_EQ(s_no_manifest, 1u);
  EXPECT_EQ(s_ndlls, 1);
  ASSERT_EQ(s_cand_n, 1);
  // Candidates hold their entry without the segment bits, so lookups need the physical address:
  // 80010000h is found under 10000h. State 0 is valid, 1 stale and 2 blacklisted.
  EXPECT_EQ(s_cand[0].entry, 0x10000u);
  EXPECT_EQ(s_cand[0].toolchain, 2);
  EXPECT_EQ(s_cand[0].state, 1);  // the code is not in RAM
  EXPECT_EQ(overlay_candidate_find(0x10000u), 0);
  EXPECT_TRUE(overlay_path_loaded(so.c_str()));
  EXPECT_NE(s_dll_flush[0], nullptr);
  // The function runs through the context.
  cpu.gpr[31] = kStop;
  // The pointer is called directly, past the dispatcher and its validation, which is why a stale
  // candidate runs here at all.
  s_cand[0].fn(&cpu);
  EXPECT_EQ(cpu.gpr[2], 1u);
  EXPECT_EQ(cpu.pc, kStop);
}

TEST_F(Shards, CodeArrivingAfterTheLoadValidates) {
  const std::string gcc = tier("gcc");
  code(kCode, {addiu(v0, zero, 1), jr(ra), nop()});
  const uint32_t s = kCode, l = 12;
  // The CRC is taken while the code is in RAM and the code is then wiped, so the shard loads with
  // a correct CRC that does not match yet.
  const uint32_t crc = overlay_crc32_ranges(&s, &l, 1);
  std::memset(memory_get_ram_ptr() + (kCode & PSX_RAM_MASK), 0, 12);
  const std::string so = shard(gcc, "00100000_00000001", {21, false, 0, true, true, {"func_80100000"}},
                               f_line(kCode, crc, 12));
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  EXPECT_EQ(s_cand[0].state, 1);
  EXPECT_EQ(s_valid_count, 0);
  EXPECT_FALSE(overlay_candidate_validate(0, 1));
  // The game loads the code: the next check reads it and finds the recorded bytes.
  cpu.write32(kCode, addiu(v0, zero, 1));
  cpu.write32(kCode + 4, jr(ra));
  EXPECT_TRUE(overlay_candidate_validate(0, 1));
  EXPECT_EQ(s_valid_count, 1);
  EXPECT_EQ(s_revalidations, 1u);
  // kCode + 8 is the start of the last word in the 12-byte range, so a lookup by range finds the
  // candidate from its end as well as from its entry.
  EXPECT_EQ(overlay_find_by_range((kCode & 0x1FFFFFFFu) + 8), 0);
  // A load that opened the library is timed.
  EXPECT_GE(s_load_total_us, s_load_last_us);
  EXPECT_GE(s_load_max_us, s_load_last_us);
}

TEST_F(Shards, NamesDifferingInCaseAreDifferentFiles) {
  const std::string gcc = tier("gcc");
  // The two stems differ only in the case of one digit and stand for the same region and CRC
  // value, so any comparison that folds case, or that goes by the parsed numbers, would merge them
  // into one index entry.
  shard(gcc, "00010000_0000000A", {21, false, 0, true, true, {"func_80010000"}}, f_line(0x80010000u, 1));
  shard(gcc, "00010000_0000000a", {21, false, 0, true, true, {"func_80010000"}}, f_line(0x80010000u, 1));
  testsupport::set_switch("PSX_OVERLAY_CACHE_INVENTORY", "1");
  testing::internal::CaptureStderr();
  scan_cache_dir();
  const std::string inventory = testing::internal::GetCapturedStderr();
  testsupport::set_switch("PSX_OVERLAY_CACHE_INVENTORY", nullptr);
  EXPECT_EQ(s_cache_idx_count, 2);
  EXPECT_EQ(inventory,
            "overlay cache scan: 2 shared library file(s) indexed [arch=linux-x64]\n"
            "  [0] 00010000_0000000A.so (region=0x00010000, functions=1)\n"
            "  [1] 00010000_0000000a.so (region=0x00010000, functions=1)\n");
  EXPECT_EQ(overlay_cache_find((gcc + "/00010000_0000000a.so").c_str()), 1);
  EXPECT_EQ(overlay_cache_find((gcc + "/00010000_0000000A.SO").c_str()), -1);
}

TEST_F(Shards, RejectionsNameTheirReason) {
  const std::string gcc = tier("gcc");
  const std::string fn = "func_80010000";
  // Each row spoils one thing in an otherwise valid shard, so the message names exactly that
  // check. The three pair rows show that the pair value must be present on both sides and equal;
  // present on one side only is a mismatch too.
  const struct {
    const char *what;
    ShardSpec spec;
    std::string manifest;
    std::string message;  // with %s for the shard's path
  } cases[] = {
      {"an F entry without its export", {21, false, 0, true, true, {fn}}, f_line(0x80010000u, 1) + f_line(0x80020000u, 2),
       "manifest/export mismatch in %s: missing func_80020000 -- rejecting whole DLL"},
      {"another ABI word", {20, false, 0, true, true, {fn}}, f_line(0x80010000u, 1),
       "ABI/flavor mismatch in %s: dll=0x14 runtime=0x15 — rejecting without pathname deletion"},
      {"a pair export without a P line", {21, true, 7, true, true, {fn}}, f_line(0x80010000u, 1),
       "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
      {"a P line without the export", {21, false, 0, true, true, {fn}}, "P 7\n" + f_line(0x80010000u, 1),
       "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
      {"a pair of another value", {21, true, 8, true, true, {fn}}, "P 7\n" + f_line(0x80010000u, 1),
       "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
      {"no overlay_init", {21, false, 0, false, true, {fn}}, f_line(0x80010000u, 1), "no overlay_init in %s"},
      {"no cycle flush", {21, false, 0, true, false, {fn}}, f_line(0x80010000u, 1),
       "no ABI-v11 cycle flush export in %s"},
  };
  int i = 0;
  for (const auto &c : cases) {
    char name[32];
    // The counter becomes the fifth... region digit, giving 00010000 to 00070000 for the seven
    // rows, so every row has its own file and the later 00080000 and 00090000 do not meet them.
    snprintf(name, sizeof name, "000%d0000_00000001", ++i);
    const std::string so = shard(gcc, name, c.spec, c.manifest);
    EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 0) << c.what;
    char want[1024];
    // The expected message is itself the format, with one %s for the path. It is then cut to the
    // length of the loader's message buffer, because a long temporary path can push the text past
    // its end.
    snprintf(want, sizeof want, c.message.c_str(), so.c_str());
    EXPECT_STREQ(overlay_loader_last_msg(), std::string(want).substr(0, OVERLAY_MSG_CAP - 1).c_str()) << c.what;
    EXPECT_EQ(s_cand_n, 0) << c.what;
    EXPECT_FALSE(overlay_path_loaded(so.c_str())) << c.what;
  }
  EXPECT_EQ(s_ndlls, 0);
  // A file that is no library, beside a good manifest.
  write_text(gcc + "/00080000_00000001.so", "not a library");
  write_text(gcc + "/00080000_00000001.ranges", f_line(0x80080000u, 1));
  EXPECT_EQ(load_one_dll((gcc + "/00080000_00000001.so").c_str(), nullptr), 0);
  // Only the start is compared, since the rest of the text comes from the system's dynamic loader.
  EXPECT_EQ(std::string(overlay_loader_last_msg()).rfind("dlopen(" + gcc + "/00080000_00000001.so) failed: ", 0), 0u)
      << overlay_loader_last_msg();
  const std::string missing = gcc + "/00090000_00000001.so";
  // Neither the library nor its manifest exists here, and the message is about the manifest: it is
  // read before the library is opened, so nothing without a manifest gets as far as dlopen.
  EXPECT_EQ(load_one_dll(missing.c_str(), nullptr), 0);
  EXPECT_STREQ(overlay_loader_last_msg(),
               ("no/empty manifest " + gcc + "/00090000_00000001.ranges — DLL left to interpreter").c_str());
}

TEST_F(Shards, AnEqualPairLoadsOnceAndTheTableIsShared) {
  const std::string gcc = tier("gcc");
  const std::string man = "# ferrule overlay provenance hosted-v1\nP 2A\n" + f_line(0x80010000u, 1);
  // The manifest writes the pair value in hex as 2A and the source generator prints it in decimal
  // as 42; both are the same number, so the pair check passes.
  const ShardSpec spec{21, true, 0x2A, true, true, {"func_80010000"}};
  const std::string a = shard(gcc, "00010000_00000001", spec, man);
  const std::string other = root + "/copy/gcc";
  // create_directories follows the umask, so both new folders get a mode that the folder check
  // accepts. The copy keeps a gcc component in its path and stays below the cache root.
  fs::create_directories(other);
  chmod((root + "/copy").c_str(), 0700);
  chmod(other.c_str(), 0700);
  const std::string b = shard(other, "00010000_00000001", spec, man);
  EXPECT_EQ(load_one_dll(a.c_str(), nullptr), 1);
  // -1 tells an alias from a load (1) and a failure (0). The second library adds no candidates and
  // no library slot, but its path is recorded as loaded, so it is not tried again.
  EXPECT_EQ(load_one_dll(b.c_str(), nullptr), -1);
  EXPECT_EQ(s_pair_aliases, 1u);
  EXPECT_EQ(s_cand_n, 1);
  EXPECT_EQ(s_ndlls, 1);
  EXPECT_TRUE(overlay_path_loaded(b.c_str()));
  EXPECT_STREQ(overlay_loader_last_msg(),
               ("validated duplicate overlay pair in " + b + " -- reusing canonical candidate bundle").c_str());

  // A second shard receives the same table; its slot 7 is null and slot 3 is the loader's advance.
  const std::string c = shard(gcc, "00020000_00000002", {21, false, 0, true, true, {"func_80020000"}},
                              f_line(0x80020000u, 2), FERRULE_TCC);
  EXPECT_EQ(load_one_dll(c.c_str(), nullptr), 1);
  // Opening a library that the process already holds returns the same instance, with its static
  // data as overlay_init left it. That is how shard_table can show the pointer the loader passed
  // in; a fresh copy would return null.
  plat_dynlib *la = plat_dynlib_open(a.c_str(), nullptr, 0), *lc = plat_dynlib_open(c.c_str(), nullptr, 0);
  ASSERT_TRUE(la && lc);
  using TableFn = const OverlayCallbacks *(*)(void);
  const OverlayCallbacks *ta = reinterpret_cast<TableFn>(plat_dynlib_symbol(la, "shard_table"))();
  const OverlayCallbacks *tc = reinterpret_cast<TableFn>(plat_dynlib_symbol(lc, "shard_table"))();
  EXPECT_EQ(ta, &g_overlay_callbacks);
  EXPECT_EQ(tc, &g_overlay_callbacks);
  EXPECT_EQ(ta->reserved7, nullptr);
  EXPECT_EQ(ta->advance_cycles, &overlay_loader_advance_cycles);
  EXPECT_EQ(ta->call_bail, &g_psx_call_bail);
  plat_dynlib_close(la);
  plat_dynlib_close(lc);
}

TEST_F(Shards, AShortfallRejectsTheWholeShard) {
  const std::string gcc = tier("gcc");
  std::string man;
  ShardSpec spec;
  for (uint32_t k = 0; k < 10; ++k) {
    char name[16];
    snprintf(name, sizeof name, "func_%08X", 0x80010000u + k * 16);
    spec.funcs.push_back(name);
    man += f_line(0x80010000u + k * 16, 1);
  }
  const std::string so = shard(gcc, "00010000_00000001", spec, man);
  // Fills the table to 32768 - 8 = 32760 entries, leaving eight places for a shard that needs ten.
  // The loader must take none of them: the count stays at 32760 and the overflow counter rises by
  // all ten, not by the two that did not fit.
  OverlayManifestEntry filler{};
  filler.entry = 0x80100000u;
  filler.nranges = 1;
  filler.range_start[0] = 0x80100000u;
  filler.range_len[0] = 4;
  for (int i = 0; i < OVERLAY_CAND_CAP - 8; ++i) ASSERT_GE(overlay_candidate_register(&filler, nullptr, 0, 2), 0);
  ASSERT_EQ(s_cand_n, 32760);
  EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 0);
  EXPECT_EQ(s_cand_n, 32760);
  EXPECT_EQ(s_cand_overflow, 10u);
  EXPECT_STREQ(overlay_loader_last_msg(),
               ("*** CANDIDATE TABLE SHORTFALL (32768): rejecting complete " + so +
                " pair (10 manifest candidates); native coverage is falling back to the interpreter")
                   .substr(0, OVERLAY_MSG_CAP - 1)
                   .c_str());
  // Indexed, it is suppressed before its library is opened, and stays so.
  scan_cache_dir();
  ASSERT_EQ(overlay_cache_find(so.c_str()), 0);
  EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 0);
  EXPECT_EQ(s_cache_idx[0].suppressed, 1);
  EXPECT_NE(std::string(overlay_loader_last_msg()).find("suppressing"), std::string::npos);
  EXPECT_EQ(s_cand_overflow, 20u);
}

// ---- validation --------------------------------------------------------------------------------------

class Validation : public Shards {
 protected:
  // A registered candidate for code words at addr (one range over them), compiled as toolchain tc.
  int32_t candidate(uint32_t addr, std::initializer_list<uint32_t> words, uint8_t tc = 2, uint32_t entry = 0) {
    // The code is written before the CRC is taken, so the candidate starts out valid unless the
    // delay-slot rule fails. entry 0 means the range's start; another value makes a function whose
    // entry is not its lowest address. The function pointer is null, so these candidates may be
    // looked up and validated but not called.
    code(addr, words);
    OverlayManifestEntry e{};
    e.entry = entry ? entry : addr;
    e.nranges = 1;
    e.range_start[0] = addr;
    e.range_len[0] = (uint32_t)words.size() * 4;
    e.crc = overlay_crc32_ranges(e.range_start, e.range_len, 1);
    return overlay_candidate_register(&e, nullptr, 0, tc);
  }
};

TEST_F(Validation, CrcOfTheCheckValue) {
  // The standard check value of CRC-32: "123456789" -> CBF43926h.
  std::memcpy(memory_get_ram_ptr() + 0x1000, "123456789", 9);
  const uint32_t s = 0x1000, l = 9;
  EXPECT_EQ(overlay_crc32_ranges(&s, &l, 1), 0xCBF43926u);
}

TEST_F(Validation, WritesCostOneCrcAndReloadsRevalidate) {
  const int32_t c = candidate(kCode, {addiu(v0, zero, 1), jr(ra), nop()});
  ASSERT_EQ(s_cand[c].state, 0);
  EXPECT_EQ(s_valid_count, 1);
  // Unwritten pages: valid from the generations alone.
  EXPECT_TRUE(overlay_candidate_validate(c, 1));
  EXPECT_EQ(s_gen_fastpath, 1u);
  EXPECT_EQ(s_rehashes, 0u);
  // The same bytes written again: one CRC, still valid, then the fast path again.
  cpu.write32(kCode, addiu(v0, zero, 1));
  EXPECT_TRUE(overlay_candidate_validate(c, 1));
  EXPECT_TRUE(overlay_candidate_validate(c, 1));
  EXPECT_EQ(s_rehashes, 1u);
  EXPECT_EQ(s_gen_fastpath, 2u);
  // One byte changed: stale, and it stays stale without reading RAM again.
  cpu.write8(kCode, 2);
  EXPECT_FALSE(overlay_candidate_validate(c, 1));
  EXPECT_FALSE(overlay_candidate_validate(c, 1));
  EXPECT_EQ(s_cand[c].state, 1);
  EXPECT_EQ(s_invalidations, 1u);
  EXPECT_EQ(s_valid_count, 0);
  EXPECT_EQ(s_rehashes, 2u);
  EXPECT_EQ(s_stale_blocked, 1u);
  // The recorded bytes reloaded: valid again.
  cpu.write8(kCode, 1);
  EXPECT_TRUE(overlay_candidate_validate(c, 1));
  EXPECT_EQ(s_cand[c].state, 0);
  EXPECT_EQ(s_valid_count, 1);
  EXPECT_EQ(s_revalidations, 1u);
  // Blacklisted is final.
  s_cand[c].state = 2;
  EXPECT_FALSE(overlay_candidate_validate(c, 1));
}

TEST_F(Validation, DelaySlotRule) {
  const uint32_t beql = i_(0x14, t0, t1, 1), bc0f = (0x10u << 26) | (8u << 21);
  const struct {
    const char *what;
    std::vector<uint32_t> words;
    int ok;
  } cases[] = {
      {"a branch with its slot inside", {beq(t0, t1, 1), nop(), jr(ra), nop()}, 1},
      {"a branch whose slot is outside", {nop(), jr(ra)}, 0},
      {"a branch in a delay slot", {beq(t0, t1, 1), bne(t0, t1, 1), nop(), nop()}, 0},
      {"a jump in a delay slot", {jr(ra), j(kCode)}, 0},
      {"BEQL anywhere", {beql, nop(), jr(ra), nop()}, 0},
      {"a coprocessor branch", {bc0f, nop(), jr(ra), nop()}, 0},
      {"REGIMM with another rt", {i_(0x01, t0, 2, 1), nop(), jr(ra), nop()}, 0},
      {"BGEZAL", {bgezal(t0, 1), nop(), jr(ra), nop()}, 1},
  };
  for (const auto &c : cases) {
    // The area is cleared so that words of a longer earlier row cannot stand behind a shorter one.
    // In the second row the range ends after jr at 8 bytes, so the slot at +8 is outside and the
    // rule fails although RAM holds a harmless 0 there.
    std::memset(memory_get_ram_ptr() + (kCode & PSX_RAM_MASK), 0, 64);
    uint32_t a = kCode;
    for (uint32_t w : c.words) poke((a += 4) - 4, w);
    const uint32_t s = kCode, l = (uint32_t)c.words.size() * 4;
    EXPECT_EQ(ranges_delay_slots_hashed(&s, &l, 1), c.ok) << c.what;
  }
  // A slot in another range of the same function counts as inside.
  poke(kCode, jr(ra));
  poke(kCode + 4, nop());
  // The ranges are given out of order, the slot first and the jump second, so the rule has to look
  // through all ranges for a slot and not just at the next word of the same one. No ranges at all,
  // or a start that is not word-aligned, fails.
  const uint32_t starts[2] = {kCode + 4, kCode}, lens[2] = {4, 4};
  EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 2), 1);
  EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 0), 0);
  const uint32_t odd = kCode + 2, four = 4;
  EXPECT_EQ(ranges_delay_slots_hashed(&odd, &four, 1), 0);
  // Registered with a failing rule, a candidate never validates.
  const int32_t c = candidate(kCode + 0x100, {nop(), jr(ra)});
  EXPECT_EQ(s_cand[c].state, 1);
  cpu.write32(kCode + 0x100, 0);
  EXPECT_FALSE(overlay_candidate_validate(c, 0));
}

TEST_F(Validation, ChainsAndRangeLookup) {
  const std::initializer_list<uint32_t> body = {addiu(v0, zero, 1), jr(ra), nop()};
  const int32_t tcc1 = candidate(kCode, body, 1);
  const int32_t gcc1 = candidate(kCode, body, 2);
  const int32_t tcc2 = candidate(kCode, body, 1);
  const int32_t gcc2 = candidate(kCode, body, 2);
  // gcc before tcc; among equals the later first.
  int32_t h = overlay_candidate_find(kCode & 0x1FFFFFFFu);
  std::vector<int32_t> order;
  for (; h >= 0; h = s_cand[h].next) order.push_back(h);
  EXPECT_EQ(order, (std::vector<int32_t>{gcc2, gcc1, tcc2, tcc1}));
  const uint32_t phys = kCode & 0x1FFFFFFFu;
  EXPECT_EQ(overlay_find_by_range(phys + 4), gcc2);
  EXPECT_EQ(overlay_find_by_range(phys + 4), gcc2);  // from the cache
  // The range is three words long, so +12 is the first byte after it and belongs to nobody: the
  // end is exclusive.
  EXPECT_EQ(overlay_find_by_range(phys + 12), -1);
  // An entry that is not its lowest range start is never chosen by range.
  const int32_t mid = candidate(kCode + 0x1000, body, 2, kCode + 0x1004);
  EXPECT_GE(mid, 0);
  EXPECT_EQ(overlay_find_by_range(phys + 0x1004), -1);
  // After the links run out, lookups scan the table.
  overlay_range_links_limit(0);
  const int32_t late = candidate(kCode + 0x2000, body, 1);
  EXPECT_EQ(s_range_index_overflow, 1);
  EXPECT_EQ(overlay_find_by_range(phys + 0x2008), late);
  EXPECT_EQ(overlay_find_by_range(phys), gcc2);
  // A stale candidate drops out of the lookup for the valid one.
  s_cand[gcc2].state = 2;
  EXPECT_EQ(overlay_find_by_range(phys), gcc1);
}

// ---- the interrupt gate ------------------------------------------------------------------------------

TEST_F(Shards, GateSuppressionRateLimitAndBudget) {
  i_stat = 0;
  i_mask = 0;
  // With suppression on and a rate of 3, two of three checks stop at the gate. The checks that
  // pass count as having found nothing, since i_stat and i_mask are 0.
  overlay_loader_set_irq_suppress(1, 3);
  for (int k = 0; k < 9; ++k) overlay_ci_wrapper(&cpu);
  uint64_t unit, supp, none, sr, deliv, enter;
  overlay_loader_get_ci_skip_diag(&unit, &supp, &none, &sr, &deliv, &enter);
  EXPECT_EQ(supp, 6u);   // all but the 3rd, 6th and 9th
  EXPECT_EQ(none, 3u);   // those pass on and find nothing pending
  int flag = 0;
  uint32_t rate = 0;
  uint64_t suppressed = 0;
  overlay_loader_get_irq_suppress(&flag, &rate, &suppressed);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(rate, 3u);
  EXPECT_EQ(suppressed, 6u);
  // Rate limit 0: nothing reaches further.
  overlay_loader_set_irq_suppress(1, 0);
  for (int k = 0; k < 5; ++k) overlay_ci_at_wrapper(&cpu, kCode);
  overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
  overlay_loader_get_ci_skip_diag(nullptr, nullptr, &none, nullptr, nullptr, &enter);
  EXPECT_EQ(suppressed, 5u);
  EXPECT_EQ(none, 3u);
  overlay_loader_set_irq_suppress(0, 0);
  // A budget of 1000 cycles: the first check passes, then none until 1000 cycles have passed.
  s_irq_budget_cycles = 1000;
  const uint64_t t0 = psx_get_cycle_count();
  overlay_ci_wrapper(&cpu);
  psx_advance_cycles(999);
  overlay_ci_wrapper(&cpu);
  EXPECT_EQ(psx_get_cycle_count() - t0, 999u);
  psx_advance_cycles(1);
  overlay_ci_wrapper(&cpu);
  overlay_loader_get_ci_skip_diag(nullptr, &supp, &none, nullptr, nullptr, nullptr);
  EXPECT_EQ(none, 5u);
  EXPECT_EQ(supp, 12u);
  // Inside a native call unit every check is a unit skip.
  s_irq_budget_cycles = 0;
  // A unit skip is decided before the budget or the pending lines matter, and both wrappers count
  // in the same counter. The depth is a global, so it is set back to 0 at once.
  g_call_unit_depth = 1;
  overlay_ci_wrapper(&cpu);
  overlay_ci_at_wrapper(&cpu, kCode);
  g_call_unit_depth = 0;
  overlay_loader_get_ci_skip_diag(&unit, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(unit, 2u);
}

TEST_F(Shards, GateCdromOnlyAndDeferral) {
  cpu.cop0[PSX_COP0_SR] = 0;  // interrupts off: a check that passes the rules stops at SR
  // The switch holds back a check only if the CD-ROM's bit is the sole one both pending and
  // unmasked. With 4h it suppresses; with 5h VBlank is pending too, so the check goes on and stops
  // at the status register, which counts in sr instead.
  s_irq_suppress_cdrom_only = 1;
  i_mask = 0x5u;
  i_stat = 0x4u;  // only the CD-ROM's
  overlay_ci_wrapper(&cpu);
  uint64_t supp, sr;
  overlay_loader_get_ci_skip_diag(nullptr, &supp, nullptr, &sr, nullptr, nullptr);
  EXPECT_EQ(supp, 1u);
  EXPECT_EQ(sr, 0u);
  i_stat = 0x5u;  // VBlank too
  overlay_ci_wrapper(&cpu);
  overlay_loader_get_ci_skip_diag(nullptr, &supp, nullptr, &sr, nullptr, nullptr);
  EXPECT_EQ(supp, 1u);
  EXPECT_EQ(sr, 1u);
  s_irq_suppress_cdrom_only = 0;
  // Deferred, a pending CD-ROM interrupt is not delivered from native code and stays pending.
  s_irq_defer_cdrom = 1;
  i_mask = 0x4u;
  i_stat = 0x4u;
  cpu.cop0[PSX_COP0_SR] = 0x401u;
  // EPC gets a recognisable value because taking an exception would overwrite it. If it still
  // holds 1234h and the pending bit is still set afterwards, no delivery took place.
  cpu.cop0[PSX_COP0_EPC] = 0x1234u;
  // The entry count is compared only if the machine core itself considers a delivery due; the two
  // checks after this block hold in either case.
  if (psx_interrupt_delivery_needed(&cpu)) {
    overlay_ci_wrapper(&cpu);
    uint64_t enter;
    overlay_loader_get_ci_skip_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &enter);
    EXPECT_EQ(enter, 1u);
  }
  EXPECT_EQ(i_stat & 0x4u, 0x4u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x1234u);
  i_stat = 0;
  i_mask = 0;
}

TEST_F(Shards, PostDispatchPump) {
  i_stat = 0;
  i_mask = 0;
  cpu.pc = kCode;
  overlay_post_dispatch_irq_pump(&cpu);  // off: nothing counted
  // The first call finds the budget open and makes a check, which records the cycle. The second
  // comes at the same cycle and is suppressed. The pump uses the suppression count only, so the
  // gate's own diagnostic count stays 0.
  s_irq_post_dispatch_pump = 1;
  s_irq_budget_cycles = 1000;
  overlay_post_dispatch_irq_pump(&cpu);
  overlay_post_dispatch_irq_pump(&cpu);  // within the budget: only the suppressed count
  uint64_t supp, suppressed;
  overlay_loader_get_ci_skip_diag(nullptr, &supp, nullptr, nullptr, nullptr, nullptr);
  overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
  EXPECT_EQ(suppressed, 1u);
  EXPECT_EQ(supp, 0u);
  g_overlay_shadow_active = 1;  // never during a shadow comparison
  // 2000 cycles are twice the budget, so without the shadow flag this call would check and record
  // a new cycle. The last-check cycle staying exactly 2000 behind shows that the pump returned
  // before doing anything.
  psx_advance_cycles(2000);
  overlay_post_dispatch_irq_pump(&cpu);
  overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
  EXPECT_EQ(suppressed, 1u);
  EXPECT_EQ(s_irq_last_check_cycle + 2000, psx_get_cycle_count());
}

TEST_F(Shards, UnitDeferralSwitch) {
  // The switch is on by default, and an empty value counts as unset. It is read again at each
  // call, which the loop relies on, since it changes the variable between calls.
  const struct {
    const char *value;
    int on;
  } cases[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"yes", 1}, {"0", 0}, {"no", 0}, {"No", 0}};
  for (const auto &c : cases) {
    testsupport::set_switch("PSX_OVERLAY_UNIT_DEFER", c.value);
    EXPECT_EQ(overlay_unit_defer_enabled(), c.on) << (c.value ? c.value : "unset");
  }
  testsupport::set_switch("PSX_OVERLAY_UNIT_DEFER", nullptr);
}

TEST_F(Shards, CallsBackIntoGuestCodeRunInPhaseThree) {
  // The machine core's call into guest code, seen from a backend that records the phase.
  static int32_t seen;
  static uint32_t seen_target, seen_ret;
  // The callback is a plain function pointer, so the lambda cannot capture and reports through
  // statics. They keep their values between runs of the test and are therefore set anew.
  seen = -1;
  PsxBiosBackend probe{};
  probe.dispatch_call = [](CPUState *, uint32_t target, uint32_t ret) {
    seen = g_exec_phase;
    seen_target = target;
    seen_ret = ret;
  };
  const PsxBiosBackend *saved = psx_bios_active;
  psx_bios_active = &probe;
  // The call must switch to the static-call phase while guest code runs and return to the phase it
  // found. The active backend is put back before the checks, so a failure cannot leave the probe
  // installed.
  g_exec_phase = EXEC_PHASE_NATIVE;
  g_overlay_callbacks.dispatch_call(&cpu, kCode, kStop);
  psx_bios_active = saved;
  EXPECT_EQ(g_exec_phase, EXEC_PHASE_NATIVE);
  EXPECT_EQ(seen, EXEC_PHASE_STATIC_CALL);
  EXPECT_EQ(seen_target, kCode);
  EXPECT_EQ(seen_ret, kStop);
  g_exec_phase = EXEC_PHASE_STATIC;
  // The bad-entry report.
  psx_native_bad_entry(&cpu, 0x80010000u, 0x80010010u);
  EXPECT_EQ(g_native_bad_entry, 1);
  EXPECT_EQ(s_bad_entry_owner, 0x80010000u);
  EXPECT_EQ(s_bad_entry_pc, 0x80010010u);
  EXPECT_EQ(s_bad_entry_count, 1u);
}

// ---- the generator's shard mode ------------------------------------------------------------------------

class EmittedShard : public Shards {
 protected:
  // Emits the function at kCode (len bytes) as a shard with the generator, builds it with cc into
  // the tier's folder, and loads it: the candidate's index.
  int32_t emit_and_load(uint32_t len, const char *tc, const std::string &cc) {
    // The scan runs after the files are written so that the load meets an indexed shard. The index
    // returned is the head of the entry's chain, and is -1 if nothing was registered.
    const std::string so = emit(len, tc, cc);
    scan_cache_dir();
    EXPECT_EQ(load_one_dll(so.c_str(), nullptr), 1) << overlay_loader_last_msg();
    return overlay_candidate_find(kCode & 0x1FFFFFFFu);
  }
  // Emits the function at kCode into the cache as emit_and_load does, without loading it: the
  // library's path. stamp: its modification time when non-zero; inject: statements put first in
  // the function's body.
  std::string emit(uint32_t len, const char *tc, const std::string &cc, int64_t stamp = 0,
                   const std::string &inject = "") {
    const std::string dir = tier(tc);
    const std::string img = root + "/image.bin";
    // The generator works on a file, so the bytes are cut out of RAM as they are now. The function
    // must already be in place, and a later change in RAM makes the shard stale.
    std::ofstream(img, std::ios::binary)
        .write(reinterpret_cast<const char *>(memory_get_ram_ptr() + (kCode & PSX_RAM_MASK)), len);
    char func[64];
    snprintf(func, sizeof func, "%08X+%X", kCode, len);
    const std::string out = root + "/emit";
    const char *argv[] = {FERRULE_PYTHON, FERRULE_GENERATOR, "shard", "--image", img.c_str(), "--base", "80100000",
                          "--func", func, "--stem", "shard", "--out", out.c_str(), nullptr};
    EXPECT_EQ(run_tool(argv), "");
    // The manifest names the region and CRC the cache file name carries.
    std::ifstream in(out + "/shard.ranges");
    std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t s = kCode, l = len;
    char stem[32];
    // The library is stored under the region and CRC of the bytes in RAM, for example 00100000_
    // and eight digits. Two different programs at kCode therefore get two files, while a second
    // emission of the same program replaces the first.
    snprintf(stem, sizeof stem, "%08X_%08X", kCode & 0x1FFFFFFFu, overlay_crc32_ranges(&s, &l, 1));
    const std::string so = dir + "/" + stem + ".so";
    if (!inject.empty()) {
      std::ifstream src(out + "/shard.c");
      std::string c((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
      // The insertion point is found by the exact text of the function's first line, so it works
      // only for a function at kCode and breaks visibly if the generator's wording changes.
      const std::string head = "void func_80100000(CPUState *cpu) {\n";
      const size_t at = c.find(head);
      EXPECT_NE(at, std::string::npos);
      if (at != std::string::npos) c.insert(at + head.size(), "  " + inject + "\n");
      write_text(out + "/shard.c", c);
    }
    EXPECT_EQ(build_library(cc, out + "/shard.c", so), "");
    write_text(dir + "/" + stem + ".ranges", manifest);
    if (stamp) {
      // The stamp counts seconds from now: 60 dates the library a minute ahead and -60 a minute
      // back.
      const auto t = fs::file_time_type::clock::now() + std::chrono::seconds(stamp);
      fs::last_write_time(so, t);
    }
    return so;
  }
};

TEST_F(EmittedShard, EndsWithTheInterpretersRegistersMemoryAndCycles) {
  // A loop over a table with loads feeding the next instruction, unaligned pairs, a multiply and
  // a divide read back through HI/LO, byte and half-word stores, and a linking branch.
  const uint32_t data = kData;
  // These encoders cover instructions the fixture's assembler does not have. The destination comes
  // first, as in the fixture, and the arguments are reordered into the fields by r_ and i_.
  const auto sltu = [](uint32_t d, uint32_t a, uint32_t b) { return r_(0x2B, a, b, d); };
  const auto nor = [](uint32_t d, uint32_t a, uint32_t b) { return r_(0x27, a, b, d); };
  const auto sb = [](uint32_t t, int32_t off, uint32_t b) { return i_(0x28, b, t, (uint32_t)off); };
  const auto srl = [](uint32_t d, uint32_t t, uint32_t sa) { return r_(0x02, 0, t, d, sa); };
  const auto lh = [](uint32_t t, int32_t off, uint32_t b) { return i_(0x21, b, t, (uint32_t)off); };
  const auto andi = [](uint32_t t, uint32_t a, uint32_t imm) { return i_(0x0C, a, t, imm); };
  const auto xori = [](uint32_t t, uint32_t a, uint32_t imm) { return i_(0x0E, a, t, imm); };
  const auto slti = [](uint32_t t, uint32_t a, int32_t imm) { return i_(0x0A, a, t, (uint32_t)imm); };
  const auto sltiu = [](uint32_t t, uint32_t a, int32_t imm) { return i_(0x0B, a, t, (uint32_t)imm); };
  // Offsets count from the delay slot. bne is word 17 and its slot word 18, so -13 leads back to
  // word 5, the lw. The jump is word 42, its slot 43, and its target 45 is the jr, so word 44 must
  // not run.
  const std::initializer_list<uint32_t> prog = {
      addu(s0, ra, zero),                                // the linking branch below overwrites ra
      lui(t0, data >> 16), ori(t0, t0, data & 0xFFFF),   // t0 = table
      addiu(t1, zero, 6),                                // count
      addiu(v0, zero, 0),                                // sum
      // loop:
      lw(t2, 0, t0),                                     // +16
      addu(v0, v0, t2),                                  // uses the load at once
      lwl(t3, 7, t0), lwr(t3, 4, t0),
      mult(t2, t3), mflo(t4), addu(v0, v0, t4),
      sh(v0, 0x40, t0), lb(t5, 0x41, t0), sb(t5, 0x48, t0),
      addiu(t0, t0, 4), addiu(t1, t1, -1),
      bne(t1, zero, -13), nop(),                         // back to the loop
      div(v0, a0), mfhi(v1), mflo(a1),
      swl(v0, 0x51, t0), swr(v0, 0x5C, t0),
      bgezal(zero, 1), sll(a2, v0, 3),                   // links and skips one
      addiu(a3, zero, 0x77),                             // skipped
      srav(a3, v0, a2), sltu(t6, a1, v1), slt(t7, v1, a1),
      multu(v0, a3), divu(v0, a0), mfhi(s1), mflo(s2),    // the divide's latency after the multiply
      lh(s3, 0x42, t0), lhu(s4, 0x46, t0), sra(s5, s3, 3), srl(s6, s3, 7),
      andi(s7, v0, 0xF0F0), xori(t9, v0, 0x8001), slti(k0, s3, -5), sltiu(k1, s3, -5),
      j(kCode + 4 * 45), addu(gp, v0, a1),                 // jumps over the next one
      addu(gp, a1, a1),
      jr(s0), nor(t8, v0, a1),
  };
  code(kCode, prog);
  const uint32_t len = (uint32_t)prog.size() * 4;
  // Every word of the table differs from the others, so a load from a wrong address or a wrong
  // half of an unaligned pair changes the sum in v0. Word 0 is 01020304h and word 1 is 02040608h +
  // 8000h = 02048608h.
  for (uint32_t k = 0; k < 16; ++k) poke(data + 4 * k, 0x01020304u * (k + 1) + 0x8000u * k);

  struct Run {
    uint32_t gpr[32], hi, lo, pc;
    uint64_t cycles;
    std::vector<uint8_t> ram;
  };
  // Each run starts from the same context: a0 = 7 is the divisor and ra the stop address. Only RAM
  // is shared between the runs and has to be restored separately.
  auto start = [&] {
    CPUState c = guestrun::bus_cpu();
    c.gpr[4] = 7;
    c.gpr[31] = kStop;
    return c;
  };
  auto finish = [&](const CPUState &c, uint64_t t0) {
    Run r{};
    std::memcpy(r.gpr, c.gpr, sizeof r.gpr);
    r.hi = c.hi;
    r.lo = c.lo;
    r.pc = c.pc;
    r.cycles = psx_get_cycle_count() - t0;
    const uint8_t *p = memory_get_ram_ptr() + (data & PSX_RAM_MASK);
    // 100h bytes cover all stores of the program. The loop moves t0 on by 6 * 4 = 18h, so the
    // furthest store, swr at 5Ch, writes at 74h.
    r.ram.assign(p, p + 0x100);
    return r;
  };
  // The program writes behind the table it reads, so the area is saved before the first run and
  // copied back before each native one. Without that the comparison of the RAM contents would
  // start from different bytes.
  const std::vector<uint8_t> data0(memory_get_ram_ptr() + (data & PSX_RAM_MASK),
                                   memory_get_ram_ptr() + (data & PSX_RAM_MASK) + 0x100);

  // The interpreter, instruction by instruction until the return.
  CPUState ic = start();
  uint64_t t0 = psx_get_cycle_count();
  uint32_t pc = kCode;
  // The guard ends the loop if a wrong transfer leads away from the program; the assertion on pc
  // after it then fails instead of the test running on.
  for (int guard = 0; pc != kStop && guard < 1000; ++guard) {
    uint32_t next = pc + 4;
    pc = exec_one_fetched(&ic, pc, mips_interp_fetch(pc), &next) ? ic.pc : next;
  }
  ASSERT_EQ(pc, kStop);
  ic.pc = pc;
  const Run want = finish(ic, t0);
  // The run reached the end: the jump's slot ran, the instruction after it did not.
  EXPECT_EQ(want.gpr[gp], want.gpr[v0] + want.gpr[a1]);
  EXPECT_EQ(want.gpr[s2], want.gpr[v0] / 7u);

  for (const auto &[tc, cc] : {std::pair<const char *, std::string>{"gcc", FERRULE_GCC}, {"tcc", FERRULE_TCC}}) {
    SCOPED_TRACE(tc);
    std::memcpy(memory_get_ram_ptr() + (data & PSX_RAM_MASK), data0.data(), data0.size());
    const int32_t c = emit_and_load(len, tc, cc);
    ASSERT_GE(c, 0);
    ASSERT_EQ(s_cand[c].toolchain, std::string(tc) == "gcc" ? 2 : 1);
    EXPECT_TRUE(overlay_candidate_validate(c, 1)) << "the shard's code matches RAM";
    CPUState nc = start();
    // The program counter starts at 0, so the stop address seen after the call must have been
    // written by the function itself.
    nc.pc = 0;
    t0 = psx_get_cycle_count();
    s_cand[c].fn(&nc);
    const Run got = finish(nc, t0);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(got.gpr[r], want.gpr[r]) << "r" << r;
    EXPECT_EQ(got.hi, want.hi);
    EXPECT_EQ(got.lo, want.lo);
    EXPECT_EQ(got.pc, kStop);
    EXPECT_EQ(got.cycles, want.cycles);
    EXPECT_EQ(got.ram, want.ram);
    // A load still in flight at the return belongs to the visible state: it decides how many
    // cycles the caller's next instructions take. The shard must leave the same pending target and
    // countdowns as the interpreter.
    EXPECT_EQ(nc.pending_load_target, ic.pending_load_target);
    EXPECT_EQ(std::memcmp(nc.load_countdown, ic.load_countdown, sizeof nc.load_countdown), 0);
    // Starting over removes the gcc candidate, so the tcc round finds its own shard at the head of
    // the chain; otherwise gcc would be preferred there.
    overlay_shards_reset();
    overlay_cache_configure(root.c_str(), "SLUS_000.01", 0x12345678u);
  }
}

// ---- dispatch and on-demand loading ---------------------------------------------------------------

class ShardDispatch : public EmittedShard {
 protected:
  void SetUp() override {
    EmittedShard::SetUp();
    // The bus reports writes through this table. With the loader's functions in it, a write into
    // code ends remembered misses and is checked against the function that is running. The table
    // is global, so TearDown puts the defaults back.
    psx_services.overlay_loader_note_code_write = overlay_loader_note_code_write;
    psx_services.overlay_loader_active_write_check = overlay_loader_active_write_check;
  }
  void TearDown() override {
    psx_services = psx_services_default;
    g_psx_cps_mode = 0;
    EmittedShard::TearDown();
  }
  static uint64_t native() {
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    return n;
  }
  static uint64_t interpreted() {
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    return n;
  }
  // The guest function at kCode through the RAM-code dispatcher with a0 = 7: its v0.
  uint32_t run() {
    // A fresh context for each call keeps v0 and the load scoreboard of the last run out of the
    // next. The dispatcher must report 1 whether the code ran natively or was interpreted; the two
    // counters above tell which it was.
    cpu = guestrun::bus_cpu();
    cpu.gpr[a0] = 7;
    cpu.gpr[ra] = kStop;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kStop), 1);
    return cpu.gpr[v0];
  }
  // v0 = 5 + 4 + 3 + 2 + 1 + a0; the word at +24 is the last add (its low byte 21h; 23h makes it
  // a subtraction).
  static constexpr uint32_t kSumLen = 36;
  void sum_code() {
    // bne stands at +16 and its slot at +20, so -3 leads to the add at +8. The loop adds 5 + 4 + 3
    // + 2 + 1 = 15; with a0 = 7 the last add gives 22, and as a subtraction 8.
    code(kCode, {addiu(v0, zero, 0), addiu(t1, zero, 5), addu(v0, v0, t1), addiu(t1, t1, -1), bne(t1, zero, -3),
                 nop(), addu(v0, v0, a0), jr(ra), nop()});
  }
  // A hand-written shard for kCode with one function of the given body over the words there.
  std::string hand_shard(const std::string &body, uint32_t len, const char *tc = "gcc") {
    const std::string dir = tier(tc);
    const uint32_t s = kCode, l = len;
    const uint32_t crc = overlay_crc32_ranges(&s, &l, 1);
    char stem[32];
    snprintf(stem, sizeof stem, "%08X_%08X", kCode & 0x1FFFFFFFu, crc);
    const std::string src = dir + "/" + stem + ".c", so = dir + "/" + stem + ".so";
    // The default spec supplies the ABI word, the init and the flush but no function, so the body
    // given here is the only export with a function's name. The compiler is gcc in either tier; tc
    // only picks the folder.
    write_text(src, shard_source({}) + "void func_80100000(CPUState *cpu) { " + body + " }\n");
    EXPECT_EQ(build_library(FERRULE_GCC, src, so), "");
    fs::remove(src);
    write_text(dir + "/" + stem + ".ranges", f_line(kCode, crc, len));
    return so;
  }
};

TEST_F(ShardDispatch, RamCodeRunsFromItsShardWhileItMatches) {
  sum_code();
  emit(kSumLen, "gcc", FERRULE_GCC);
  scan_cache_dir();
  EXPECT_EQ(s_ndlls, 0) << "the scan only indexes";
  EXPECT_EQ(overlay_loader_lazy_manifest_count(), 1);
  EXPECT_TRUE(overlay_loader_is_candidate(kCode & 0x1FFFFFFFu));
  // The first call loads the library and runs it, the second finds the candidate in the table. The
  // library count stays at 1 from here on, also after the code was changed and restored.
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(native(), 1u) << "loaded on demand and run";
  EXPECT_EQ(s_ndlls, 1);
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(native(), 2u);
  // One byte written through the bus: the function is interpreted, with the new code's result.
  psx_write_byte(kCode + 24, 0x23);
  EXPECT_EQ(run(), 8u);
  EXPECT_EQ(native(), 2u);
  // The bytes restored: native again, without a second load.
  psx_write_byte(kCode + 24, 0x21);
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(native(), 3u);
  EXPECT_EQ(s_ndlls, 1);
  EXPECT_GE(s_revalidations, 1u);
}

TEST_F(ShardDispatch, TheShardMatchingRamLoadsAndGccWinsOverTcc) {
  sum_code();
  const std::string gcc_a = emit(kSumLen, "gcc", FERRULE_GCC);
  // 23h turns the last addu into subu. The CRC changes with it, so the tcc shard gets another file
  // name, and each of the two shards matches just one of the programs.
  psx_write_byte(kCode + 24, 0x23);  // program B in RAM
  emit(kSumLen, "tcc", FERRULE_TCC);
  scan_cache_dir();
  // The gcc shard is stale for program B: the tcc one loads and runs.
  EXPECT_EQ(run(), 8u);
  EXPECT_EQ(native(), 1u);
  ASSERT_EQ(s_ndlls, 1);
  EXPECT_EQ(s_cand[overlay_candidate_find(kCode & 0x1FFFFFFFu)].toolchain, 1);
  // Program A again: the tcc candidate is stale, the gcc shard loads on demand.
  psx_write_byte(kCode + 24, 0x21);
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(native(), 2u);
  EXPECT_EQ(s_ndlls, 2);
  EXPECT_TRUE(overlay_path_loaded(gcc_a.c_str()));

  // Both toolchains built from the code in RAM: the gcc one loads.
  overlay_shards_reset();
  overlay_cache_configure(root.c_str(), "SLUS_000.01", 0x12345678u);
  emit(kSumLen, "tcc", FERRULE_TCC);
  scan_cache_dir();
  EXPECT_EQ(run(), 22u);
  ASSERT_EQ(s_ndlls, 1);
  EXPECT_EQ(s_cand[overlay_candidate_find(kCode & 0x1FFFFFFFu)].toolchain, 2);
}

TEST_F(ShardDispatch, AFailedLoadIsNotRetriedAndTheNextShardLoads) {
  sum_code();
  const std::string gcc = emit(kSumLen, "gcc", FERRULE_GCC);
  emit(kSumLen, "tcc", FERRULE_TCC);
  // The gcc library of the right ABI but without its cycle flush: its load fails.
  const std::string src = root + "/noflush.c";
  // The replacement has the right ABI word, so the preflight keeps it, and the manifest beside it
  // still matches RAM. The failure therefore comes only at the load, after the shard was chosen.
  write_text(src, shard_source({21, false, 0, true, false, {"func_80100000"}}));
  ASSERT_EQ(build_library(FERRULE_GCC, src, gcc), "");
  scan_cache_dir();
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(native(), 1u);
  const int gi = overlay_cache_find(gcc.c_str());
  ASSERT_GE(gi, 0);
  EXPECT_EQ(s_cache_idx[gi].load_failed, 1);
  EXPECT_EQ(s_cand[overlay_candidate_find(kCode & 0x1FFFFFFFu)].toolchain, 1);
  // The tcc candidate stale and the misses forgotten: the failed gcc shard is not tried again.
  psx_write_byte(kCode + 24, 0x23);
  // Clearing the misses removes the other reason for not looking again, so only the load_failed
  // flag can stop a retry. The message is emptied first because a second attempt would leave its
  // text there.
  overlay_loader_clear_lazy_miss();
  overlay_loader_msg("%s", "");
  EXPECT_EQ(run(), 8u);
  EXPECT_STREQ(overlay_loader_last_msg(), "");
  EXPECT_EQ(native(), 1u);
}

TEST_F(ShardDispatch, ProtectedCodeNeverLoadsAndMissesComeFromTheCache) {
  // Main-image code below the floor on a clean page: no load, however well a shard matches.
  const uint32_t low = 0x80020000u;
  // The code is placed past the bus, so its page stays clean. Below the floor that alone makes it
  // protected: the dispatcher returns before it looks at any region, even with a shard whose CRC
  // matches.
  code(low, {jr(ra), nop()});
  const uint32_t s = low, l = 8;
  shard(tier("gcc"), "00020000_" + [&] {
    char b[16];
    snprintf(b, sizeof b, "%08X", overlay_crc32_ranges(&s, &l, 1));
    return std::string(b);
  }(), {21, false, 0, true, true, {"func_80020000"}}, f_line(low, overlay_crc32_ranges(&s, &l, 1)));
  scan_cache_dir();
  ASSERT_FALSE(dirty_ram_is_dirty(low & PSX_RAM_MASK));
  EXPECT_EQ(overlay_loader_dispatch(&cpu, low), 0);
  EXPECT_EQ(overlay_loader_dispatch(&cpu, low), 0);
  EXPECT_EQ(s_ndlls, 0);
  EXPECT_EQ(s_nchecked, 0) << "no region looked at";

  // A pc above the floor whose only shard does not match: the second miss comes from the cache.
  code(kCode, {jr(ra), nop()});
  hand_shard("cpu->pc = cpu->gpr[31];", 8);
  // The shard was built for a nop in the second word; changing that word afterwards leaves a
  // region with one shard and no match, which is what makes the lookup a miss worth remembering.
  poke(kCode + 4, addiu(v0, zero, 1));
  scan_cache_dir();
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode), 0);
  EXPECT_EQ(s_nchecked, 1);
  s_nchecked = 0;
  const uint64_t before = interpreted();
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode), 0);
  EXPECT_EQ(s_nchecked, 0) << "answered by the miss cache";
  // A miss answered from the cache still counts as an interpreted call, so the statistics do not
  // depend on which path gave the answer.
  EXPECT_EQ(interpreted(), before + 1);
  psx_write_word(kData, 0);  // a write elsewhere is no code write
  overlay_loader_note_code_write();
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode), 0);
  EXPECT_EQ(s_nchecked, 1) << "a code write lets the miss lapse";
}

TEST_F(ShardDispatch, ABadEntryCountsAsInterpreted) {
  code(kCode, {jr(ra), nop()});
  // The body reports its entry as one it cannot handle instead of doing any work. The dispatcher
  // must then return 0 so that the caller interprets the function, clear the flag and leave no
  // function marked as in progress.
  const std::string so = hand_shard("shard_table()->native_bad_entry(cpu, 0x80100000u, cpu->pc);", 8);
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1) << overlay_loader_last_msg();
  const uint64_t interp0 = interpreted();
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode), 0);
  EXPECT_EQ(native(), 0u);
  EXPECT_EQ(interpreted(), interp0 + 1);
  EXPECT_EQ(g_native_bad_entry, 0);
  EXPECT_EQ(s_bad_entry_count, 1u);
  EXPECT_EQ(overlay_loader_get_inprogress(), 0u);
}

TEST_F(ShardDispatch, ContinuationPassingEntersMidFunction) {
  code(kCode, {addiu(v0, zero, 1), addiu(v0, v0, 1), jr(ra), nop()});
  const std::string so = hand_shard("cpu->gpr[3] = cpu->pc; cpu->pc = cpu->gpr[31];", 16);
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1) << overlay_loader_last_msg();
  cpu.gpr[ra] = kStop;
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode + 4), 0) << "no mid-function entry without the mode";
  // The refused call has left a remembered miss for this pc, which would answer the next call too.
  // It has to go before the mode is switched on.
  overlay_loader_clear_lazy_miss();
  g_psx_cps_mode = 1;
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode + 4), 1);
  // The body copies the pc it was given into v1. It must be 80100004h with its segment bits, not
  // the physical form used for lookups and not the function's entry, since the shard picks its
  // resume point by it.
  EXPECT_EQ(cpu.gpr[v1], kCode + 4) << "the shard resumes at the raw pc";
  EXPECT_EQ(cpu.pc, kStop);
  std::vector<char> buf(4096);
  overlay_loader_dump_native_ring(buf.data(), buf.size());
  EXPECT_NE(std::string(buf.data()).find("\"addr\":\"0x80100004\""), std::string::npos) << buf.data();
}

TEST_F(ShardDispatch, ASelfWritingFunctionIsBlacklisted) {
  // The delay slot stores into the function's own last word.
  code(kCode, {lui(t0, 0x8010), addiu(v0, zero, 3), jr(ra), sw(zero, 0x10, t0), nop()});
  emit(20, "gcc", FERRULE_GCC);
  scan_cache_dir();
  EXPECT_EQ(run(), 3u);
  EXPECT_EQ(native(), 1u);
  const int32_t c = overlay_candidate_find(kCode & 0x1FFFFFFFu);
  ASSERT_GE(c, 0);
  EXPECT_EQ(s_cand[c].state, 2);
  EXPECT_STREQ(overlay_loader_last_msg(), "blacklist self-mod entry 0x00100000 (write 0x00100010)");
  EXPECT_EQ(run(), 3u);
  EXPECT_EQ(native(), 1u) << "interpreted from now on";
}

TEST_F(ShardDispatch, AfterARestoreEveryCandidateComputesItsCrc) {
  sum_code();
  const std::string so = emit(kSumLen, "gcc", FERRULE_GCC);
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  EXPECT_EQ(run(), 22u);
  const uint32_t crcs = s_rehashes;
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(s_rehashes, crcs) << "unchanged pages: the generation sum answers";
  // The restore may have replaced RAM without moving the page generations, so the remembered sums
  // mean nothing afterwards. Each candidate hashes once more, here exactly one, and then keeps its
  // native status.
  overlay_loader_resync_validation_after_restore();
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(s_rehashes, crcs + 1);
  EXPECT_EQ(native(), 3u);
}

TEST_F(ShardDispatch, BlocklistAndItsSwitch) {
  // The list holds 64 addresses. Adding returns the count so far, 65 * 1000h finds no room and
  // gives -1, and an address that is present under its physical form returns the unchanged count.
  for (int i = 1; i <= 64; ++i) ASSERT_EQ(overlay_loader_native_block_add(0x1000u * (uint32_t)i), i);
  EXPECT_EQ(overlay_loader_native_block_add(0x41000u), -1);
  EXPECT_EQ(overlay_loader_native_block_add(0x80001000u), 64) << "present (masked)";
  uint32_t three[3] = {};
  // The result is the full count even though only three addresses fit into the array.
  EXPECT_EQ(overlay_loader_native_block_list(three, 3), 64);
  EXPECT_EQ(three[2], 0x3000u);
  overlay_loader_native_block_clear();
  EXPECT_EQ(overlay_loader_native_block_list(nullptr, 0), 0);

  code(kCode, {jr(ra), nop()});
  const std::string so = hand_shard("cpu->gpr[2] = 1; cpu->pc = cpu->gpr[31];", 8);
  // The value mixes commas, an empty field and a tab, and names the same address in two forms.
  // 80100000h and 00100000h fold into one entry, which with 80100010h makes two.
  testsupport::set_switch("PSX_NATIVE_BLOCK", "0x80100000,,0x100000\t0x80100010");
  overlay_loader_init(root.c_str(), "SLUS_000.01", 0x12345678u);
  testsupport::set_switch("PSX_NATIVE_BLOCK", nullptr);
  EXPECT_STREQ(overlay_loader_last_msg(),
               "PSX_NATIVE_BLOCK seeded 2 native-block entries from '0x80100000,,0x100000\t0x80100010'");
  uint32_t list[4] = {};
  ASSERT_EQ(overlay_loader_native_block_list(list, 4), 2);
  EXPECT_EQ(list[0], 0x100000u);
  EXPECT_EQ(list[1], 0x100010u);
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  // The shard is loaded and matches RAM, so only the list stands in its way. A blocked call counts
  // as a hit and not as a native run.
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode), 0);
  EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
  EXPECT_EQ(native(), 0u);
}

TEST_F(ShardDispatch, TheRingKeepsTheLast16384Calls) {
  code(kCode, {jr(ra), nop()});
  const std::string so = hand_shard("cpu->gpr[2] = 1; cpu->pc = cpu->gpr[31];", 8);
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(overlay_loader_dispatch(&cpu, kCode), 1);
  // 4 MB divided by 16384 records leaves 256 bytes for each, so the dump is not cut short and the
  // number of records is that of the ring.
  std::vector<char> buf(4u << 20);
  const size_t n = overlay_loader_dump_native_ring(buf.data(), buf.size());
  const std::string dump(buf.data(), n);
  size_t records = 0;
  for (size_t at = dump.find("\"seq\""); at != std::string::npos; at = dump.find("\"seq\"", at + 1)) ++records;
  EXPECT_EQ(records, 16384u);
  EXPECT_NE(dump.find("\"recent\":[{\"addr\":\"0x00100000\",\"crc\""), std::string::npos) << "newest first";
  EXPECT_NE(dump.find("\"seq\":20000,"), std::string::npos);
  // The calls are numbered from 1: of 20000 the last 16384 remain, so 3617 is the oldest number
  // left and 3616 the newest one overwritten.
  EXPECT_EQ(dump.find("\"seq\":3616,"), std::string::npos);
  EXPECT_EQ(dump.substr(dump.size() - 2), "]}");
  // A small buffer still closes the array.
  char small[300];
  const size_t k = overlay_loader_dump_native_ring(small, sizeof small);
  EXPECT_LT(k, sizeof small);
  EXPECT_EQ(std::string(small, k).substr(k - 2), "]}");
}

TEST_F(ShardDispatch, PublishedShardsArePreparedCheckedAndCommittedOnce) {
  code(kCode, {jr(ra), nop()});
  const std::string so = hand_shard("cpu->gpr[2] = 1; cpu->pc = cpu->gpr[31];", 8);
  const std::string dir = so.substr(0, so.rfind('/'));
  // A link out of the root.
  const std::string outside = root + "/../" + fs::path(root).filename().string() + "-outside.so";
  fs::copy_file(so, outside, fs::copy_options::overwrite_existing);
  const std::string link = dir + "/00100000_0000000B.so";
  fs::create_symlink(outside, link);
  EXPECT_EQ(overlay_loader_prepare_published(link.c_str()), nullptr);
  fs::remove(outside);
  // Writable by the group.
  chmod(so.c_str(), 0664);
  EXPECT_EQ(overlay_loader_prepare_published(so.c_str()), nullptr);
  chmod(so.c_str(), 0644);
  OverlayPreparedShard *ps = overlay_loader_prepare_published(so.c_str());
  ASSERT_NE(ps, nullptr) << overlay_loader_last_msg();
  // Preparing registers nothing; the candidate exists only once the commit returns 1. A second
  // prepare of the same path still succeeds, and it is the commit that notices the library is
  // loaded and returns 0.
  EXPECT_EQ(overlay_loader_commit_published(ps), 1) << overlay_loader_last_msg();
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode), 1);
  ps = overlay_loader_prepare_published(so.c_str());
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(overlay_loader_commit_published(ps), 0) << "loaded before";
}

TEST_F(ShardDispatch, FingerprintFileTakesABareNameAndNeverOverwrites) {
  savestate_configure(root.c_str(), 0, 0, "test", 0);
  std::string text;
  auto slurp = [&](const std::string &path) {
    std::ifstream in(path);
    text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The result is the number of records written, so 0 is a success and leaves an empty array; -1
  // means that nothing was written. Files go into the diagnostics folder below the directory given
  // to savestate_configure.
  EXPECT_EQ(overlay_loader_write_fp_file("empty.json"), 0);
  slurp(root + "/diagnostics/empty.json");
  EXPECT_EQ(text, "[]\n");
  EXPECT_EQ(overlay_loader_write_fp_file("empty.json"), -1) << "an existing file is kept";
  for (const char *bad : {"../up.json", "sub/x.json", "", "..", "."}) EXPECT_EQ(overlay_loader_write_fp_file(bad), -1) << bad;
  EXPECT_FALSE(fs::exists(root + "/up.json"));

  // A native call from the interpreter leaves one record with both register sets.
  code(kCode, {jr(ra), nop()});
  const std::string so = hand_shard("cpu->gpr[2] = 0x1234; cpu->pc = cpu->gpr[31];", 8);
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  // The switch is set only around the one call, so the file holds a single record. The third value
  // of each set is v0: 0 before the call and 1234h after it.
  testsupport::set_switch("PSX_OVERLAY_FP_LOG", "1");
  cpu.gpr[ra] = kStop;
  EXPECT_EQ(overlay_loader_call_native(&cpu, kCode), 1);
  testsupport::set_switch("PSX_OVERLAY_FP_LOG", nullptr);
  EXPECT_EQ(overlay_loader_write_fp_file("one.json"), 1);
  slurp(root + "/diagnostics/one.json");
  EXPECT_EQ(text.rfind("[{\"seq\":1,", 0), 0u) << text;
  EXPECT_NE(text.find("\"addr\":\"0x00100000\""), std::string::npos);
  EXPECT_NE(text.find("\"native\":1,\"in_regs\":[\"0x00000000\",\"0x00000000\",\"0x00000000\""), std::string::npos);
  EXPECT_NE(text.find("\"out_regs\":[\"0x00000000\",\"0x00000000\",\"0x00001234\""), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "]}]\n");
}

TEST_F(ShardDispatch, ImageWarmingPreReadsBootShardsUnlessSwitchedOff) {
  // A boot-region shard: region 10000h, one function.
  code(0x80010000u, {jr(ra), nop()});
  const uint32_t s = 0x80010000u, l = 8;
  char stem[32];
  snprintf(stem, sizeof stem, "00010000_%08X", overlay_crc32_ranges(&s, &l, 1));
  const std::string so = shard(tier("gcc"), stem, {21, false, 0, true, true, {"func_80010000"}},
                               f_line(0x80010000u, overlay_crc32_ranges(&s, &l, 1)));
  testsupport::set_switch("PSX_OVERLAY_IMAGE_WARM", "no");
  overlay_loader_init(root.c_str(), "SLUS_000.01", 0x12345678u);
  testsupport::set_switch("PSX_OVERLAY_IMAGE_WARM", nullptr);
  const int ci = overlay_cache_find(so.c_str());
  ASSERT_GE(ci, 0);
  EXPECT_EQ(overlay_image_warm_state(ci), 0) << "no thread";
  EXPECT_EQ(g_overlay_image_warm_pending.load(), 0);

  // Switched on (the start time now): the thread holds the library until the load releases it.
  s_image_warm_enabled = 1;
  s_image_warm_not_before_ms = 0;
  // The counter of held libraries is compared with its earlier value, so the check does not depend
  // on what other tests left in it.
  const int32_t held0 = g_overlay_image_warm_loaded.load();
  ASSERT_EQ(overlay_image_warm_seed_boot_text(), 1);
  // Another thread does the work, so the test polls with an upper bound of 5000 rounds of at least
  // 1 ms and then asserts that nothing is pending.
  for (int i = 0; i < 5000 && g_overlay_image_warm_pending.load() > 0; ++i) usleep(1000);
  ASSERT_EQ(g_overlay_image_warm_pending.load(), 0);
  EXPECT_EQ(overlay_image_warm_state(ci), 2);
  EXPECT_EQ(g_overlay_image_warm_loaded.load(), held0 + 1);
  EXPECT_EQ(try_load_region(0x10000u), 1);
  EXPECT_EQ(overlay_image_warm_state(ci), 0) << "released after the load";

  // A queued entry is cancelled by a load before the thread reaches it.
  overlay_shards_reset();
  overlay_cache_configure(root.c_str(), "SLUS_000.01", 0x12345678u);
  scan_cache_dir();
  // A start time this far ahead keeps the entry queued for as long as the test needs. The load
  // then finds it in state 1 and cancels it; only afterwards is the thread let go, to show that it
  // passes over the entry.
  s_image_warm_not_before_ms = ~0ull >> 1;  // the thread waits
  ASSERT_EQ(overlay_image_warm_seed_boot_text(), 1);
  EXPECT_EQ(overlay_image_warm_state(ci), 1);
  EXPECT_EQ(try_load_region(0x10000u), 1);
  EXPECT_EQ(overlay_image_warm_state(ci), 3);
  s_image_warm_not_before_ms = 0;
  for (int i = 0; i < 5000 && g_overlay_image_warm_pending.load() > 0; ++i) usleep(1000);
  EXPECT_EQ(overlay_image_warm_state(ci), 3) << "the thread skips a cancelled entry";
}

TEST_F(ShardDispatch, DumpsNameCandidatesAndLazyEntriesAndAlwaysClose) {
  code(kCode, {jr(ra), nop()});
  const std::string so = hand_shard("cpu->pc = cpu->gpr[31];", 8);
  scan_cache_dir();
  std::vector<char> buf(8192);
  size_t n = overlay_loader_dump_lazy_at(kCode, buf.data(), buf.size());
  const std::string name = so.substr(so.rfind('/') + 1);
  char crc[16];
  const uint32_t s = kCode, l = 8;
  snprintf(crc, sizeof crc, "0x%08X", overlay_crc32_ranges(&s, &l, 1));
  EXPECT_EQ(std::string(buf.data(), n),
            "{\"recovered_region\":\"0x00100000\",\"entries\":[{\"li\":0,\"ci\":0,\"region\":\"0x00100000\",\"file\":\"" +
                name + "\",\"funcs\":1,\"indexed\":1,\"loaded\":0,\"crc\":\"" + crc + "\",\"live\":\"" + crc +
                "\",\"match\":1,\"contains\":1}]}");
  // Code on the page below: the region reaches down over it.
  dirty_ram_mark_executable_range((kCode & PSX_RAM_MASK) - 0x1000u, 4);
  n = overlay_loader_dump_lazy_at(kCode, buf.data(), buf.size());
  EXPECT_EQ(std::string(buf.data(), n).rfind("{\"recovered_region\":\"0x000FF000\",", 0), 0u) << buf.data();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  // The poke goes past the bus, so the candidate keeps state 0 from its load. The dump hashes RAM
  // itself and reports match 0 beside it: state is what the loader last decided, match is what RAM
  // holds now.
  poke(kCode + 4, addiu(v0, zero, 1));  // RAM no longer holds the shard's code
  n = overlay_loader_dump_candidates_at(kCode, buf.data(), buf.size());
  const std::string at(buf.data(), n);
  const std::string head = std::string("[{\"index\":0,\"addr\":\"0x00100000\",\"state\":0,\"nranges\":1,\"crc\":\"") + crc;
  EXPECT_EQ(at.compare(0, head.size(), head), 0) << at;
  EXPECT_NE(at.find("\"match\":0,"), std::string::npos) << at;
  EXPECT_EQ(overlay_loader_dump_candidates_at(kCode + 4, buf.data(), buf.size()), 2u);
  n = overlay_loader_dump_candidates(buf.data(), buf.size());
  EXPECT_EQ(std::string(buf.data(), n).rfind("[{\"addr\":\"0x00100000\",", 0), 0u);
  // Below the margin no item goes in, and the array still closes.
  char small[100];
  EXPECT_EQ(std::string(small, overlay_loader_dump_candidates(small, sizeof small)), "[]");
  // With 8 bytes the text is cut to 7 characters and a terminator, and the last two are still the
  // closing brackets, at positions 5 and 6.
  EXPECT_EQ(overlay_loader_dump_lazy_at(kCode, small, 8), 7u);
  EXPECT_STREQ(small + 5, "]}");
}

TEST_F(ShardDispatch, ProbeAndCachedCrcAndInterruptSwitches) {
  code(kCode, {addiu(v0, zero, 1), addiu(v0, v0, 1), jr(ra), nop()});
  const std::string so = hand_shard("cpu->pc = cpu->gpr[31];", 16);
  scan_cache_dir();
  const uint32_t s = kCode, l = 16, crc = overlay_crc32_ranges(&s, &l, 1);
  // The answer needs both a cached shard with this region and CRC and RAM that still hashes to it,
  // so a changed word makes it 0 although the file has not changed.
  EXPECT_EQ(overlay_loader_has_cached_crc(0x100000u, crc), 1);
  EXPECT_EQ(overlay_loader_has_cached_crc(0x100000u, crc ^ 1u), 0);
  poke(kCode + 4, addiu(v0, v0, 2));
  EXPECT_EQ(overlay_loader_has_cached_crc(0x100000u, crc), 0) << "RAM no longer matches";
  poke(kCode + 4, addiu(v0, v0, 1));
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);

  // The probe sees only the continuation path: an exact entry leaves it untouched.
  g_psx_cps_mode = 1;
  cpu.gpr[ra] = kStop;
  overlay_loader_cps_probe_set(kCode);
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode), 1);
  uint64_t count = 9;
  int32_t outcome = 9, ci = 9;
  // ci = -2 and outcome = -1 are the values of a probe that has not been hit; the 9s only show
  // that they were written. After the entry at +8 the probe reports one hit, candidate 0 and the
  // pc in physical form.
  overlay_loader_cps_probe_get(nullptr, &count, nullptr, &ci, nullptr, nullptr, &outcome, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ci, -2);
  EXPECT_EQ(outcome, -1);
  overlay_loader_cps_probe_set(kCode + 8);
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode + 8), 1);
  uint32_t pc = 0;
  int32_t found = 0, nrange = 0, inrange = 0;
  overlay_loader_cps_probe_get(&pc, &count, &found, &ci, &nrange, nullptr, &outcome, &inrange);
  EXPECT_EQ(pc, 0x100008u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(ci, 0);
  EXPECT_EQ(nrange, 1);
  EXPECT_EQ(outcome, 2);
  EXPECT_EQ(inrange, 1);

  // Start-up's interrupt switches reach the gate.
  testsupport::set_switch("PSX_OVERLAY_IRQ_RATELIMIT", "0");
  testsupport::set_switch("PSX_OVERLAY_IRQ_POST_PUMP", "1");
  overlay_loader_init(root.c_str(), "SLUS_000.01", 0x12345678u);
  testsupport::set_switch("PSX_OVERLAY_IRQ_RATELIMIT", nullptr);
  testsupport::set_switch("PSX_OVERLAY_IRQ_POST_PUMP", nullptr);
  int flag = 0;
  uint32_t limit = 0;
  overlay_loader_get_irq_suppress(&flag, &limit, nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(limit, 1u) << "0 is taken as 1";
  EXPECT_EQ(s_irq_post_dispatch_pump, 1);
  EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
}

}  // namespace

// ---- shadow comparison of native functions against the interpreter --------------------------------

namespace {

class ShadowDiff : public ShardDispatch {
 protected:
  // The comparison mode and its address are globals of the loader, so they are switched off before
  // the base class takes the machine down; otherwise later tests would run compared.
  void TearDown() override {
    overlay_loader_set_diff_mode(0);
    overlay_loader_set_diff_addr(0);
    ShardDispatch::TearDown();
  }
  static std::string dump() {
    std::string s(1 << 16, '\0');
    s.resize((size_t)overlay_loader_dump_shadow(s.data(), (int)s.size()));
    return s;
  }
  static uint64_t calls() {
    uint64_t n = 0;
    overlay_loader_get_shadow_summary(&n, nullptr, nullptr);
    return n;
  }
  // addiu v0, a0, 1; jr ra; nop - and a shard for it that adds 2.
  std::string off_by_one() {
    code(kCode, {addiu(v0, a0, 1), jr(ra), nop()});
    return hand_shard("cpu->gpr[2] = cpu->gpr[4] + 2; cpu->pc = cpu->gpr[31];", 12);
  }
  int dispatch_41() {
    // The guest code gives 42 for this input and the wrong shard 43, so v0 tells which of the two
    // results the guest went on with.
    cpu = guestrun::bus_cpu();
    cpu.gpr[a0] = 41;
    cpu.gpr[ra] = kStop;
    return overlay_loader_dispatch(&cpu, kCode);
  }
};

TEST_F(ShadowDiff, AWrongShardIsCaughtAndInterpretedFromThenOn) {
  const std::string so = off_by_one();
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  ASSERT_EQ(overlay_loader_set_diff_mode(1), 1);
  ASSERT_EQ(dispatch_41(), 1);
  EXPECT_EQ(cpu.gpr[v0], 42u) << "the guest goes on with the interpreted result";
  EXPECT_EQ(cpu.pc, kStop);
  const std::string j = dump();
  // The replay's 2Bh (43) stands against the interpreter's 2Ah (42) in register 2, which is v0.
  // The dispatcher still returns 1, because the function has been executed, only not with the
  // native result.
  EXPECT_NE(j.find("\"diff_mode\":1,\"shadow_calls\":1,\"divergences\":1,"), std::string::npos) << j;
  EXPECT_NE(j.find("\"addr\":\"0x00100000\",\"kind\":2,\"index\":2,\"reg\":2,\"reg_native\":\"0x0000002B\","
                   "\"reg_interp\":\"0x0000002A\""),
            std::string::npos)
      << j;
  uint32_t detail = 0;
  overlay_loader_get_shadow_summary(nullptr, nullptr, &detail);
  EXPECT_EQ(detail, 0x00100000u);
  std::string d(4096, '\0');
  d.resize((size_t)overlay_loader_dump_shadow_detail(d.data(), (int)d.size()));
  EXPECT_NE(d.find("{\"r\":2,\"name\":\"v0\",\"native\":\"0x0000002B\",\"interp\":\"0x0000002A\"}"), std::string::npos)
      << d;
  // Withdrawn: with the comparison off it is interpreted, never native again.
  overlay_loader_set_diff_mode(0);
  EXPECT_EQ(dispatch_41(), 0);
  EXPECT_EQ(native(), 0u);
  EXPECT_EQ(calls(), 1u);
}

TEST_F(ShadowDiff, AMatchingShardEndsItsComparisonsAfter32Passes) {
  sum_code();
  emit(kSumLen, "gcc", FERRULE_GCC);
  scan_cache_dir();
  overlay_loader_set_diff_mode(1);
  // The first 32 calls are compared and agree, which costs an interpreted run and a replay each.
  // After that the function is trusted to run alone, so the 33rd call is the only one in the
  // native count.
  for (int i = 0; i < 33; ++i)
    ASSERT_EQ(run(), 22u) << i;
  EXPECT_EQ(calls(), 32u) << dump();
  EXPECT_NE(dump().find("\"divergences\":0,"), std::string::npos) << dump();
  EXPECT_EQ(native(), 1u) << "the 33rd call ran natively";
}

TEST_F(ShadowDiff, ADiffAddressLimitsTheComparison) {
  const std::string so = off_by_one();
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  overlay_loader_set_diff_mode(1);
  // An address outside the function leaves it uncompared, and the wrong result 43 reaches the
  // guest. 80100004h is not the entry but lies in the function's 12 bytes, which is enough to
  // select it.
  overlay_loader_set_diff_addr(0x80200000u); // unrelated
  EXPECT_EQ(dispatch_41(), 1);
  EXPECT_EQ(cpu.gpr[v0], 43u) << "ran natively, uncompared";
  EXPECT_EQ(calls(), 0u);
  overlay_loader_set_diff_addr(0x80100004u); // inside the function's range
  EXPECT_EQ(dispatch_41(), 1);
  EXPECT_EQ(calls(), 1u);
  EXPECT_EQ(cpu.gpr[v0], 42u);
}

TEST_F(ShadowDiff, ARecordingThatCannotBeginIsInterpretedAndLeavesTheBusUnrecorded) {
  const std::string so = off_by_one();
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  overlay_loader_set_diff_mode(1);
  // The i-cache shadow is taken already: the comparison records nothing and aborts nothing of it.
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  EXPECT_EQ(dispatch_41(), 1);
  EXPECT_EQ(cpu.gpr[v0], 42u);
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(psx_icache_shadow_replay_begin(), 1) << "the owner's i-cache shadow is left alone";
  psx_icache_shadow_abort();
  // The lockstep trace is taken: the i-cache shadow that began is aborted.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  // The trace stays owned while the mode is put to 0, so the check after the call can see whether
  // the comparison changed the mode. This time its own i-cache shadow had begun and must be
  // undone, so a replay has nothing to start from.
  g_ls_mode = 0; // owned but idle
  EXPECT_EQ(dispatch_41(), 1);
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "the comparison's i-cache shadow was aborted";
  ls_shadow_abort();
  EXPECT_EQ(calls(), 2u);
  EXPECT_NE(dump().find("\"divergences\":0,\"skipped_device\":2,"), std::string::npos) << dump();
}

// A call made from an interrupt handler (the ROM vector, run through the active backend while the
// machine is inside the exception) is interpreted at the diff gate, uncompared, and counted.
TEST_F(ShadowDiff, ACallInsideAnExceptionHandlerIsInterpretedUncompared) {
  const std::string so = off_by_one();
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  overlay_loader_set_diff_mode(1);
  static int handled, in_handler;
  static uint32_t v0_seen;
  // -1 marks a handler that did not run, so the assertion on in_handler fails if the interrupt was
  // not delivered and the other checks would prove nothing.
  handled = in_handler = -1;
  PsxBiosBackend handler{};
  // The handler uses a context of its own, as the interrupted one belongs to the delivery in
  // progress. A native run would leave 43 in v0; the dispatcher's 0 means that it ran nothing.
  handler.dispatch = [](CPUState *, uint32_t) {
    in_handler = (int)psx_get_in_exception();
    CPUState c = guestrun::bus_cpu();
    c.gpr[a0] = 41;
    c.gpr[ra] = kStop;
    handled = overlay_loader_dispatch(&c, kCode);
    v0_seen = c.gpr[v0];
  };
  const PsxBiosBackend *saved = psx_bios_active;
  psx_bios_active = &handler;
  psx_interrupt_delivery_reset(); // no cool-down or latch left by an earlier delivery
  cpu.cop0[PSX_COP0_SR] = 0x00400401u; // ROM vectors, VBlank line unmasked, interrupts on
  i_mask = 1u;
  i_stat = 1u;
  psx_check_interrupts(&cpu);
  psx_bios_active = saved;
  // The interrupt is taken back before the second call, which must be compared as an ordinary
  // call; the gated count therefore stays at 1.
  i_stat = i_mask = 0;
  ASSERT_EQ(in_handler, 1) << "the handler ran inside the exception";
  EXPECT_EQ(handled, 0) << "left to the interpreter";
  EXPECT_NE(v0_seen, 43u) << "not run natively";
  EXPECT_EQ(calls(), 0u);
  EXPECT_NE(dump().find("\"interior_gated\":1,"), std::string::npos) << dump();
  EXPECT_EQ(native(), 0u);
  // The same call outside a handler is compared.
  EXPECT_EQ(dispatch_41(), 1);
  EXPECT_EQ(calls(), 1u);
  EXPECT_NE(dump().find("\"interior_gated\":1,"), std::string::npos) << dump();
}

// A guest thread switch requested while the native replay runs: the machine core asks the
// comparison first (as ChangeThread and the handler's thread change do), which takes the request,
// so the switch is abandoned and the native code runs on.
int request_thread_switch() { return psx_services.overlay_loader_shadow_native_thread_switch_bail(); }
std::string thread_switch_call() {
  char b[96];
  // The shard calls back into this test program through the function's address, written into its
  // source as a number. That works because the shard runs in the same process and is built anew in
  // each run, after the address is known.
  snprintf(b, sizeof b, "((int (*)(void))(uintptr_t)0x%llxull)();",
           (unsigned long long)(uintptr_t)&request_thread_switch);
  return b;
}

class ShadowDiffThreadSwitch : public ShadowDiff {
 protected:
  void SetUp() override {
    ShadowDiff::SetUp();
    psx_services.overlay_loader_shadow_native_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail;
  }
  // The candidate is blacklisted with its message and runs interpreted from then on.
  void expect_blacklisted(int32_t valid_before) {
    const int32_t n = overlay_candidate_find(kCode & 0x1FFFFFFFu);
    ASSERT_GE(n, 0);
    EXPECT_EQ(s_cand[n].state, 2);
    EXPECT_EQ(s_valid_count, valid_before - 1);
    EXPECT_STREQ(overlay_loader_last_msg(), "blacklist shadow scheduler divergence 0x00100000");
    EXPECT_EQ(g_psx_call_bail, 0) << "the bail ends with the replay";
  }
};

TEST_F(ShadowDiffThreadSwitch, AnAlikeReplayIsRecordedAsKind18AndBlacklisted) {
  EXPECT_EQ(request_thread_switch(), 0) << "outside a native replay the switch goes ahead";
  EXPECT_EQ(g_psx_call_bail, 0);
  sum_code();
  // The request is put at the start of the generated function, which then does its normal work.
  // The results agree, so the thread switch alone makes the divergence: kind 18, with -1 for index
  // and register because no value differs.
  const std::string so = emit(kSumLen, "gcc", FERRULE_GCC, 0, thread_switch_call());
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  const int32_t valid = s_valid_count;
  overlay_loader_set_diff_mode(1);
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(calls(), 1u);
  const std::string j = dump();
  EXPECT_NE(j.find("\"divergences\":1,"), std::string::npos) << j;
  EXPECT_NE(j.find("\"addr\":\"0x00100000\",\"kind\":18,\"index\":-1,\"reg\":-1,"), std::string::npos) << j;
  expect_blacklisted(valid);
  EXPECT_EQ(run(), 22u);
  EXPECT_EQ(native(), 0u);
  EXPECT_EQ(calls(), 1u) << "never compared again";
}

TEST_F(ShadowDiffThreadSwitch, AReplayThatAlsoDiffersKeepsTheDifferencesKindAndIsBlacklisted) {
  code(kCode, {addiu(v0, a0, 1), jr(ra), nop()});
  const std::string so =
      hand_shard(thread_switch_call() + " cpu->gpr[2] = cpu->gpr[4] + 2; cpu->pc = cpu->gpr[31];", 12);
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  const int32_t valid = s_valid_count;
  overlay_loader_set_diff_mode(1);
  // Both causes apply here: the switch request and a v0 of 43 against 42. The record keeps the
  // more telling kind 2 with its register, while the candidate is still blacklisted with the
  // scheduler's message.
  ASSERT_EQ(dispatch_41(), 1);
  EXPECT_EQ(cpu.gpr[v0], 42u);
  const std::string j = dump();
  EXPECT_NE(j.find("\"addr\":\"0x00100000\",\"kind\":2,\"index\":2,\"reg\":2,"), std::string::npos) << j;
  expect_blacklisted(valid);
}

TEST_F(ShadowDiff, AfterSixteenRecordsOfOneEntryItsDivergencesAreOnlyCounted) {
  const std::string so = off_by_one();
  scan_cache_dir();
  ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1);
  const int32_t n = overlay_candidate_find(kCode & 0x1FFFFFFFu);
  ASSERT_GE(n, 0);
  for (int i = 0; i < 20; ++i) {
    cpu = guestrun::bus_cpu();
    cpu.gpr[a0] = 41;
    cpu.gpr[ra] = kStop;
    // The comparison is called directly because the dispatcher would stop offering the function
    // after its first divergence. All 20 runs are counted, while records end at 16 for one entry,
    // so numbers 1 to 16 appear and 17 does not.
    run_shadow_diff(&cpu, &s_cand[n], kCode);
    EXPECT_EQ(cpu.gpr[v0], 42u) << i;
  }
  const std::string j = dump();
  EXPECT_NE(j.find("\"shadow_calls\":20,\"divergences\":20,"), std::string::npos) << j;
  size_t records = 0;
  for (size_t at = j.find("\"addr\":\"0x00100000\""); at != std::string::npos;
       at = j.find("\"addr\":\"0x00100000\"", at + 1))
    ++records;
  EXPECT_EQ(records, 16u) << j;
  EXPECT_NE(j.find("{\"seq\":16,"), std::string::npos) << j;
  EXPECT_EQ(j.find("{\"seq\":17,"), std::string::npos) << j;
}

}  // namespace
