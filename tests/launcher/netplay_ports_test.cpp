// The UDP port helpers over real sockets, with ports held by another process, and the reading of
// the host's netplay records: zero-filled before the host writes, every text ended in its array.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_udp.h"
#include "tests/launcher/netplay_host.h"
#include "tests/launcher/port_holder.h"

namespace {

using netplay_test::free_run;
using netplay_test::PortHolder;

TEST(UdpPorts, StartupOnceThenStarted) {
  // Whichever test ran first started it; every later call reports it started.
  lng_net_startup();
  // The result of the first call is dropped because it depends on which tests ran earlier in the
  // process. From here on the answer has to be nonzero.
  EXPECT_NE(lng_net_startup(), 0);
  EXPECT_NE(lng_net_startup(), 0);
}

TEST(UdpPorts, EndpointPortAndRewrite) {
  struct PortCase {
    const char *endpoint;
    // The number after the last colon counts, so "a:b:9001" gives 9001. Reading stops at the first
    // character that is no digit, so "12x" gives 12. A missing number, or one outside 1 to 65535,
    // gives the default 7777.
    int want;
  } ports[] = {{"10.0.0.2:8000", 8000}, {"10.0.0.2:", 7777},     {"10.0.0.2:70000", 7777}, {"10.0.0.2", 7777},
               {"", 7777},              {nullptr, 7777},         {"a:b:9001", 9001},       {"h:0", 7777},
               {"h:65535", 65535},      {"h:-3", 7777},          {"h:12x", 12}};
  for (const PortCase &c : ports) EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.want) << (c.endpoint ? c.endpoint : "null");

  struct SetCase {
    const char *before;
    // The size the function is told, which may be smaller than the real buffer. With 8 the text is
    // cut to seven characters and a NUL and the call reports -1. With 3, or with a port out of
    // range, the text stays as it was.
    size_t size;
    int port;
    int result;
    const char *after;
  } sets[] = {
      {"", 64, 9000, 0, "0.0.0.0:9000"},
      {":1234", 64, 9000, 0, "0.0.0.0:9000"},
      {"192.168.1.5:7777", 64, 7790, 0, "192.168.1.5:7790"},
      {"myhost", 64, 80, 0, "myhost:80"},
      {"10.1.2.3:1", 8, 40000, -1, "10.1.2."},  // 13 characters into 8 bytes: cut
      {"h:1", 64, 0, -1, "h:1"},
      {"h:1", 64, 65536, -1, "h:1"},
      {"h:1", 3, 80, -1, "h:1"},
  };
  for (const SetCase &c : sets) {
    // The array is larger than the sizes 3 and 8 in the table, so those rows test the limit passed
    // in and not the real end of the memory.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.before);
    EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result) << c.before << " " << c.port;
    EXPECT_STREQ(buf, c.after) << c.before << " " << c.port;
  }
  // The host part keeps at most 63 characters.
  char longer[200];
  std::memset(longer, 'h', 100);
  // The text is 100 letters and ":5". Cutting the host part is no failure: the call below still
  // returns 0 and the new port follows the 63 kept letters.
  std::snprintf(longer + 100, 100, ":5");
  EXPECT_EQ(launcher_endpoint_set_port(longer, sizeof longer, 6000), 0);
  EXPECT_EQ(std::string(longer), std::string(63, 'h') + ":6000");
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 80), -1);
}

