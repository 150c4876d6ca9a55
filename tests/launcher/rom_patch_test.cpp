// ROM patching: the format detection, IPS and IPS32 records, runs and growth, BPS with its three
// checksums and every action, and the preparation before Play with its cache name and its
// failures, on real files. Patches are built here byte by byte; their CRC-32s come from zlib and
// the digests of the files from sha1sum.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ips_patch.h"
#include "launcher/launcher_rom_patch.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

void put(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

void put_be(Bytes &b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_le32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t zcrc(const Bytes &b) { return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size()))); }

// The BPS number form: seven bits a byte, the last byte marked by bit 7, each step less one.
void put_num(Bytes &b, uint64_t v) {
  for (;;) {
    const uint8_t x = v & 0x7f;
    v >>= 7;
    if (v == 0) {
      b.push_back(0x80 | x);
      return;
    }
    b.push_back(x);
    --v;
  }
}

struct Applied {
  bool ok = false;
  Bytes out;
};

Applied apply(bool (*fn)(const void *, size_t, const void *, size_t, uint8_t **, size_t *), const Bytes &src,
              const Bytes &patch) {
  uint8_t *o = nullptr;
  size_t n = 99;
  Applied a;
  a.ok = fn(src.data(), src.size(), patch.data(), patch.size(), &o, &n);
  if (a.ok) a.out.assign(o, o + n);
  else EXPECT_EQ(o, nullptr) << "a failure hands out nothing";
  std::free(o);
  return a;
}

// A BPS patch: header, sizes, metadata, the actions' bytes, then the footer (a CRC-32 may be spoilt).
Bytes bps(const Bytes &src, const Bytes &target, const Bytes &actions, const Bytes &meta = {},
          uint64_t src_size_field = UINT64_MAX, int spoil = -1) {
  Bytes p = text("BPS1");
  put_num(p, src_size_field == UINT64_MAX ? src.size() : src_size_field);
  put_num(p, target.size());
  put_num(p, meta.size());
  put(p, meta);
  put(p, actions);
  put_le32(p, zcrc(src) ^ (spoil == 0 ? 1u : 0u));
  put_le32(p, zcrc(target) ^ (spoil == 1 ? 1u : 0u));
  put_le32(p, zcrc(p) ^ (spoil == 2 ? 1u : 0u));
  return p;
}

// One action: length and kind, then a relative offset for the two copies (sign in bit 0).
void act(Bytes &a, int kind, uint64_t len, int64_t rel = 0) {
  put_num(a, ((len - 1) << 2) | static_cast<uint64_t>(kind));
  if (kind >= 2) put_num(a, rel < 0 ? (static_cast<uint64_t>(-rel) << 1) | 1 : static_cast<uint64_t>(rel) << 1);
}

