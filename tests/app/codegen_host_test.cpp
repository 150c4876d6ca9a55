// The setup program's code-generation host, over temporary projects: forwarding to a built product,
// discovery and its trust rule, the generator's progress lines, the BIOS rules of the generate job
// (with a stand-in generator), the setup block, the rebuild helper run for real, and the relaunch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/codegen_toolchain.h"
#include "app/ferrule_codegen_host.h"
#include "cdrom/crc32.h"
#include "launcher/launcher_model.h"
#include "platform/platform.h"
#include "tests/app/codegen_test_util.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace codegen_host;

namespace {

using namespace codegentest;

std::vector<std::string> split_nul(const std::string &s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// A stand-in program that records its folder and arguments, NUL-separated, into $ARGV_OUT.
const char *const kRecorder = "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\" >> \"$ARGV_OUT\"\n";

// The stand-in generator: records its arguments (one JSON list a line) in $CLI_LOG, prints the
// lines of $STANDIN_LINES, writes the sources when $STANDIN_SOURCES is set, exits $STANDIN_EXIT
// (a subcommand may have its own: $STANDIN_EXIT_<subcommand with - as _>).
const char *const kStandinCli = R"(#!/usr/bin/env python3
import json, os, sys
log = os.environ.get("CLI_LOG")
if log:
    with open(log, "a") as f:
        f.write(json.dumps({"argv": sys.argv[1:], "cwd": os.getcwd(),
                            "marker": os.path.exists(os.environ.get("STANDIN_MARKER", "/nonexistent"))}) + "\n")
lines = os.environ.get("STANDIN_LINES")
if lines:
    sys.stdout.write(open(lines).read())
if os.environ.get("STANDIN_SOURCES"):
    gen = os.path.join(os.getcwd(), "generated")
    os.makedirs(gen, exist_ok=True)
    for n in ("G_dispatch.c", "G_game.c", "B_dispatch.c", "B_backend.c"):
        open(os.path.join(gen, n), "w").write("/* */\n")
sub = sys.argv[1].replace("-", "_") if len(sys.argv) > 1 else ""
sys.exit(int(os.environ.get("STANDIN_EXIT_" + sub, os.environ.get("STANDIN_EXIT", "0"))))
)";

// A project: game.toml, the generator, and optionally its sources and a built product.
struct Project {
  testsupport::TempDir tmp;
  std::string root;
  explicit Project(const std::string &sub = "proj", bool sources = true, bool product = true) {
    root = tmp.path() + "/" + sub;
    fs::create_directories(root);
    chmod(root.c_str(), 0755);
    put(root + "/game.toml", "[game]\nname = \"T\"\n[recompiler]\nseeds = \"s.txt\"\nout_dir = \"generated\"\n");
    put(root + "/ferrule/ferrule_cli.py", kStandinCli, 0755);
    put(root + "/.gitignore", "");
    if (sources)
      for (const char *n : {"G_dispatch.c", "G_game.c", "B_dispatch.c", "B_backend.c"}) put(root + "/generated/" + n, "");
    if (product) put(root + "/build-release/ferrule", kRecorder, 0755);
  }
  std::string file(const std::string &rel) const { return root + "/" + rel; }
};

// Runs fn in a child process (its own environment and folder); returns its exit status.
int in_child(const std::function<int()> &fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    reset_state();
    _exit(fn());
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// ---- forwarding --------------------------------------------------------------------------------

struct ForwardCase {
  const char *name;
  std::vector<std::pair<const char *, const char *>> env;
  std::function<void(Project &)> prepare;
  std::vector<std::string> args;
  bool forwards;
  std::vector<std::string> expect_args;  // after the product path, when it forwards
};

TEST(CodegenForward, EdgeCases) {
  const std::string long_arg(5000, 'x');
  const std::vector<ForwardCase> cases = {
      {"plain", {}, nullptr, {}, true, {"--launcher"}},
      {"arguments arrive intact",
       {},
       nullptr,
       {"--disc", "a \"quoted\" name.cue", "$(touch pwned)", "it's", long_arg},
       true,
       {"--disc", "a \"quoted\" name.cue", "$(touch pwned)", "it's", long_arg, "--launcher"}},
      {"--launcher once", {}, nullptr, {"--launcher", "--x"}, true, {"--launcher", "--x"}},
      {"no-forward 1", {{"FERRULE_NO_FORWARD", "1"}}, nullptr, {}, false, {}},
      {"no-forward word", {{"FERRULE_NO_FORWARD", "yes"}}, nullptr, {}, false, {}},
      {"no-forward 0", {{"FERRULE_NO_FORWARD", "0"}}, nullptr, {}, true, {"--launcher"}},
      {"force 1", {{"ORRERY_FORCE_SETUP", "1"}}, nullptr, {}, false, {}},
      {"force 0", {{"ORRERY_FORCE_SETUP", "0"}}, nullptr, {}, true, {"--launcher"}},
      {"force empty", {{"ORRERY_FORCE_SETUP", ""}}, nullptr, {}, true, {"--launcher"}},
      {"sources missing", {}, [](Project &p) { fs::remove(p.file("generated/G_game.c")); }, {}, false, {}},
      {"BIOS sources missing", {}, [](Project &p) { fs::remove(p.file("generated/B_backend.c")); }, {}, false, {}},
      {"build dir named but absent", {{"ORRERY_BUILD_DIR", "/nonexistent/build"}}, nullptr, {}, false, {}},
      {"blank exe-name file", {}, [](Project &p) { put(p.file("build-release/ferrule_exe_name-ferrule.txt"), "  \n"); },
       {}, true, {"--launcher"}},
      {"exe-name file moves the product",
       {},
       [](Project &p) {
         put(p.file("build-release/ferrule_exe_name-ferrule.txt"), "app/ferrule\n");
         fs::rename(p.file("build-release/ferrule"), p.file("build-release/app_ferrule"));
         fs::create_directories(p.file("build-release/app"));
         fs::rename(p.file("build-release/app_ferrule"), p.file("build-release/app/ferrule"));
       },
       {}, true, {"--launcher"}},
      {"the product is this program",
       {},
       [](Project &p) {
         char self[4096];
         ASSERT_GT(plat_exe_path(self, sizeof self), 0u);
         fs::remove(p.file("build-release/ferrule"));
         fs::create_symlink(self, p.file("build-release/ferrule"));
       },
       {}, false, {}},
      {"root writable by others refused", {}, [](Project &p) { chmod(p.root.c_str(), 0777); }, {}, false, {}},
      {"generator writable by the group refused", {}, [](Project &p) { chmod(p.file("ferrule/ferrule_cli.py").c_str(), 0775); },
       {}, false, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    if (c.prepare) c.prepare(p);
    const std::string out = p.tmp.path() + "/argv.out";
    const int st = in_child([&] {
      setenv("ARGV_OUT", out.c_str(), 1);
      for (auto &[k, v] : c.env) setenv(k, v, 1);
      if (chdir(p.root.c_str()) != 0) return 99;
      std::vector<std::string> store{"setup"};
      store.insert(store.end(), c.args.begin(), c.args.end());
      std::vector<char *> argv;
      for (auto &s : store) argv.push_back(s.data());
      argv.push_back(nullptr);
      ferrule_codegen_host_forward_if_built(&kCfg, static_cast<int>(store.size()), argv.data());
      return 42;  // did not forward
    });
    if (!c.forwards) {
      EXPECT_EQ(st, 42);
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    EXPECT_EQ(st, 0);
    const auto got = split_nul(slurp(out));
    ASSERT_EQ(got.size(), c.expect_args.size() + 1);
    EXPECT_EQ(got[0], p.root);  // run in the project root
    for (size_t i = 0; i < c.expect_args.size(); ++i) EXPECT_EQ(got[i + 1], c.expect_args[i]) << i;
    EXPECT_FALSE(fs::exists(p.file("pwned")));
  }
}

TEST(CodegenForward, ReleasesLayoutFindsSrcCurrent) {
  Project p("src/current");
  fs::create_directories(p.tmp.path() + "/releases/v2");
  const std::string out = p.tmp.path() + "/argv.out";
  const int st = in_child([&] {
    setenv("ARGV_OUT", out.c_str(), 1);
    if (chdir((p.tmp.path() + "/releases/v2").c_str()) != 0) return 99;
    char arg0[] = "setup";
    char *argv[] = {arg0, nullptr};
    ferrule_codegen_host_forward_if_built(&kCfg, 1, argv);
    return 42;
  });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(split_nul(slurp(out)).at(0), p.root);
}

// ---- progress lines and the failure note ----------------------------------------------------

struct Seen {
  std::vector<std::pair<float, std::string>> calls;
  static void cb(void *ctx, float f, const char *t) { static_cast<Seen *>(ctx)->calls.push_back({f, t ? t : "<null>"}); }
};

TEST(CodegenProgress, LinesReachTheWizard) {
  struct Case {
    const char *line;
    std::vector<std::pair<float, std::string>> want;
  };
  const std::vector<Case> cases = {
      {R"({"event":"phase","phase":"bios","pct":0.5,"message":""})", {{0.5f, "bios"}}},
      {R"({"event":"phase","phase":"bios","pct":0.25,"message":"Translating"})", {{0.25f, "Translating"}}},
      {R"({"event":"phase","phase":"x","pct":"soon","message":"m"})", {{-1.0f, "m"}}},
      {R"({"event":"phase","pct": 0.75})", {{0.75f, "<null>"}}},
      {R"({"event":"log","message":"a \"quoted\" word"})", {{-1.0f, "a \"quoted\" word"}}},
      {R"({"event":"error","message":"bad"})", {{-1.0f, "bad"}}},
      {R"({"event":"log","message":""})", {}},
      {R"({"event" : "phase","pct":0.5,"message":"spaced"})", {}},
      {R"({"event":"other","message":"m"})", {}},
      {"plain text", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    Seen seen;
    handle_progress_line(c.line, Seen::cb, &seen);
    ASSERT_EQ(seen.calls.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_FLOAT_EQ(seen.calls[i].first, c.want[i].first);
      EXPECT_EQ(seen.calls[i].second, c.want[i].second);
    }
  }
}

TEST(CodegenProgress, ResultLineTakesTheToolchainBin) {
  testsupport::TempDir t;
  fs::create_directories(t.path() + "/tc/bin");
  reset_state();
  handle_progress_line(std::string(R"({"event":"result","toolchain_bin":")") + t.path() + "/tc/bin\"}", nullptr, nullptr);
  EXPECT_EQ(cli_toolchain_bin(), t.path() + "/tc/bin");
  EXPECT_EQ(toolchain_env("FERRULE_TOOLCHAIN_DIR"), t.path() + "/tc");  // for the children, not this process
  EXPECT_EQ(getenv("FERRULE_TOOLCHAIN_DIR"), nullptr);
  handle_progress_line(R"({"event":"result","toolchain_bin":"/nonexistent/bin"})", nullptr, nullptr);
  EXPECT_EQ(cli_toolchain_bin(), t.path() + "/tc/bin");
}

TEST(CodegenProgress, FailureNote) {
  struct Case {
    std::vector<std::string> lines;
    const char *last, *last_error;
  };
  const std::vector<Case> cases = {
      {{"Traceback (most recent call last):", R"({"event":"error","message":"No disc"})"}, "No disc", "No disc"},
      {{"working", "still working"}, "still working", ""},
      {{"compile FAILED here", "done"}, "done", "compile FAILED here"},
      {{R"({"event":"log","message":"Build failed"})"}, "Build failed", "Build failed"},
      {{R"({"event":"log","message":"ok"})", R"({"event":"phase","pct":1})"}, "ok", ""},
      {{std::string(600, 'e') + "rror"}, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    TailNote note;
    for (const auto &l : c.lines) cli_tail_note(note, l);
    if (!c.last) {
      EXPECT_EQ(note.last.size(), 479u);  // cut; the word was past the cut but the line had it
      EXPECT_EQ(note.last_error, note.last);
      continue;
    }
    EXPECT_EQ(note.last, c.last);
    EXPECT_EQ(note.last_error, c.last_error);
  }
}

TEST(CodegenProgress, LinesSplitAcrossBlocksAndALastLineWithoutLineFeed) {
  LineReader r;
  std::vector<std::string> lines;
  auto on = [&](const std::string &l) { lines.push_back(l); };
  const std::string stream = "one\r\ntw";
  r.feed(stream.data(), stream.size(), on);
  r.feed("o\nthree", 7, on);
  r.finish(on);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

// ---- the generate job ---------------------------------------------------------------------------

// A 512 KiB image of ours whose last four bytes make its CRC-32 the one the search accepts.
std::vector<uint8_t> forced_crc_image() {
  std::vector<uint8_t> d(524288);
  for (size_t i = 0; i < d.size() - 4; ++i) d[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    table[i] = c;
  }
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < d.size() - 4; ++i) reg = (reg >> 8) ^ table[(reg ^ d[i]) & 0xFF];
  // Run the register back from the wanted end value over four bytes.
  uint32_t want = ~0x37157331u, back = want;
  for (int k = 0; k < 4; ++k) {
    int idx = 0;
    while ((table[idx] >> 24) != (back >> 24)) ++idx;
    back = ((back ^ table[idx]) << 8) | static_cast<uint32_t>(idx);
  }
  const uint32_t bytes = back ^ reg;
  for (int k = 0; k < 4; ++k) d[d.size() - 4 + k] = static_cast<uint8_t>(bytes >> (8 * k));
  return d;
}

struct GenerateRun {
  int ok = 0;
  std::string msg;
  Seen seen;
  std::vector<std::string> lines_of_log;
};

class CodegenGenerate : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::create_directories(cwd_.path() + "/here");
    fs::current_path(cwd_.path() + "/here");
    for (const char *v : {"ORRERY_FORCE_SETUP", "ORRERY_BUILD_DIR", "ORRERY_PROJECT_ROOT", "CORBEL_PYTHON", "PYTHON",
                          "STANDIN_LINES", "STANDIN_EXIT", "STANDIN_SOURCES"})
      unsetenv(v);
    setenv("CLI_LOG", (p_.tmp.path() + "/cli.log").c_str(), 1);
    setenv("ORRERY_PROJECT_ROOT", p_.root.c_str(), 1);
    reset_state();
    ferrule_codegen_host_apply(&info_, &kCfg);
  }
  void TearDown() override {
    fs::current_path(old_);
    unsetenv("ORRERY_PROJECT_ROOT");
    unsetenv("CLI_LOG");
  }
  GenerateRun generate(const std::string &out_lines, int exit_code, bool sources = true) {
    put(p_.tmp.path() + "/lines.txt", out_lines);
    setenv("STANDIN_LINES", (p_.tmp.path() + "/lines.txt").c_str(), 1);
    setenv("STANDIN_EXIT", std::to_string(exit_code).c_str(), 1);
    if (sources) setenv("STANDIN_SOURCES", "1", 1);
    else unsetenv("STANDIN_SOURCES");
    fs::remove(p_.tmp.path() + "/cli.log");
    GenerateRun r;
    char out[512] = "", msg[256] = "";
    r.ok = host_prepare_generate(disc_.c_str(), out, sizeof out, msg, sizeof msg, Seen::cb, &r.seen);
    r.msg = msg;
    std::ifstream f(p_.tmp.path() + "/cli.log");
    for (std::string l; std::getline(f, l);) r.lines_of_log.push_back(l);
    return r;
  }
  Project p_{"proj", false};
  testsupport::TempDir cwd_;
  std::string disc_ = "/discs/game.cue";
  LatticeLauncherCGameInfo info_{};
  fs::path old_;
};