TEST(UdpPorts, RangesOfTheProbeAndTheSearch) {
  EXPECT_EQ(launcher_udp_port_available(0), 0);
  EXPECT_EQ(launcher_udp_port_available(65536), 0);
  EXPECT_EQ(launcher_udp_port_available(-1), 0);
  const int p = free_run(1);
  ASSERT_GT(p, 0);
  EXPECT_EQ(launcher_udp_port_available(p), 1);
  // The probe must not keep the port. With a span of one this search can only return p, so a
  // socket left open by the call above would make it fail.
  EXPECT_EQ(launcher_udp_find_free_port(p, 1), p);
  // A start out of range searches from 7777; the search never goes past 65535.
  const int from_default = launcher_udp_find_free_port(0, 40);
  EXPECT_GE(from_default, 7777);
  // A span of 40 from 7777 ends at 7816.
  EXPECT_LT(from_default, 7777 + 40);
  const int top = launcher_udp_find_free_port(65530, 0);
  // Which of the last six ports are free depends on the machine, so -1 is accepted as well as a
  // port from 65530 to 65535.
  EXPECT_TRUE(top == -1 || (top >= 65530 && top <= 65535)) << top;
  // The guest's address needs 16 bytes even while a port is free.
  char small[15];
  EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
}

TEST(UdpPorts, PortsHeldByAnotherProcessAreTakenAndSkipped) {
  // Three ports in a row are needed: two to hold, and p + 2 for the search to land on.
  const int p = free_run(3);
  ASSERT_GT(p, 0);
  {
    // The holder lives in this inner block, so its ports are given back before the last check of
    // the test.
    PortHolder held({p, p + 1});
    ASSERT_TRUE(held.ready()) << "python3 could not hold the ports";
    EXPECT_EQ(launcher_udp_port_available(p), 0);
    EXPECT_EQ(launcher_udp_port_available(p + 1), 0);
    EXPECT_EQ(launcher_udp_find_free_port(p, 32), p + 2);
    // The span counts ports from the start, so 2 covers p and p + 1 and never tries p + 2.
    EXPECT_EQ(launcher_udp_find_free_port(p, 2), -1) << "both ports of the span are held";
    EXPECT_EQ(launcher_udp_find_free_port(p + 1, 1), -1);
  }
  EXPECT_EQ(launcher_udp_port_available(p), 1) << "free again once the other process ended";
}

TEST(UdpPorts, TheGuestSkipsAHeldPort) {
  char before[64];
  ASSERT_EQ(launcher_udp_prepare_guest_bind(before, sizeof before), 0);
  const int first = launcher_endpoint_port(before);
  // The guest's range is 7778 to 7809, which leaves out the default port 7777.
  ASSERT_GE(first, 7778);
  ASSERT_LE(first, 7809);
  EXPECT_EQ(std::string(before), "0.0.0.0:" + std::to_string(first));
  PortHolder held({first});
  // Wait for the holder before searching again, or the port might not be taken yet.
  ASSERT_TRUE(held.ready());
  char after[64];
  ASSERT_EQ(launcher_udp_prepare_guest_bind(after, sizeof after), 0);
  // This needs a second free port above the first one, so at least two ports of the range must be
  // free on the machine.
  EXPECT_GT(launcher_endpoint_port(after), first);
  EXPECT_LE(launcher_endpoint_port(after), 7809);
}

// ---- the host's records ---------------------------------------------------------------------------

int32_t seat_only(void *, int32_t, LatticeLauncherCNetplayMember *out) {
  out->seat = 3;
  return 1;
}
int32_t unterminated(void *, int32_t, LatticeLauncherCNetplayLobby *out) {
  // No byte of the record is zero after this, so clearing it beforehand does not help: only a NUL
  // written after the callback can end the texts.
  std::memset(out, 'x', sizeof *out);
  return 1;
}
int32_t address_unterminated(void *, int32_t, LatticeLauncherCNetplayAddress *out) {
  std::memset(out, 'a', sizeof *out);
  return 1;
}
int32_t plan_unterminated(void *, int32_t, LatticeLauncherCNetplayPlanEntry *out) {
  std::memset(out, 'p', sizeof *out);
  return 1;
}
int32_t config_unterminated(void *, NetplayConfig *out) {
  std::memset(out, 'c', sizeof *out);
  return 1;
}