TEST(PatchFormat, DetectedByHeader) {
  struct {
    const char *bytes;
    size_t size;
    int want;
  } cases[] = {
      {"PATCH", 5, 1}, {"IPS32", 5, 2}, {"BPS1", 4, 3}, {"BPS1xyz", 7, 3},
      {"PATC", 4, 0},  {"IPS3", 4, 0},  {"BPS", 3, 0},  {"UPS1abc", 7, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(ips_detect_format(c.bytes, c.size), c.want) << c.bytes;
  EXPECT_EQ(ips_detect_format(nullptr, 8), 0);
}

TEST(IpsApply, RecordsRunsGrowthAndTheEnd) {
  const Bytes src8 = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    // One record at 0x10 and no "EOF": the image grows to 18 bytes, zeros between.
    Bytes p = text("PATCH");
    put_be(p, 0x10, 3);
    put_be(p, 2, 2);
    put(p, {0xAA, 0xBB});
    const Applied a = apply(ips_apply, src8, p);
    ASSERT_TRUE(a.ok);
    Bytes want = src8;
    want.resize(16, 0);
    put(want, {0xAA, 0xBB});
    EXPECT_EQ(a.out, want);
  }
  {
    // A run of four 0xFF at 2 inside a 10-byte image keeps its size; bytes after "EOF" are ignored.
    const Bytes src(10, 0x11);
    Bytes p = text("PATCH");
    put_be(p, 2, 3);
    put_be(p, 0, 2);
    put_be(p, 4, 2);
    p.push_back(0xFF);
    put(p, text("EOFjunk"));
    const Applied a = apply(ips_apply, src, p);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, (Bytes{0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11}));
  }
  {
    // IPS32: a 4-byte offset of 65536, ended by "EEOF"; an empty source grows from nothing.
    Bytes p = text("IPS32");
    put_be(p, 0x00010000, 4);
    put_be(p, 1, 2);
    p.push_back(0x5A);
    put(p, text("EEOF"));
    const Applied a = apply(ips_apply, Bytes{}, p);
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.out.size(), 65537u);
    EXPECT_EQ(a.out[65536], 0x5A);
    EXPECT_EQ(a.out[0], 0);
    EXPECT_EQ(a.out[65535], 0);
  }
  {
    // "EOF" as an IPS32 offset is data, not the end: only "EEOF" ends it.
    Bytes p = text("IPS32");
    put(p, text("EOF"));
    p.push_back(0);  // offset 0x454F4600
    put_be(p, 0, 2);
    const Applied a = apply(ips_apply, src8, p);
    EXPECT_FALSE(a.ok) << "the run's count and fill are missing";
  }
  // Every record that runs past the patch's end rejects it whole.
  struct {
    const char *name;
    Bytes patch;
  } bad[] = {
      {"data cut short", [] { Bytes p = text("PATCH"); put_be(p, 0, 3); put_be(p, 4, 2); put(p, {1, 2}); return p; }()},
      {"length cut short", [] { Bytes p = text("PATCH"); put_be(p, 0, 3); p.push_back(0); return p; }()},
      {"run without its fill", [] { Bytes p = text("PATCH"); put_be(p, 0, 3); put_be(p, 0, 2); put_be(p, 3, 2); return p; }()},
      {"header alone", text("PATCH")},
      {"header and a 2-byte tail", text("PATCHEO")},
      {"BPS is not IPS", text("BPS1xxxxxxxx")},
      {"unknown header", text("PATCX\x00\x00\x00\x00\x01\x01")},
  };
  for (const auto &c : bad) EXPECT_FALSE(apply(ips_apply, src8, c.patch).ok) << c.name;
  {
    // Fewer than three bytes after a record: the patch ends there, without a terminator.
    Bytes p = text("PATCH");
    put_be(p, 1, 3);
    put_be(p, 1, 2);
    p.push_back(0x99);
    put(p, {'E', 'O'});
    const Applied a = apply(ips_apply, src8, p);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, (Bytes{1, 0x99, 3, 4, 5, 6, 7, 8}));
  }
}