TEST_F(CodegenGenerate, PhasesReachTheWizardAndSuccessNeedsTheSources) {
  ASSERT_EQ(info_.generate, &host_prepare_generate);
  const std::string lines = R"({"event":"phase","phase":"bios","pct":0.3,"message":"BIOS"})" "\n"
                            R"({"event":"result","message":"done"})";
  GenerateRun r = generate(lines, 0);
  ASSERT_EQ(r.ok, 1) << r.msg;
  ASSERT_GE(r.seen.calls.size(), 3u);
  EXPECT_FLOAT_EQ(r.seen.calls.front().first, 0.02f);
  EXPECT_FLOAT_EQ(r.seen.calls[r.seen.calls.size() - 2].first, 0.3f);
  EXPECT_EQ(r.seen.calls.back().second, "Generate complete");
  ASSERT_EQ(r.lines_of_log.size(), 1u);
  EXPECT_NE(r.lines_of_log[0].find("\"generate\", \"--project-root\", \"" + p_.root + "\""), std::string::npos);
  EXPECT_NE(r.lines_of_log[0].find("\"--disc\", \"/discs/game.cue\", \"--json-progress\"]"), std::string::npos);

  fs::remove_all(p_.file("generated"));
  r = generate("", 0, false);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.msg.rfind("ferrule generate reported success but the generated sources are missing in " +
                            p_.root + "/generated",
                        0),
            0u)
      << r.msg;
}