TEST(NetplayRecords, ZeroFilledBeforeTheHostAndEndedAfter) {
  NpTestHost host;
  LatticeLauncherCNetplayCallbacks t;
  np_test_host_init(&host, &t);
  // A host that fills only the seat leaves every other field empty.
  t.member_get = seat_only;
  LatticeLauncherCNetplayMember m;
  // Stale bytes are put in first. Fields the callback leaves alone read as empty only if the
  // reader clears the record.
  std::memset(&m, 0xAA, sizeof m);
  ASSERT_TRUE(np_get_member(&t, 0, &m));
  EXPECT_EQ(m.seat, 3);
  EXPECT_STREQ(m.name, "");
  EXPECT_EQ(m.ready + m.host + m.latency_ms + m.local + m.bios_known + m.has_scph_dump + m.uses_openbios, 0);
  // Texts without a NUL end at the last byte of their array.
  t.list_get = unterminated;
  LatticeLauncherCNetplayLobby l;
  ASSERT_TRUE(np_get_lobby(&t, 0, &l));
  // The expected lengths are the array sizes less one byte for the NUL: 40, 64 and 96.
  EXPECT_EQ(std::strlen(l.id), 39u);
  EXPECT_EQ(std::strlen(l.name), 63u);
  EXPECT_EQ(std::strlen(l.game), 95u);
  t.local_address = address_unterminated;
  LatticeLauncherCNetplayAddress a;
  ASSERT_TRUE(np_get_address(&t, 0, &a));
  EXPECT_EQ(std::strlen(a.ip), 63u);
  EXPECT_EQ(std::strlen(a.label), 63u);
  t.plan_get = plan_unterminated;
  LatticeLauncherCNetplayPlanEntry e;
  ASSERT_TRUE(np_get_plan_entry(&t, 0, &e));
  EXPECT_EQ(std::strlen(e.subtitle), 31u);
  EXPECT_EQ(std::strlen(e.name), 63u);
  EXPECT_EQ(std::strlen(e.status), 95u);
  t.launch_config = config_unterminated;
  NetplayConfig c;
  ASSERT_TRUE(np_get_launch_config(&t, &c));
  EXPECT_EQ(std::strlen(c.bind), 63u);
  EXPECT_EQ(std::strlen(c.peer), 63u);
  // A missing slot or a refused row: no row, and the record still empty.
  t.member_get = nullptr;
  // Filled again, so that the zero seat below cannot be left over from the earlier successful
  // read.
  std::memset(&m, 0xAA, sizeof m);
  EXPECT_FALSE(np_get_member(&t, 0, &m));
  EXPECT_EQ(m.seat, 0);
  // The record still holds the x's from above, so the empty name shows that it is cleared even
  // when there is no table.
  EXPECT_FALSE(np_get_lobby(nullptr, 0, &l));
  EXPECT_STREQ(l.name, "");
  np_test_host_init(&host, &t);
  host.lobby_count = 1;
  // The host refuses row 0 although its count says that there is one.
  host.lobby_fail_index = 0;
  EXPECT_FALSE(np_get_lobby(&t, 0, &l));
  // Counts: a missing slot or a negative answer is none.
  host.member_count = -4;
  EXPECT_EQ(np_count(&t, t.member_count), 0);
  EXPECT_EQ(np_count(&t, nullptr), 0);
  host.member_count = 3;
  EXPECT_EQ(np_count(&t, t.member_count), 3);
}

TEST(NetplayRecords, OnlyAModelThatOffersNetplayHasATable) {
  NpTestHost host;
  LatticeLauncherCNetplayCallbacks t;
  np_test_host_init(&host, &t);
  static LauncherModel m;
  launcher_model_init(&m, nullptr, nullptr, nullptr);
  EXPECT_EQ(np_table(&m), nullptr);
  m.netplay = &t;
  // Both the pointer and the flag are required. The pointer alone must not turn netplay on.
  EXPECT_EQ(np_table(&m), nullptr) << "a table without the flag";
  m.netplay_available = true;
  EXPECT_EQ(np_table(&m), &t);
  EXPECT_EQ(np_table(nullptr), nullptr);
}

}  // namespace