TEST(BpsApply, EveryActionAndEveryCheck) {
  const Bytes src = text("ABCDEFGHIJ");
  // SourceRead 3 (ABC), TargetRead "xy", SourceCopy 2 from 8 (IJ), SourceCopy 2 back at 0 (AB,
  // after moving -10 from 10), TargetCopy 7 from 5, overlapping what it writes.
  Bytes actions;
  act(actions, 0, 3);
  act(actions, 1, 2);
  put(actions, text("xy"));
  act(actions, 2, 2, 8);
  act(actions, 2, 2, -10);
  act(actions, 3, 7, 5);
  // Worked by hand: ABC xy IJ AB, then 7 bytes copied from position 5 one by one: I J A B I J A.
  const Bytes target = text("ABCxyIJABIJABIJA");
  ASSERT_EQ(target.size(), 16u);
  const Applied a = apply(bps_apply, src, bps(src, target, actions, text("meta")));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.out, target);

  struct {
    const char *name;
    Bytes src, patch;
  } bad[] = {
      {"wrong source", text("ABCDEFGHIK"), bps(src, target, actions)},
      {"source size field differs", src, bps(src, target, actions, {}, 9)},
      {"spoilt source CRC", src, bps(src, target, actions, {}, UINT64_MAX, 0)},
      {"spoilt target CRC", src, bps(src, target, actions, {}, UINT64_MAX, 1)},
      {"spoilt patch CRC", src, bps(src, target, actions, {}, UINT64_MAX, 2)},
      {"one wrong byte in the body",
       src, [&] { Bytes p = bps(src, target, actions); p[12] ^= 0x20; return p; }()},
      {"BPS1 alone", src, text("BPS1")},
      {"target copy of bytes not written yet", src,
       [&] { Bytes a2; act(a2, 0, 2); act(a2, 3, 2, 2); return bps(src, text("ABAB"), a2); }()},
      {"source copy before the source", src,
       [&] { Bytes a2; act(a2, 2, 2, -1); return bps(src, text("AB"), a2); }()},
      {"source copy past the source", src,
       [&] { Bytes a2; act(a2, 2, 4, 8); return bps(src, text("IJKL"), a2); }()},
      {"source read past the source", src,
       [&] { Bytes a2; act(a2, 1, 9); put(a2, text("123456789")); act(a2, 0, 2); return bps(src, text("123456789J?"), a2); }()},
      {"an action longer than the target", src,
       [&] { Bytes a2; act(a2, 0, 3); return bps(src, text("AB"), a2); }()},
      {"actions end before the target is complete", src,
       [&] { Bytes a2; act(a2, 0, 2); return bps(src, text("ABC"), a2); }()},
      {"bytes left over after the target", src,
       [&] { Bytes a2; act(a2, 0, 2); act(a2, 0, 1); return bps(src, text("AB"), a2); }()},
      {"a number of eleven bytes", src,
       [&] { Bytes a2(10, 0x00); a2.push_back(0x80); return bps(src, text("A"), a2); }()},
      {"metadata running into the footer", src,
       [&] { Bytes p = text("BPS1"); put_num(p, 10); put_num(p, 0); put_num(p, 40);
             put_le32(p, zcrc(src)); put_le32(p, 0); put_le32(p, zcrc(p)); return p; }()},
  };
  for (const auto &c : bad) EXPECT_FALSE(apply(bps_apply, c.src, c.patch).ok) << c.name;
  EXPECT_EQ(ips_detect_format("BPS1", 4), 3) << "still reported as BPS";

  // An empty target needs no actions and a target CRC of 0.
  const Applied empty = apply(bps_apply, src, bps(src, Bytes{}, Bytes{}));
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(empty.out.empty());
  // rom_patch_apply picks the engine by header.
  EXPECT_TRUE(apply(rom_patch_apply, src, bps(src, target, actions)).ok);
  Bytes ips = text("PATCH");
  put_be(ips, 0, 3);
  put_be(ips, 1, 2);
  ips.push_back('Z');
  put(ips, text("EOF"));
  const Applied viaips = apply(rom_patch_apply, src, ips);
  ASSERT_TRUE(viaips.ok);
  EXPECT_EQ(viaips.out, text("ZBCDEFGHIJ"));
  EXPECT_FALSE(apply(rom_patch_apply, src, text("GARBAGE!")).ok);
}

TEST(BpsApply, ATargetOfManyBlocksIsCheckedWhole) {
  // 3 MiB of target, from source copies and target copies of 100,000 bytes each, so the target's
  // CRC is taken over many pieces and the output is a large buffer.
  Bytes src(1u << 20);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  Bytes actions, target;
  const uint64_t piece = 100000;
  int64_t src_rel = 0, dst_rel = 0;
  for (int k = 0; target.size() < (3u << 20); ++k) {
    const uint64_t len = std::min<uint64_t>(piece, (3u << 20) - target.size());
    if (k % 3 == 2) {
      const int64_t from = static_cast<int64_t>((k * 37 % (target.size() / piece)) * piece);
      act(actions, 3, len, from - dst_rel);
      dst_rel = from + static_cast<int64_t>(len);
      const Bytes copy(target.begin() + from, target.begin() + from + static_cast<int64_t>(len));
      put(target, copy);
    } else {
      const int64_t from = static_cast<int64_t>((k * 131 % 9) * piece);
      act(actions, 2, len, from - src_rel);
      src_rel = from + static_cast<int64_t>(len);
      target.insert(target.end(), src.begin() + from, src.begin() + from + static_cast<int64_t>(len));
    }
  }
  const Applied a = apply(bps_apply, src, bps(src, target, actions));
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.out == target);
  EXPECT_FALSE(apply(bps_apply, src, bps(src, target, actions, {}, UINT64_MAX, 1)).ok) << "spoilt target CRC";
  EXPECT_FALSE(apply(bps_apply, src, bps(src, target, actions, {}, UINT64_MAX, 0)).ok) << "spoilt source CRC";
  Bytes other_src = src;
  other_src[950000] ^= 1;  // past every copied range: only the source's CRC can see it
  EXPECT_FALSE(apply(bps_apply, other_src, bps(src, target, actions)).ok) << "another source";
  // The footer's target CRC of a target one byte different, deep inside: the rebuilt one fails it.
  Bytes other = target;
  other[(2u << 20) + 12345] ^= 0x40;
  Bytes patch = bps(src, target, actions);
  const uint32_t wrong = zcrc(other);
  for (int i = 0; i < 4; ++i) patch[patch.size() - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(wrong >> (8 * i));
  patch.resize(patch.size() - 4);
  put_le32(patch, zcrc(patch));
  EXPECT_FALSE(apply(bps_apply, src, patch).ok) << "a target CRC of other bytes";
}