TEST_F(CodegenGenerate, FailureMessages) {
  struct Case {
    std::string lines;
    int exit_code;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"({"event":"error","message":"whatever"})", 3, "Disc verification failed (wrong dump)."},
      {"Traceback (most recent call last):\n" R"({"event":"error","message":"No SYSTEM.CNF"})", 1,
       "ferrule generate failed (exit 1): No SYSTEM.CNF"},
      {"plain\nlast words", 2, "ferrule generate failed (exit 2): last words"},
      {"", 5, "ferrule generate failed (exit 5)."},
  };
  for (const auto &c : cases) {
    GenerateRun r = generate(c.lines, c.exit_code);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.msg, c.want);
  }
}

TEST_F(CodegenGenerate, StaleBiosCfgMeansOpenBiosEvenWithADumpInBios) {
  put(p_.file("bios.cfg"), p_.tmp.path() + "/deleted.bin\n");
  fs::create_directories(p_.file("bios"));
  testsupport::write_file(p_.file("bios/scph1001.bin"), forced_crc_image());
  GenerateRun r = generate("", 0);
  ASSERT_EQ(r.ok, 1) << r.msg;
  EXPECT_EQ(r.lines_of_log.at(0).find("--bios"), std::string::npos);
  EXPECT_EQ(staged_bios(), "");
}

