// SHA-256 of the runtime and the launcher's SHA-256 and SHA-1, against FIPS 180-4 and reference digests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/psx_sha256.h"
#include "launcher/sha1.h"
#include "launcher/sha256.h"

namespace {

// Checks the digest functions against known answers and against each other. One table of messages
// with their SHA-256 and SHA-1 digests drives the reference tests, and raw digests are turned into
// lowercase hex so that they can be compared with the table. Further tests cut a message into
// pieces and expect the digest of the whole, which exercises the bytes a context holds between
// updates. A context goes through init, then its updates in message order, then final.
std::string hex(const uint8_t *d, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

// Byte i is (7i + 3) mod 256, so byte 36 is 255 and byte 37 wraps to 6. The digests listed by
// length in vectors() belong to this exact sequence, so a change to the formula invalidates them.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// The digests are lowercase hex, as hex() writes them. The message carries its own length, so it
// may hold zero bytes.
struct Vector {
  std::string msg;
  const char *sha256;
  const char *sha1;
};

// FIPS 180-4 examples, the one-million-"a" message, and lengths around the padding edges.
std::vector<Vector> vectors() {
  // The 448-bit message is 56 bytes long, so its padding needs a second block. The million letters
  // fill exactly 15625 blocks of 64, which leaves the padding a block to itself.
  std::vector<Vector> v = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // Padding adds at least 9 bytes: one marker byte and an 8-byte length. So 55 bytes fit one block
  // (55 + 9 = 64) while 56 need two; likewise 119 fit two blocks and 120 need three.
  const struct {
    size_t n;
    const char *s256, *s1;
  } lengths[] = {
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b", "ddf57317ef34bfee3b6df83d359098930eb278bc"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27", "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055", "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241", "bede92be29c3874e1b54ddc77988d606fc857a8e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e", "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
      {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5", "82134b02fb3f702491be9bed581eeab59334acb2"},
      {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371", "4231a8a50a10fa9758db8ec71fdef855b751048a"},
  };
  for (const auto &l : lengths) {
    const auto p = pattern(l.n);
    // Built from iterators because the pattern contains zeros: byte 219 is 1536 mod 256 = 0, where
    // a C string would end.
    v.push_back({std::string(p.begin(), p.end()), l.s256, l.s1});
  }
  return v;
}

TEST(Sha256, OneShotAndContextGiveTheReferenceDigests) {
  for (const auto &v : vectors()) {
    SCOPED_TRACE("length " + std::to_string(v.msg.size()));
    uint8_t out[32];
    psx_sha256_compute(v.msg.data(), v.msg.size(), out);
    EXPECT_EQ(hex(out, 32), v.sha256);
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, v.msg.data(), v.msg.size());
    psx_sha256_final(&ctx, out);
    EXPECT_EQ(hex(out, 32), v.sha256);
  }
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
  const auto msg = pattern(300);
  uint8_t want[32];
  psx_sha256_compute(msg.data(), msg.size(), want);
  // Piece sizes: byte by byte, pieces straddling a block, one that exactly fills a partial buffer, empty pieces.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 100u}) {
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    for (size_t off = 0; off < msg.size(); off += piece) {
      // The last piece may be short: pieces of 65 start at 0, 65, 130, 195 and 260, and the last
      // has only 40 bytes.
      psx_sha256_update(&ctx, msg.data() + off, std::min(piece, msg.size() - off));
      // An empty update between pieces must change neither the buffered bytes nor the message
      // length.
      psx_sha256_update(&ctx, msg.data(), 0);
    }
    uint8_t got[32];
    psx_sha256_final(&ctx, got);
    EXPECT_EQ(hex(got, 32), hex(want, 32)) << "pieces of " << piece;
  }
  psx_sha256_ctx ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, msg.data(), 40);
  psx_sha256_update(&ctx, msg.data() + 40, 24);  // fills the buffered 40 bytes to one block
  // Starts on a block boundary with nothing buffered: 236 bytes are three whole blocks and 44
  // bytes left for final.
  psx_sha256_update(&ctx, msg.data() + 64, msg.size() - 64);
  uint8_t got[32];
  psx_sha256_final(&ctx, got);
  EXPECT_EQ(hex(got, 32), hex(want, 32));
}

TEST(LauncherDigests, Sha256AndSha1GiveTheReferenceDigests) {
  for (const auto &v : vectors()) {
    SCOPED_TRACE("length " + std::to_string(v.msg.size()));
    uint8_t d256[32], d1[20];
    trellis_sha256_compute(v.msg.data(), v.msg.size(), d256);
    EXPECT_EQ(hex(d256, 32), v.sha256);
    trellis_sha1_compute(v.msg.data(), v.msg.size(), d1);
    char text[41];
    // With no zero in the buffer beforehand, the terminator checked at text[40] can only come from
    // trellis_sha1_hex.
    std::memset(text, 'x', sizeof text);
    trellis_sha1_hex(d1, text);
    EXPECT_EQ(std::string(text), v.sha1);
    EXPECT_EQ(text[40], '\0');
  }
}

// The launcher's digests over pieces give the one-shot digests, whatever the cuts.
TEST(LauncherDigests, PiecesGiveTheOneShotDigests) {
  // The i >> 7 term keeps the bytes from repeating every 256: byte 0 is 0 but byte 256 is 2.
  // Blocks handled twice or out of order would therefore show in the digest.
  std::vector<uint8_t> msg(3000);
  for (size_t i = 0; i < msg.size(); ++i)
    msg[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  uint8_t one256[32], one1[20];
  trellis_sha256_compute(msg.data(), msg.size(), one256);
  trellis_sha1_compute(msg.data(), msg.size(), one1);
  // 3000 bytes are 46 blocks and 56 bytes, so final has to spill its padding into an extra block
  // whatever the piece size.
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}}) {
    SCOPED_TRACE(piece);
    trellis_sha256_ctx c256;
    trellis_sha1_ctx c1;
    trellis_sha256_init(&c256);
    trellis_sha1_init(&c1);
    for (size_t at = 0; at < msg.size(); at += piece) {
      const size_t n = std::min(piece, msg.size() - at);
      trellis_sha256_update(&c256, msg.data() + at, n);
      trellis_sha1_update(&c1, msg.data() + at, n);
    }
    uint8_t got256[32], got1[20];
    trellis_sha256_final(&c256, got256);
    trellis_sha1_final(&c1, got1);
    EXPECT_EQ(hex(got256, 32), hex(one256, 32));
    EXPECT_EQ(hex(got1, 20), hex(one1, 20));
  }
}

// Many blocks of varied bytes take the processor's SHA instructions where it has them: the
// launcher's SHA-256 agrees with the runtime's portable one on every length around a block.
TEST(LauncherDigests, Sha256AgreesWithTheRuntimesOnVariedBytes) {
  std::vector<uint8_t> msg(70000);
  uint32_t x = 0x12345678;
  for (uint8_t &b : msg) {
    // A linear congruential step modulo 2^32 with a fixed start, so each run hashes the same
    // bytes. The top byte is used because the low bits of such a generator repeat after short
    // periods.
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  // 69999 bytes give 1093 whole blocks and a tail of 47.
  for (const size_t len : {size_t{64}, size_t{65}, size_t{127}, size_t{128}, size_t{4096}, size_t{69999}}) {
    SCOPED_TRACE(len);
    uint8_t got[32], want[32];
    trellis_sha256_compute(msg.data(), len, got);
    psx_sha256_compute(msg.data(), len, want);
    EXPECT_EQ(hex(got, 32), hex(want, 32));
  }
}

}  // namespace