// ---- prepare ---------------------------------------------------------------------------------

std::string sha1sum(const std::string &path) {
  const testsupport::RunResult r = testsupport::run({"sha1sum", path});
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output.substr(0, 40);
}

const char *const kAbcSha1[] = {"a9993e364706816aba3e25717850c26c9cd0d89d"};

// A cartridge model offering the patch, its game file "abc" verified by CRC-32 and SHA-1.
struct PatchModel {
  testsupport::TempDir dir;
  std::string cache;
  LatticeLauncherCGameInfo g{};
  LauncherModel m;

  explicit PatchModel(const char *rom_name = "game.sfc") {
    cache = dir.file("cache");
    mkdir(cache.c_str(), 0755);
    g.title = "Cart";
    g.system_name = "SUPER NINTENDO";
    g.has_expected_crc32 = 1;
    g.expected_crc32 = 0x352441C2;  // "abc"
    g.expected_sha1 = kAbcSha1;
    g.expected_sha1_count = 1;
    g.rom_patch_choice = 1;
    g.rom_patch_hint = cache.c_str();
    launcher_model_init(&m, nullptr, &g, nullptr);
    testsupport::write_text(dir.file(rom_name), "abc");
    launcher_model_set_rom(&m, dir.file(rom_name).c_str());
  }
  // "abc" with its first byte made "Z".
  std::string ips_file() {
    Bytes p = text("PATCH");
    put_be(p, 0, 3);
    put_be(p, 1, 2);
    p.push_back('Z');
    put(p, text("EOF"));
    testsupport::write_file(dir.file("fix.ips"), p);
    return dir.file("fix.ips");
  }
};

TEST(RomPatchPrepare, WritesTheCacheAndHandsItToTheHost) {
  PatchModel t;
  ASSERT_TRUE(launcher_model_rom_verified(&t.m));
  const std::string patch = t.ips_file();
  launcher_model_set_rom_patch(&t.m, patch.c_str());
  EXPECT_EQ(t.m.settings.rom_patch_enabled, 1);
  ASSERT_EQ(launcher_model_prepare_rom_patch(&t.m), 1) << t.m.rom_patch_status;
  EXPECT_STREQ(t.m.rom_patch_status, "Patch prepared and checksum-verified.");
  const std::string want = t.cache + "/" + kAbcSha1[0] + "-" + sha1sum(patch) + ".sfc";
  EXPECT_STREQ(t.m.rom_patch_cache_path, want.c_str());
  EXPECT_EQ(testsupport::read_text(want), "Zbc");
  EXPECT_STREQ(launcher_model_effective_rom_path(&t.m), want.c_str());
  const std::string image_sha1 = sha1sum(want);
  EXPECT_EQ(t.m.rom_patch_result_sha1, image_sha1);
  EXPECT_EQ(t.m.settings.rom_patch_sha1, image_sha1);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(zcrc(text("Zbc"))));
  EXPECT_STREQ(t.m.settings.rom_patch_crc, crc);
  EXPECT_EQ(t.m.settings.rom_patch_source_path, t.dir.file("game.sfc"));
  struct stat st;
  EXPECT_NE(stat((want + ".tmp").c_str(), &st), 0) << "no temporary left";

  // The expected release's digest decides too: equal passes, another one stops Play.
  t.m.rom_patch_expected_sha1 = t.m.rom_patch_result_sha1;
  EXPECT_EQ(launcher_model_prepare_rom_patch(&t.m), 1);
  t.m.rom_patch_expected_sha1 = "0000000000000000000000000000000000000000";
  EXPECT_EQ(launcher_model_prepare_rom_patch(&t.m), 0);
  EXPECT_STREQ(t.m.rom_patch_status, "This executable was built for a different patch release.");

  // Switched off: Play goes on with the unpatched file.
  t.m.rom_patch_expected_sha1 = nullptr;
  launcher_model_toggle_rom_patch(&t.m);
  EXPECT_EQ(t.m.settings.rom_patch_enabled, 0);
  EXPECT_EQ(launcher_model_prepare_rom_patch(&t.m), 1);
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(&t.m)), t.dir.file("game.sfc"));
  EXPECT_STREQ(t.m.settings.rom_patch_sha1, "");
  EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
  launcher_model_clear_rom_patch(&t.m);
  launcher_model_toggle_rom_patch(&t.m);
  EXPECT_STREQ(t.m.rom_patch_status, "Select a patch file first.");
}