TEST_F(CodegenGenerate, ADumpFoundIsAdoptedAndWrittenInThreePlaces) {
  const auto image = forced_crc_image();
  ASSERT_EQ(crc32_compute(image.data(), image.size()), 0x37157331u);
  const std::string dump = p_.tmp.path() + "/SCPH1001.BIN";  // the parent of the project root
  testsupport::write_file(dump, image);
  GenerateRun r = generate("", 0);
  ASSERT_EQ(r.ok, 1) << r.msg;
  EXPECT_NE(r.lines_of_log.at(0).find("\"--bios\", \"" + dump + "\""), std::string::npos) << r.lines_of_log[0];
  for (const std::string &place : {p_.file("bios.cfg"), cwd_.path() + "/here/bios.cfg", p_.file("build-release/bios.cfg")})
    EXPECT_EQ(slurp(place), dump + "\n") << place;
  // One byte off: the image is not the one the search accepts.
  fs::remove(p_.file("bios.cfg"));
  fs::remove(cwd_.path() + "/here/bios.cfg");
  fs::remove(p_.file("build-release/bios.cfg"));
  reset_state();
  ferrule_codegen_host_apply(&info_, &kCfg);
  auto bad = image;
  bad[100] ^= 1;
  testsupport::write_file(dump, bad);
  r = generate("", 0);
  EXPECT_EQ(r.lines_of_log.at(0).find("--bios"), std::string::npos);
}