TEST(RomPatchPrepare, CacheNameForms) {
  struct {
    const char *rom;
    const char *ext;  // what the name ends in after the patch digest
    bool backslash_dir;
  } cases[] = {
      {"game.sfc", ".sfc", false},
      {"game", ".rom", false},
      {"game.abcdefghijk", ".abcdefghijk", false},   // 12 characters with the dot
      {"game.abcdefghijkl", ".rom", false},           // 13
      {"game.sfc", ".sfc", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rom);
    PatchModel t(c.rom);
    const std::string patch = t.ips_file();
    std::string dir = t.cache;
    if (c.backslash_dir) {
      dir = t.dir.file("c\\");
      t.m.rom_patch_cache_dir = dir.c_str();
    }
    launcher_model_set_rom_patch(&t.m, patch.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(&t.m), 1) << t.m.rom_patch_status;
    const std::string want = dir + (c.backslash_dir ? "" : "/") + kAbcSha1[0] + "-" + sha1sum(patch) + c.ext;
    EXPECT_STREQ(t.m.rom_patch_cache_path, want.c_str());
    EXPECT_EQ(testsupport::read_text(want), "Zbc");
  }
}

TEST(RomPatchPrepare, EachFailureSaysWhy) {
  struct Case {
    const char *name;
    void (*setup)(PatchModel &, std::string &patch);
    const char *status;
  } cases[] = {
      {"unverified source", [](PatchModel &t, std::string &) { t.m.rom_crc_match = false; },
       "The source ROM must verify before applying a patch."},
      {"no cache folder", [](PatchModel &t, std::string &) { t.m.rom_patch_cache_dir = ""; },
       "Patch file or cache directory is unavailable."},
      {"patch file gone", [](PatchModel &, std::string &p) { std::remove(p.c_str()); },
       "Could not read the source ROM or patch file."},
      {"patch for another source",
       [](PatchModel &, std::string &p) { testsupport::write_text(p, "BPS1\x80\x80\x80............"); },
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"cache folder name too long",
       [](PatchModel &t, std::string &) {
         static std::string longdir;
         longdir = t.cache + "/" + std::string(420, 'd');
         t.m.rom_patch_cache_dir = longdir.c_str();
       },
       "The patched-ROM cache path is too long."},
      {"cache folder missing",
       [](PatchModel &t, std::string &) {
         static std::string gone;
         gone = t.cache + "/missing";
         t.m.rom_patch_cache_dir = gone.c_str();
       },
       "Could not write the patched-ROM cache."},
      {"a folder in the cache file's place",
       [](PatchModel &t, std::string &p) {
         const std::string name = t.cache + "/" + kAbcSha1[0] + "-" + sha1sum(p) + ".sfc";
         mkdir(name.c_str(), 0755);
         testsupport::write_text(name + "/keep", "x");
       },
       "Could not publish the patched-ROM cache."},
  };
  for (const Case &c : cases) {
    PatchModel t;
    std::string patch = t.ips_file();
    launcher_model_set_rom_patch(&t.m, patch.c_str());
    c.setup(t, patch);
    EXPECT_EQ(launcher_model_prepare_rom_patch(&t.m), 0) << c.name;
    EXPECT_STREQ(t.m.rom_patch_status, c.status) << c.name;
    EXPECT_STREQ(t.m.rom_patch_cache_path, "") << c.name;
    EXPECT_EQ(std::string(launcher_model_effective_rom_path(&t.m)), t.dir.file("game.sfc")) << c.name;
    const testsupport::RunResult left = testsupport::run({"find", t.dir.path(), "-name", "*.tmp"});
    EXPECT_EQ(left.output, "") << c.name << ": no temporary left";
  }
}