TEST_F(CodegenGenerate, ABiosPathNamingNoFileKeepsTheRecordedOne) {
  const std::string real = p_.tmp.path() + "/mine.bin";
  put(real, "x");
  host_persist_setup(nullptr, nullptr, real.c_str());
  EXPECT_EQ(slurp(p_.file("bios.cfg")), real + "\n");
  host_persist_setup(nullptr, nullptr, "/nonexistent/typo.bin");
  EXPECT_EQ(slurp(p_.file("bios.cfg")), real + "\n");
  EXPECT_EQ(staged_bios(), real);
  host_persist_setup(nullptr, "/d/one.cue", "");  // the OpenBIOS choice
  for (const std::string &place : {p_.file("bios.cfg"), cwd_.path() + "/here/bios.cfg", p_.file("build-release/bios.cfg")})
    EXPECT_FALSE(fs::exists(place)) << place;
  EXPECT_EQ(slurp(p_.file("disc.cfg")), "/d/one.cue\n");
}

TEST_F(CodegenGenerate, SeveralDiscsAreRecordedInOrder) {
  const char *discs[] = {"", "/d/two.cue"};
  host_persist_setup_discs(nullptr, discs, 2, nullptr);
  EXPECT_EQ(slurp(p_.file("disc.cfg")), "\n/d/two.cue\n");
  EXPECT_EQ(slurp(cwd_.path() + "/here/disc.cfg"), "\n/d/two.cue\n");
}

// ---- the setup block ----------------------------------------------------------------------------

TEST(CodegenApply, ForcedOutsideAnyProject) {
  testsupport::TempDir t;
  const int st = in_child([&] {
    setenv("ORRERY_FORCE_SETUP", "1", 1);
    unsetenv("ORRERY_PROJECT_ROOT");
    if (chdir(t.path().c_str()) != 0) return 99;
    LatticeLauncherCGameInfo info, want;
    std::memset(&info, 0, sizeof info);
    std::memset(&want, 0, sizeof want);
    ferrule_codegen_host_apply(&info, &kCfg);
    want.setup_hooks_present = want.bios_choice = want.setup_required = want.setup_forced = 1;
    return std::memcmp(&info, &want, sizeof info) == 0 ? 0 : 1;
  });
  EXPECT_EQ(st, 0);
}