TEST(RomPatchModel, OffersAndPaths) {
  PatchModel t;
  t.m.rom_patch_offered = false;
  launcher_model_set_rom_patch(&t.m, "/p/x.ips");
  EXPECT_STREQ(t.m.settings.rom_patch_path, "") << "not offered";
  t.m.rom_patch_offered = true;
  const std::string too_long(512, 'p');
  std::strcpy(t.m.settings.rom_patch_path, "/p/old.ips");
  launcher_model_set_rom_patch(&t.m, too_long.c_str());
  EXPECT_STREQ(t.m.settings.rom_patch_path, "/p/old.ips") << "a path that would be cut is refused";
  launcher_model_set_rom_patch(&t.m, nullptr);
  EXPECT_STREQ(t.m.settings.rom_patch_path, "");
  EXPECT_EQ(t.m.settings.rom_patch_enabled, 0);
}

// ---- the MSU-1 patch -----------------------------------------------------------------------------

TEST(Msu1Patch, WritesThePatchedCopyBesideTheGameFile) {
  testsupport::TempDir dir;
  LatticeLauncherCGameInfo g{};
  g.title = "Cart";
  g.system_name = "SUPER NINTENDO";
  g.has_expected_crc32 = 1;
  g.expected_crc32 = 0x352441C2;
  g.msu1_choice = 1;
  const std::string patch_path = dir.file("msu1.ips");
  g.msu1_patch_path = patch_path.c_str();
  Bytes p = text("PATCH");
  put_be(p, 3, 3);
  put_be(p, 2, 2);
  put(p, text("!!"));
  put(p, text("EOF"));
  testsupport::write_file(patch_path, p);
  testsupport::write_text(dir.file("game.sfc"), "abc");
  LauncherModel m;
  launcher_model_init(&m, nullptr, &g, dir.file("game.sfc").c_str());
  ASSERT_TRUE(m.msu1_patch_offer);
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(&m);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = dir.file("game.msu1.sfc");
  EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + out + "\n");
  EXPECT_EQ(testsupport::read_text(out), "abc!!");
  EXPECT_EQ(std::string(m.rom_path), out);
  EXPECT_TRUE(m.msu1_patch_dismissed);
  EXPECT_FALSE(m.msu1_patch_offer) << "no second offer";

  // A patch that does not apply leaves the game file and says so.
  testsupport::write_text(patch_path, "PATCH\x00\x00");
  launcher_model_set_rom(&m, dir.file("game.sfc").c_str());
  m.msu1_patch_dismissed = false;
  m.msu1_patch_offer = true;
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(&m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + patch_path + ")\n");
  EXPECT_EQ(std::string(m.rom_path), dir.file("game.sfc"));

  // A folder that cannot take the copy: the old copy stays whole, no temporary is left.
  testsupport::write_file(patch_path, p);
  chmod(dir.path().c_str(), 0555);
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(&m);
  const std::string err2 = testing::internal::GetCapturedStderr();
  chmod(dir.path().c_str(), 0755);
  if (geteuid() != 0) {
    EXPECT_EQ(err2, "launcher: cannot write " + out + "\n");
    EXPECT_EQ(std::string(m.rom_path), dir.file("game.sfc"));
  }
  EXPECT_EQ(testsupport::read_text(out), "abc!!");

  launcher_model_skip_msu1_patch(&m);
  EXPECT_FALSE(m.msu1_patch_offer);
}

}  // namespace