TEST(CodegenApply, FilledBlockAndRosters) {
  struct Case {
    const char *name;
    std::string toml;
    std::vector<std::string> want;  // relative to the root unless absolute
  };
  const std::vector<Case> cases = {
      {"one disc", "[game]\ndiscs = [\"a.cue\"]\n", {}},
      {"three", "[game]\ndiscs = [\"a.cue\", \"b.cue\", \"/abs/c.cue\"]\n", {"a.cue", "b.cue", "/abs/c.cue"}},
      {"lines and comments", "[game]\nname = \"x\"\ndiscs = [\n  \"a.cue\", # first\n  \"b.cue\" # second\n]\n",
       {"a.cue", "b.cue"}},
      {"outside [game]", "[other]\ndiscs = [\"a.cue\", \"b.cue\"]\n[game]\nname = \"x\"\n", {}},
      {"escaped", "[game]\ndiscs = [\"disc \\\"1\\\".cue\", \"two\\\\b.cue\"]\n", {"disc \"1\".cue", "two\\b.cue"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Project p("proj", true);
    put(p.file("game.toml"), c.toml + "[recompiler]\nseeds = \"s\"\n");
    setenv("ORRERY_PROJECT_ROOT", p.root.c_str(), 1);
    unsetenv("ORRERY_FORCE_SETUP");
    reset_state();
    LatticeLauncherCGameInfo info{};
    ferrule_codegen_host_apply(&info, &kCfg);
    unsetenv("ORRERY_PROJECT_ROOT");
    EXPECT_EQ(info.setup_hooks_present, 1);
    EXPECT_EQ(info.setup_required, 0);
    EXPECT_EQ(info.generate_offered, 1);
    EXPECT_STREQ(info.prepare_action_label, "Generate & rebuild\xE2\x80\xA6");
    EXPECT_EQ(info.rebuild, &host_rebuild_game);
    EXPECT_EQ(info.toolchain_is_ready, &host_toolchain_is_ready);
    ASSERT_EQ(info.disc_count, static_cast<int>(c.want.size()));
    if (c.want.empty()) {
      EXPECT_EQ(info.discs, nullptr);
      continue;
    }
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(info.discs[i].number, static_cast<int>(i + 1));
      const std::string want = c.want[i][0] == '/' ? c.want[i] : p.root + "/" + c.want[i];
      EXPECT_EQ(std::string(info.discs[i].default_path), want);
    }
  }
}

TEST(CodegenApply, NoBuildFolderOffersGenerateOnly) {
  Project p("proj", false, false);
  setenv("ORRERY_PROJECT_ROOT", p.root.c_str(), 1);
  setenv("ORRERY_BUILD_DIR", "", 1);
  reset_state();
  LatticeLauncherCGameInfo info{};
  ferrule_codegen_host_apply(&info, &kCfg);
  unsetenv("ORRERY_PROJECT_ROOT");
  unsetenv("ORRERY_BUILD_DIR");
  // Without a build folder on disk the default one is taken, untested: the block is the full one.
  EXPECT_EQ(info.setup_required, 1);  // no sources
  EXPECT_EQ(info.setup_forced, 1);
  EXPECT_EQ(build_dir(), p.root + "/build-release");
}

// ---- the rebuild helper, run for real ----------------------------------------------------------

class CodegenHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORRERY_PROJECT_ROOT", p_.root.c_str(), 1);
    setenv("CLI_LOG", log_.c_str(), 1);
    setenv("ARGV_OUT", argv_out_.c_str(), 1);
    setenv("STANDIN_MARKER", marker_.c_str(), 1);
    unsetenv("STANDIN_LINES");
    unsetenv("STANDIN_EXIT");
  }
  void TearDown() override {
    for (const char *v : {"ORRERY_PROJECT_ROOT", "CLI_LOG", "ARGV_OUT", "STANDIN_MARKER", "STANDIN_EXIT_ensure_toolchain"})
      unsetenv(v);
  }
  // Writes the helper from a child that stays until released; returns the helper's log.
  std::string run_helper_after_writer_exits() {
    int go[2], ready[2];
    EXPECT_EQ(pipe(go), 0);
    EXPECT_EQ(pipe(ready), 0);
    fflush(nullptr);
    pid_t writer = fork();
    if (writer == 0) {
      reset_state();
      LatticeLauncherCGameInfo info{};
      ferrule_codegen_host_apply(&info, &kCfg);
      char msg[256] = "";
      int ok = write_deferred_rebuild_helper(0, "", msg, sizeof msg);
      (void)!write(ready[1], &ok, sizeof ok);
      char c;
      (void)!read(go[0], &c, 1);
      put(marker_, "gone");
      _exit(0);
    }
    int ok = 0;
    EXPECT_EQ(read(ready[0], &ok, sizeof ok), (ssize_t)sizeof ok);
    EXPECT_EQ(ok, 1);
    const std::string helper = p_.file("build-release/lattice_deferred_rebuild.sh");
    const char *argv[] = {"/bin/sh", helper.c_str(), nullptr};
    plat_process_opts opts{};
    opts.capture_stdout = 1;
    opts.merge_stderr = 1;
    char err[256];
    plat_process *h = plat_process_start(argv, &opts, err, sizeof err);
    EXPECT_NE(h, nullptr) << err;
    std::string out;
    char buf[256];
    long n;
    // Release the writer once the helper says it waits.
    while (out.find("to exit...") == std::string::npos && (n = plat_process_read(h, buf, sizeof buf, -1)) > 0)
      out.append(buf, static_cast<size_t>(n));
    // A helper that did not wait would run the generator now: give it a second to show that
    // (passing never depends on it).
    for (int i = 0; i < 100 && !fs::exists(log_); ++i) usleep(10000);
    (void)!write(go[1], "x", 1);
    int st = 0;
    waitpid(writer, &st, 0);
    while ((n = plat_process_read(h, buf, sizeof buf, -1)) > 0) out.append(buf, static_cast<size_t>(n));
    int hs = -1;
    plat_process_wait(h, -1, &hs);
    plat_process_free(h);
    helper_status_ = hs;
    for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
    return out;
  }
  std::vector<std::string> cli_calls() {
    std::vector<std::string> out;
    std::ifstream f(log_);
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }
  // Waits for the detached product's record (it was started with '&').
  std::string product_argv() {
    for (int i = 0; i < 3000 && !fs::exists(argv_out_); ++i) usleep(10000);
    return slurp(argv_out_);
  }
  Project p_{"pro%j 'it's' $HOME x"};
  std::string log_ = p_.tmp.path() + "/cli.log", argv_out_ = p_.tmp.path() + "/argv.out",
              marker_ = p_.tmp.path() + "/writer-gone";
  int helper_status_ = -1;
};

TEST_F(CodegenHelper, WaitsForTheSetupProgramThenBuildsAndStartsTheProduct) {
  const std::string out = run_helper_after_writer_exits();
  EXPECT_EQ(helper_status_, 0) << out;
  const auto calls = cli_calls();
  ASSERT_EQ(calls.size(), 2u) << out;
  EXPECT_NE(calls[0].find("\"marker\": true"), std::string::npos) << calls[0];  // only after the writer ended
  EXPECT_NE(calls[0].find("\"argv\": [\"ensure-toolchain\", \"--project-root\", \"" + p_.root + "\"]"),
            std::string::npos)
      << calls[0];
  EXPECT_NE(calls[1].find("[\"rebuild\", \"--project-root\", \"" + p_.root + "\", \"--config\", \"" +
                          p_.root + "/game.toml\", \"--build-dir\", \"" + p_.root +
                          "/build-release\", \"--target\", \"ferrule\", \"--exe-basename\", \"ferrule\", "
                          "\"--no-pgo\", \"--prune-after\", \"build-intermediates\"]"),
            std::string::npos)
      << calls[1];
  const auto got = split_nul(product_argv());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], p_.root);
  EXPECT_EQ(got[1], "--launcher");
}

TEST_F(CodegenHelper, AFailedToolchainStepStartsNothing) {
  setenv("STANDIN_EXIT_ensure_toolchain", "1", 1);
  const std::string out = run_helper_after_writer_exits();
  EXPECT_EQ(helper_status_, 1);
  EXPECT_NE(out.find("Toolchain missing."), std::string::npos) << out;
  EXPECT_EQ(cli_calls().size(), 1u);
  EXPECT_FALSE(fs::exists(argv_out_));
}

TEST_F(CodegenHelper, AReusedPidDoesNotHoldIt) {
  // Written by this (running) process, then its start time changed: another process with our pid.
  reset_state();
  LatticeLauncherCGameInfo info{};
  ferrule_codegen_host_apply(&info, &kCfg);
  char msg[256] = "";
  ASSERT_EQ(write_deferred_rebuild_helper(0, "", msg, sizeof msg), 1) << msg;
  std::string text = slurp(helper_path());
  const size_t at = text.find("PARENT_START='");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + 14, "9");
  put(helper_path(), text, 0700);
  EXPECT_EQ(testsupport::run({"/bin/sh", helper_path()}).status, 0);
  EXPECT_EQ(cli_calls().size(), 2u);
}

// ---- the relaunch ----------------------------------------------------------------------------------

TEST(CodegenRelaunch, OpenBiosRemovesBiosCfgInFourPlacesAndStartsTheProduct) {
  Project p;
  testsupport::TempDir cwd;
  const fs::path old = fs::current_path();
  fs::current_path(cwd.path());
  setenv("ORRERY_PROJECT_ROOT", p.root.c_str(), 1);
  const std::string out = p.tmp.path() + "/argv.out";
  setenv("ARGV_OUT", out.c_str(), 1);
  reset_state();
  LatticeLauncherCGameInfo info{};
  ferrule_codegen_host_apply(&info, &kCfg);
  const std::vector<std::string> places = {p.file("bios.cfg"), cwd.path() + "/bios.cfg",
                                           p.file("build-release/bios.cfg")};
  for (const auto &f : places) put(f, "/old/bios.bin\n");
  host_persist_setup(nullptr, nullptr, "");
  for (const auto &f : places) put(f, "/old/bios.bin\n");  // written again behind the host's back
  const std::string exe = p.file("build-release/ferrule");
  EXPECT_EQ(relaunch(exe.c_str(), "/d/game.cue"), 0);
  for (const auto &f : places) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_EQ(slurp(p.file("build-release/disc.cfg")), "/d/game.cue\n");
  EXPECT_EQ(slurp(cwd.path() + "/disc.cfg"), "/d/game.cue\n");
  EXPECT_EQ(slurp(p.file("disc.cfg")), "/d/game.cue\n");
  for (int i = 0; i < 3000 && !fs::exists(out); ++i) usleep(10000);
  const auto got = split_nul(slurp(out));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "--launcher");
  EXPECT_EQ(relaunch("", nullptr), 1);
  fs::current_path(old);
  unsetenv("ORRERY_PROJECT_ROOT");
  unsetenv("ARGV_OUT");
}

// ---- the platform steps the host relies on ---------------------------------------------------------

TEST(CodegenPlatform, RemoveTreeNeverFollowsALink) {
  testsupport::TempDir t;
  put(t.path() + "/outside/keep.txt", "keep");
  put(t.path() + "/tree/a/b/file", "x");
  fs::create_directory_symlink(t.path() + "/outside", t.path() + "/tree/a/link");
  EXPECT_EQ(remove_tree(t.path() + "/tree"), 1);
  EXPECT_FALSE(fs::exists(t.path() + "/tree"));
  EXPECT_EQ(slurp(t.path() + "/outside/keep.txt"), "keep");
  // A name with shell syntax is only a name.
  put(t.path() + "/x; touch pwned/f", "");
  EXPECT_EQ(remove_tree(t.path() + "/x; touch pwned"), 1);
  EXPECT_FALSE(fs::exists(t.path() + "/pwned"));
}

TEST(CodegenPlatform, StartTimeAndTrust) {
  EXPECT_GT(plat_process_start_time(getpid()), 0u);
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) _exit(0);
  int st;
  waitpid(child, &st, 0);
  EXPECT_EQ(plat_process_start_time(child), 0u);
  testsupport::TempDir t;
  chmod(t.path().c_str(), 0755);
  EXPECT_EQ(plat_path_trusted(t.path().c_str()), 1);
  chmod(t.path().c_str(), 0757);
  EXPECT_EQ(plat_path_trusted(t.path().c_str()), 0);
  chmod(t.path().c_str(), 0700);
}

}  // namespace

namespace {

// ---- end to end: the real generator ------------------------------------------------------------

TEST(CodegenEndToEnd, RealGenerateReportsPhasesAndItsToolchainBin) {
  testsupport::TempDir t;
  const std::string root = t.path() + "/proj";
  fs::create_directories(root);
  put(root + "/.gitignore", "");
  fs::create_directory_symlink(std::string(FERRULE_SOURCE_DIR) + "/ferrule", root + "/ferrule");
  put(root + "/seeds.txt", "# none\n");
  put(root + "/game.toml", std::string("[game]\nname = \"E2E\"\nid = \"E2E\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n") +
                               "bios_config = \"" + CODEGEN_E2E_PROFILE + "\"\nout_dir = \"generated\"\n" +
                               "out_stem = \"E2EGame\"\n[runtime]\nbios_hle_keep_intro = true\n");
  // The job records its choices in the current folder too: not the test binaries' folder.
  fs::create_directories(t.path() + "/here");
  const fs::path old = fs::current_path();
  fs::current_path(t.path() + "/here");
  setenv("ORRERY_PROJECT_ROOT", root.c_str(), 1);
  setenv("CORBEL_PYTHON", FERRULE_PYTHON, 1);
  reset_state();
  LatticeLauncherCGameInfo info{};
  ferrule_codegen_host_apply(&info, &kCfg);
  EXPECT_EQ(info.setup_required, 1);  // nothing generated yet
  host_persist_setup(nullptr, nullptr, CODEGEN_E2E_ROM);
  Seen seen;
  char out[512] = "", msg[256] = "";
  const int ok = host_prepare_generate(CODEGEN_E2E_DISC, out, sizeof out, msg, sizeof msg, Seen::cb, &seen);
  unsetenv("ORRERY_PROJECT_ROOT");
  unsetenv("CORBEL_PYTHON");
  fs::current_path(old);
  ASSERT_EQ(ok, 1) << msg;
  EXPECT_STREQ(out, CODEGEN_E2E_DISC);
  // The generator's own phases arrive between the host's first and last.
  int generator_phases = 0;
  float last = 0;
  for (size_t i = 1; i + 1 < seen.calls.size(); ++i)
    if (seen.calls[i].first >= 0) {
      EXPECT_GE(seen.calls[i].first, last) << seen.calls[i].second;
      last = seen.calls[i].first;
      ++generator_phases;
    }
  EXPECT_GE(generator_phases, 3);
  EXPECT_TRUE(fs::is_regular_file(root + "/generated/E2EGame_dispatch.c"));
  EXPECT_TRUE(fs::is_regular_file(root + "/generated/E2EGame_game.c"));
  EXPECT_FALSE(cli_toolchain_bin().empty());
  EXPECT_TRUE(fs::is_directory(cli_toolchain_bin()));
  EXPECT_EQ(ferrule_codegen_host_sources_missing(&kCfg), 0);
}

}  // namespace
