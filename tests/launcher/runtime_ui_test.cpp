// The in-game settings overlay's model: sections, input and wrapping, adjustment of every kind,
// status, text editing, failing callbacks and allocations, and the standard item set.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/lattice_runtime_ui_internal.h"
#include "runtime_ui_host.h"

using namespace runtime_ui_test;

namespace {

// Drives the settings overlay through its C interface and checks the outcome in the overlay's own
// fields and in a Host that records what the callbacks did. Ui owns one overlay and turns a key
// press into an input call. OneItem combines a Host, one item and a Ui with that item already
// selected, so a test can press keys at once. The allocation test swaps in a counting allocator
// that works through global counters, so overlays made under it must be destroyed before it is
// removed. The last tests build overlays from a bit mask of standard items.
constexpr int kMenu = LATTICE_RUNTIME_UI_MENU, kBack = LATTICE_RUNTIME_UI_BACK, kUp = LATTICE_RUNTIME_UI_UP,
              kDown = LATTICE_RUNTIME_UI_DOWN, kLeft = LATTICE_RUNTIME_UI_LEFT, kRight = LATTICE_RUNTIME_UI_RIGHT,
              kAccept = LATTICE_RUNTIME_UI_ACCEPT;

// Owns the overlay and destroys it at the end of the scope. The pointer may be null, because
// destroy accepts null. A test that destroys the overlay itself must set ui to null afterwards,
// and a Ui must not be copied: either way the same overlay would be destroyed twice.
struct Ui {
  LatticeRuntimeUi *ui;
  explicit Ui(LatticeRuntimeUi *p) : ui(p) {}
  ~Ui() { lattice_runtime_ui_destroy(ui); }
  // Sends a key going down; a release needs a direct call with 0 as the third argument. repeat = 1
  // stands for a key that is being held. The result is 1 when the overlay used the input and 0
  // when it did not.
  int press(int action, int repeat = 0) { return lattice_runtime_ui_handle_input(ui, action, 1, repeat); }
  std::vector<std::string> sections() const {
    return std::vector<std::string>(ui->section_names, ui->section_names + ui->section_count);
  }
  // An empty string means that the current section and selection lead to no item, so a bad
  // position shows up as a failed comparison and not as a null dereference.
  std::string selected_key() const {
    const LatticeRuntimeUiItem *it = lattice_runtime_ui_section_item(ui, ui->current_section, ui->selection);
    return it ? it->key : "";
  }
};

// One item in its own section, opened with that item selected.
struct OneItem {
  // The order of these members matters: the descriptor is built from host and the address of the
  // item, and the overlay from the descriptor. Destruction runs backwards, so host is still alive
  // when the overlay, usually still open, reports that it closes.
  Host host;
  LatticeRuntimeUiItem it;
  LatticeRuntimeUiDesc d;
  Ui ui;
  // Opening shows the section list, where left, right and accept do not yet reach an item, so
  // section 0 is entered as well. Its only item is then the selected one.
  explicit OneItem(const LatticeRuntimeUiItem &i) : it(i), d(host.desc(&it, 1)), ui(lattice_runtime_ui_create(&d)) {
    lattice_runtime_ui_open(ui.ui);
    lattice_runtime_ui_enter_section(ui.ui, 0);
  }
  // Returns a reference so that a test can read what the overlay stored and also plant a starting
  // value, as in toggle.value() = 7.
  int &value() { return host.values[it.key]; }
};

TEST(RuntimeUiModel, SectionsInOrderOfFirstUse) {
  Host host;
  // Display is used again by the third item, which must join section 0 and not open a new one, so
  // a and c become items 0 and 1 there. A null and an empty section name both count as no section.
  const LatticeRuntimeUiItem items[] = {item("a", "Display", 0), item("b", "Graphics", 0), item("c", "Display", 0),
                                        item("d", nullptr, 0), item("e", "", 0)};
  const LatticeRuntimeUiDesc d = host.desc(items, 5);
  Ui u(lattice_runtime_ui_create(&d));
  ASSERT_NE(u.ui, nullptr);
  EXPECT_EQ(u.sections(), (std::vector<std::string>{"Display", "Graphics", "Settings"}));
  ASSERT_EQ(lattice_runtime_ui_section_item_count(u.ui, 0), 2u);
  EXPECT_STREQ(lattice_runtime_ui_section_item(u.ui, 0, 0)->key, "a");
  EXPECT_STREQ(lattice_runtime_ui_section_item(u.ui, 0, 1)->key, "c");
  // Index 2 is one past the two items, and the lookup answers null. Asking for the count of
  // section 3, one past the last section, gives 0 in the same way.
  EXPECT_EQ(lattice_runtime_ui_section_item(u.ui, 0, 2), nullptr);
  // Items without a section are listed under "Settings", where creation put them.
  ASSERT_EQ(lattice_runtime_ui_section_item_count(u.ui, 2), 2u);
  EXPECT_STREQ(lattice_runtime_ui_section_item(u.ui, 2, 1)->key, "e");
  EXPECT_EQ(lattice_runtime_ui_section_item_count(u.ui, 3), 0u);

  // One thing is broken at a time: first a count of 0 with a good array, then a count of 1 with no
  // array. Creation must return null in both cases, so there is nothing to destroy.
  LatticeRuntimeUiDesc empty = d;
  empty.item_count = 0;
  EXPECT_EQ(lattice_runtime_ui_create(&empty), nullptr);
  empty.item_count = 1;
  empty.items = nullptr;
  EXPECT_EQ(lattice_runtime_ui_create(&empty), nullptr);
  EXPECT_EQ(lattice_runtime_ui_create(nullptr), nullptr);
}

TEST(RuntimeUiModel, OpenCloseAndInputResults) {
  Host host;
  const LatticeRuntimeUiItem items[] = {item("a", "Display", 0), item("b", "Audio", 0)};
  const LatticeRuntimeUiDesc d = host.desc(items, 2);
  Ui u(lattice_runtime_ui_create(&d));

  EXPECT_EQ(u.press(kMenu, 1), 0);  // a held menu key does not open
  EXPECT_EQ(u.press(kAccept), 0);
  EXPECT_EQ(lattice_runtime_ui_handle_input(u.ui, kMenu, 0, 0), 0);  // release while closed
  EXPECT_FALSE(lattice_runtime_ui_is_open(u.ui));
  // Input that is ignored while closed must not reach the open callback either.
  EXPECT_TRUE(host.open_reports.empty());

  EXPECT_EQ(u.press(kMenu), 1);
  EXPECT_TRUE(lattice_runtime_ui_is_open(u.ui));
  EXPECT_EQ(host.open_reports, (std::vector<int>{1}));
  EXPECT_EQ(lattice_runtime_ui_handle_input(u.ui, kDown, 0, 0), 1);  // release while open: used, no effect
  EXPECT_EQ(u.ui->current_section, 0u);
  EXPECT_EQ(u.press(99), 1);
  EXPECT_EQ(u.press(kMenu, 1), 1);  // a held menu key does not close
  EXPECT_TRUE(lattice_runtime_ui_is_open(u.ui));

  // Back inside a section leaves it; back in the section list closes.
  u.press(kAccept);
  EXPECT_TRUE(u.ui->in_section);
  // A repeat of back is ignored, so holding the key cannot leave the section and then go on to
  // close the overlay.
  u.press(kBack, 1);
  EXPECT_TRUE(u.ui->in_section);
  u.press(kBack);
  EXPECT_FALSE(u.ui->in_section);
  EXPECT_TRUE(lattice_runtime_ui_is_open(u.ui));
  u.press(kBack);
  EXPECT_FALSE(lattice_runtime_ui_is_open(u.ui));
  EXPECT_EQ(host.open_reports, (std::vector<int>{1, 0}));

  // Opening again keeps the current section but shows the list; destroying an open overlay reports 0.
  u.press(kMenu);
  // Moves to section 1, so that the check after reopening can tell a kept section from one reset
  // to 0.
  u.press(kDown);
  lattice_runtime_ui_close(u.ui);
  lattice_runtime_ui_open(u.ui);
  lattice_runtime_ui_open(u.ui);  // already open: no second report
  EXPECT_EQ(u.ui->current_section, 1u);
  EXPECT_FALSE(u.ui->in_section);
  lattice_runtime_ui_destroy(u.ui);
  u.ui = nullptr;
  // Three openings and three closings: by key and key, by key and close call, by open call and
  // destroy. The doubled open added no entry.
  EXPECT_EQ(host.open_reports, (std::vector<int>{1, 0, 1, 0, 1, 0}));

  // With a null overlay, input counts as not used, the overlay counts as closed, and destroy does
  // nothing.
  EXPECT_EQ(lattice_runtime_ui_handle_input(nullptr, kMenu, 1, 0), 0);
  EXPECT_EQ(lattice_runtime_ui_is_open(nullptr), 0);
  lattice_runtime_ui_destroy(nullptr);
}

TEST(RuntimeUiModel, UpDownWrapAndFollowRepeats) {
  Host host;
  const LatticeRuntimeUiItem items[] = {item("a", "One", 0), item("b", "One", 0), item("c", "One", 0),
                                        item("d", "Two", 0)};
  const LatticeRuntimeUiDesc d = host.desc(items, 4);
  Ui u(lattice_runtime_ui_create(&d));
  u.press(kMenu);
  u.press(kUp);
  EXPECT_EQ(u.ui->current_section, 1u);  // first to last
  u.press(kDown, 1);
  EXPECT_EQ(u.ui->current_section, 0u);  // last to first, on a repeat
  u.press(kLeft);
  u.press(kRight);
  EXPECT_FALSE(u.ui->in_section);  // left and right do nothing in the section list
  u.press(kAccept, 1);
  EXPECT_FALSE(u.ui->in_section);  // a held accept does not enter
  // Entering selects the first item. Up then wraps from a to c, and a repeated down wraps back to
  // a, so movement follows repeats here as it does in the section list.
  u.press(kAccept);
  EXPECT_EQ(u.selected_key(), "a");
  u.press(kUp);
  EXPECT_EQ(u.selected_key(), "c");
  u.press(kDown, 1);
  EXPECT_EQ(u.selected_key(), "a");
  // Two steps down put the selection on index 2. The ignored call below must leave it there; a
  // selection of 0 would show that the section had been entered again.
  u.press(kDown);
  u.press(kDown);
  EXPECT_EQ(u.selected_key(), "c");

  lattice_runtime_ui_enter_section(u.ui, 7);  // out of range: ignored
  EXPECT_EQ(u.ui->current_section, 0u);
  EXPECT_EQ(u.ui->selection, 2u);
  // A current section out of range leaves nothing to move through.
  u.ui->current_section = 9;
  // Section 9 has no items, so there is no count to wrap by. The selection is expected to drop
  // from 2 to 0.
  u.press(kDown);
  EXPECT_EQ(u.ui->selection, 0u);
  u.press(kRight);  // no selected item: nothing happens
  EXPECT_EQ(host.set_calls, 0);
}

TEST(RuntimeUiModel, HeldRightStepsARangeButFlipsAToggleOnce) {
  // With step 5, the press and the two repeats go from 0 through 5 and 10 to 15, and one repeated
  // left goes back to 10.
  OneItem range(item("r", "S", LATTICE_RUNTIME_UI_RANGE, 0, 100, 5));
  range.ui.press(kRight);
  range.ui.press(kRight, 1);
  range.ui.press(kRight, 1);
  EXPECT_EQ(range.value(), 15);
  range.ui.press(kLeft, 1);
  EXPECT_EQ(range.value(), 10);

  OneItem toggle(item("t", "S", LATTICE_RUNTIME_UI_TOGGLE));
  toggle.ui.press(kRight);
  toggle.ui.press(kRight, 1);
  toggle.ui.press(kRight, 1);
  EXPECT_EQ(toggle.value(), 1);
  // A stored 7 counts as on, so flipping gives 0 and the next flip gives 1. Accept, left and right
  // all flip a toggle; the direction plays no part.
  toggle.value() = 7;
  toggle.ui.press(kAccept);
  EXPECT_EQ(toggle.value(), 0);
  toggle.ui.press(kLeft);
  EXPECT_EQ(toggle.value(), 1);
}

TEST(RuntimeUiModel, AdjustmentTable) {
  static const char *const kFour[] = {"A", "B", "C", "D"};
  // 25 is not in this list, and the table expects 20 to the right and 30 to the left. That is what
  // stepping from index 0 gives: +1 reaches 20, and -1 wraps round to 30.
  static const int kTens[] = {10, 20, 30};
  // kind is written as a number: the rows with 2 are choices, those with 1 ranges, and 9 is a kind
  // the model does not know, which must step like a range.
  struct Case {
    const char *what;
    int kind, min, max, step;
    // With a count of 0 the number of choices is max - min + 1. For 5 to 7 that is three, so 7
    // wraps to 5. For 10 to 13 it is four: a start of -8 lies at index -18, one step right is -17,
    // and that wraps into 0..3 as 3, which is the value 13.
    size_t choice_count;
    const int *values;
    // In the rows near the int limits, start plus or minus step does not fit in an int. The result
    // must be clamped to max or min without the addition overflowing on the way.
    int start, direction, want;
    // False only for the range already at its max of 100, where the step changes nothing. In that
    // case no store, no change report and no status are expected.
    bool set_called;
  } cases[] = {
      {"four choices wrap up", 2, 0, 3, 1, 4, nullptr, 3, +1, 0, true},
      {"four choices wrap down", 2, 0, 3, 1, 4, nullptr, 0, -1, 3, true},
      {"choices from max-min+1", 2, 5, 7, 1, 0, nullptr, 7, +1, 5, true},
      {"valued choice not listed, right", 2, 0, 0, 1, 3, kTens, 25, +1, 20, true},
      {"valued choice not listed, left", 2, 0, 0, 1, 3, kTens, 25, -1, 30, true},
      {"valued choice steps by index", 2, 0, 0, 1, 3, kTens, 20, +1, 30, true},
      {"value far below min stays inside the choices", 2, 10, 13, 1, 0, nullptr, -8, +1, 13, true},
      {"range at max stays, no store", 1, 0, 100, 5, 0, nullptr, 100, +1, 100, false},
      {"range clamps to min", 1, 3, 100, 5, 0, nullptr, 6, -1, 3, true},
      {"step 0 counts as 1", 1, 0, 9, 0, 0, nullptr, 4, +1, 5, true},
      {"step near the int limit clamps", 1, 0, INT_MAX, INT_MAX, 0, nullptr, INT_MAX - 1, +1, INT_MAX, true},
      {"negative step near the int limit clamps", 1, INT_MIN, 0, INT_MAX, 0, nullptr, INT_MIN + 1, -1, INT_MIN,
       true},
      {"unknown kind steps like a range", 9, 0, 3, 2, 0, nullptr, 0, +1, 2, true},
  };
  for (const Case &c : cases) {
    LatticeRuntimeUiItem it = item("x", "S", c.kind, c.min, c.max, c.step);
    // The labels are set in every row, even where the count is 0, so a label array alone must not
    // decide how many choices there are.
    it.choice_labels = kFour;
    it.choice_count = c.choice_count;
    it.choice_values = c.values;
    // Each row gets its own Host, so the counters checked below belong to this one adjustment.
    OneItem o(it);
    o.value() = c.start;
    lattice_runtime_ui_adjust_current(o.ui.ui, c.direction, 0, 0);
    EXPECT_EQ(o.value(), c.want) << c.what;
    EXPECT_EQ(o.host.set_calls, c.set_called ? 1 : 0) << c.what;
    EXPECT_EQ(o.host.changed, c.set_called ? 1 : 0) << c.what;
    EXPECT_EQ(o.ui.ui->status_frames, c.set_called ? 90 : 0) << c.what;
  }
  // A choice with no choices at all does nothing.
  OneItem none(item("x", "S", 2, 5, 4));
  // No count is given, and max - min + 1 is 4 - 5 + 1 = 0, so the fallback yields no choices
  // either. The press must return before it wraps by zero.
  none.ui.press(kRight);
  EXPECT_EQ(none.host.set_calls, 0);
}

TEST(RuntimeUiModel, StatusAndFailingCallbacks) {
  OneItem o(item("r", "S", LATTICE_RUNTIME_UI_RANGE, 0, 10));
  o.ui.press(kRight);
  EXPECT_STREQ(o.ui.ui->status_text, "Saved");
  EXPECT_EQ(o.ui.ui->status_frames, 90);

  // A failing store, a failing read and a disabled item change nothing and show nothing.
  o.ui.ui->status_frames = 0;
  // The frame counter was set to 0 just before, so a non-zero value later could come only from one
  // of the presses that follow.
  o.host.fail_set = true;
  o.ui.press(kRight);
  EXPECT_EQ(o.value(), 1);
  EXPECT_EQ(o.host.changed, 1);
  EXPECT_EQ(o.ui.ui->status_frames, 0);
  o.host.fail_set = false;
  o.host.fail_get = true;
  // Taken as a snapshot because the failed store may have been counted too. What matters is that a
  // failed read leads to no further store call.
  const int calls = o.host.set_calls;
  o.ui.press(kRight);
  EXPECT_EQ(o.host.set_calls, calls);
  o.host.fail_get = false;
  o.host.disabled["r"] = true;
  o.ui.press(kRight);
  EXPECT_EQ(o.value(), 1);
  EXPECT_EQ(lattice_runtime_ui_item_enabled(o.ui.ui, &o.it), 0);
  EXPECT_EQ(o.ui.ui->status_frames, 0);

  // Without a store callback nothing is read or changed.
  o.host.disabled["r"] = false;
  // Removed from the descriptor the overlay itself holds, so the next press meets a null callback.
  o.ui.ui->desc.set_value = nullptr;
  o.ui.press(kRight);
  EXPECT_EQ(o.value(), 1);

  // Actions run on a fresh accept only; "Done" only when they succeed.
  OneItem act(item("go", "S", LATTICE_RUNTIME_UI_ACTION, 0, 0, 0));
  act.ui.press(kRight);
  act.ui.press(kAccept, 1);
  EXPECT_TRUE(act.host.activated.empty());
  act.host.fail_activate = true;
  act.ui.press(kAccept);
  EXPECT_EQ(act.ui.ui->status_frames, 0);
  act.host.fail_activate = false;
  act.ui.press(kAccept);
  // There is one entry only: the right press, the held accept and the failed attempt left none.
  EXPECT_EQ(act.host.activated, (std::vector<std::string>{"go"}));
  EXPECT_STREQ(act.ui.ui->status_text, "Done");
  EXPECT_EQ(act.ui.ui->status_frames, 90);
  // Running an action stores no setting, so it must not be reported as a change.
  EXPECT_EQ(act.host.changed, 0);
}

TEST(RuntimeUiModel, TextEditing) {
  OneItem o(item("name", "S", LATTICE_RUNTIME_UI_TEXT));
  // Longer than the edit buffer on purpose: of the 200 characters, 127 remain in front of the NUL.
  o.host.texts["name"] = std::string(200, 'x');
  EXPECT_EQ(lattice_runtime_ui_wants_text_input(o.ui.ui), 0);
  o.ui.press(kRight);  // not accept: no editing
  EXPECT_EQ(o.ui.ui->text_editing, 0);
  o.ui.press(kAccept);
  EXPECT_EQ(lattice_runtime_ui_wants_text_input(o.ui.ui), 1);
  EXPECT_EQ(std::strlen(o.ui.ui->edit_text), 127u);  // the callback's text cut to the buffer

  // The text stored is the argument, not the 127 characters still waiting in edit_text.
  EXPECT_EQ(lattice_runtime_ui_commit_text(o.ui.ui, &o.it, "Player"), 1);
  EXPECT_EQ(o.host.texts["name"], "Player");
  EXPECT_STREQ(o.ui.ui->status_text, "Saved");
  EXPECT_EQ(o.host.changed, 1);
  EXPECT_EQ(lattice_runtime_ui_wants_text_input(o.ui.ui), 1);  // a commit does not end editing
  EXPECT_EQ(lattice_runtime_ui_commit_text(o.ui.ui, &o.it, nullptr), 0);
  EXPECT_EQ(lattice_runtime_ui_commit_text(o.ui.ui, nullptr, "x"), 0);
  // When the host refuses the text, commit returns 0 and shows no status, and changed stays at the
  // 1 left by the commit of "Player".
  o.host.fail_text = true;
  o.ui.ui->status_frames = 0;
  EXPECT_EQ(lattice_runtime_ui_commit_text(o.ui.ui, &o.it, "Other"), 0);
  EXPECT_EQ(o.ui.ui->status_frames, 0);
  EXPECT_EQ(o.host.changed, 1);

  // Filled beforehand, so that an empty result proves the buffer is written even when the callback
  // fails.
  char out[8] = "junk";
  lattice_runtime_ui_current_text(o.ui.ui, &o.it, out, sizeof out);
  EXPECT_STREQ(out, "");  // failing callback: empty
  o.host.fail_text = false;
  lattice_runtime_ui_current_text(o.ui.ui, &o.it, out, sizeof out);
  EXPECT_STREQ(out, "Player");
  // 17 characters go into 8 bytes: seven of them, ending with the space, and the NUL.
  o.host.texts["name"] = "Longer than eight";
  lattice_runtime_ui_current_text(o.ui.ui, &o.it, out, sizeof out);
  EXPECT_STREQ(out, "Longer ");  // last byte always NUL
  // A null buffer with a non-zero size must be accepted; returning from the call is the whole
  // check.
  lattice_runtime_ui_current_text(o.ui.ui, &o.it, nullptr, 8);

  // Inside a section, menu closes the overlay at once, whereas back would first return to the
  // section list.
  o.ui.press(kMenu);  // closing ends editing
  EXPECT_EQ(o.ui.ui->text_editing, 0);
}

// ---- allocations failing in turn ---------------------------------------------------------------

int g_fail_at = -1, g_calls = 0, g_live = 0;
// Fails the call whose number, counted from 0, equals g_fail_at, and counts the others as live.
// The failed call is numbered too, so g_calls ends up above g_fail_at whenever the failure was
// reached. A g_fail_at of -1 matches no call.
void *counting_alloc(size_t n, size_t size) {
  if (g_calls++ == g_fail_at)
    return nullptr;
  ++g_live;
  return std::calloc(n, size);
}
// Freeing null is legal and belongs to no allocation; counting it would push g_live below 0 and
// hide a leak.
void counting_free(void *p) {
  if (p)
    --g_live;
  std::free(p);
}

// Keeps the counting functions installed for one scope and takes them out however the scope is
// left, so that they do not stay active in later tests.
struct CountingAllocator {
  CountingAllocator() { lattice_ui::set_allocator(counting_alloc, counting_free); }
  ~CountingAllocator() { lattice_ui::set_allocator(nullptr, nullptr); }
};

// Repeats a creation with allocation 0 failing, then 1, and so on. If creation makes N
// allocations, rounds 0 to N - 1 must each return null and leave nothing live. In round N nothing
// fails, an overlay must come back, and the loop ends, so N need not be known here.
template <typename Create>
void fail_each_allocation(Create create, const char *what) {
  CountingAllocator scoped;
  for (int fail = 0;; ++fail) {
    g_fail_at = fail;
    g_calls = 0;
    g_live = 0;
    LatticeRuntimeUi *ui = create();
    // Read before destroy, so that only the calls made by creation are counted.
    const int calls = g_calls;
    if (ui)
      lattice_runtime_ui_destroy(ui);
    // Checked after destroy, so it covers both the clean-up of a failed creation and the full
    // release of a finished overlay.
    EXPECT_EQ(g_live, 0) << what << ", allocation " << fail << " failing";
    // Had the failure been reached, calls would be at least fail + 1, so this holds only when
    // every allocation was granted.
    if (fail >= calls) {
      EXPECT_NE(ui, nullptr) << what;
      break;
    }
    EXPECT_EQ(ui, nullptr) << what << ", allocation " << fail << " failing";
  }
}

TEST(RuntimeUiModel, EveryAllocationFailingInTurnLeavesNothing) {
  Host host;
  const LatticeRuntimeUiItem items[] = {item("a", "Display", 0), item("b", "Audio", 0)};
  const LatticeRuntimeUiDesc d = host.desc(items, 2);
  fail_each_allocation([&] { return lattice_runtime_ui_create(&d); }, "create");
  LatticeRuntimeUiStandardDesc sd{};
  sd.base = d;
  // Bits 0 to 16 choose all 17 standard items. View modes and extra items are added so that any
  // allocations they cause get their turn to fail as well.
  sd.standard_items = 0x1FFFF;
  sd.view_modes = 6;
  sd.extra_items = items;
  sd.extra_item_count = 2;
  fail_each_allocation([&] { return lattice_runtime_ui_create_standard(&sd); }, "create_standard");
}

// ---- the standard item set ---------------------------------------------------------------------

LatticeRuntimeUiStandardDesc standard(Host &host, uint64_t bits) {
  // The braces zero every field, so a test sets only what it is about. The base descriptor brings
  // no items, since those come from the bits.
  LatticeRuntimeUiStandardDesc sd{};
  sd.base = host.desc(nullptr, 0);
  sd.standard_items = bits;
  return sd;
}

TEST(RuntimeUiStandard, AllItemsInTableOrder) {
  Host host;
  const LatticeRuntimeUiStandardDesc sd = standard(host, 0x1FFFF);
  Ui u(lattice_runtime_ui_create_standard(&sd));
  ASSERT_NE(u.ui, nullptr);
  // A position in this list is not the item's bit number. In the next test bit 10 gives an Audio
  // item and bit 12 a System item, while positions 10 and 12 here are LCD ghosting and the volume.
  const char *const keys[] = {
      "display.fullscreen",      "display.window_scale",  "display.view_mode",         "display.widescreen_hud",
      "graphics.integer_scale",  "graphics.linear_filter", "graphics.texture_filter",  "graphics.fmv_filter",
      "graphics.resolution_scale", "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled",
      "audio.volume",            "system.resume",         "system.save_state",         "system.load_state",
      "system.reset"};
  ASSERT_EQ(u.ui->desc.item_count, 17u);
  for (size_t i = 0; i < 17; ++i)
    EXPECT_STREQ(u.ui->desc.items[i].key, keys[i]) << i;
  EXPECT_EQ(u.sections(), (std::vector<std::string>{"Display", "Graphics", "Audio", "System"}));

  const LatticeRuntimeUiItem *items = u.ui->desc.items;
  EXPECT_STREQ(items[0].label, "Fullscreen");
  EXPECT_STREQ(items[0].help, "Choose windowed or fullscreen output.");
  EXPECT_EQ(items[0].choice_count, 3u);
  EXPECT_STREQ(items[0].choice_labels[2], "Exclusive");
  // Without a value list the index of the choice is itself the stored value.
  EXPECT_EQ(items[0].choice_values, nullptr);
  EXPECT_EQ(items[7].max, 3);
  EXPECT_STREQ(items[7].choice_labels[3], "Bicubic");
  EXPECT_EQ(items[12].min, 0);
  EXPECT_EQ(items[12].max, 100);
  EXPECT_EQ(items[12].step, 5);
  EXPECT_EQ(items[13].kind, LATTICE_RUNTIME_UI_ACTION);
  EXPECT_EQ(items[13].step, 0);
  EXPECT_EQ(items[3].kind, LATTICE_RUNTIME_UI_TOGGLE);
  EXPECT_EQ(items[3].max, 1);
  // No view mode offered beyond native: one choice.
  EXPECT_EQ(items[2].choice_count, 1u);
  EXPECT_STREQ(items[2].choice_labels[0], "Native");
}

TEST(RuntimeUiStandard, BitsViewModesMaximaAndExtras) {
  Host host;
  {
    // A section exists only if one of its items is chosen, so these two bits give Audio and System
    // and no empty Display or Graphics.
    const LatticeRuntimeUiStandardDesc sd = standard(host, (1ull << 11) | (1ull << 12));
    Ui u(lattice_runtime_ui_create_standard(&sd));
    EXPECT_EQ(u.sections(), (std::vector<std::string>{"Audio", "System"}));
    EXPECT_EQ(lattice_runtime_ui_section_item_count(u.ui, 0), 1u);
    EXPECT_EQ(lattice_runtime_ui_section_item_count(u.ui, 1), 1u);
  }
  {
    LatticeRuntimeUiStandardDesc sd = standard(host, 1ull << 2);
    // 4 sets bit 2 alone, which offers Native and Adaptive. Adaptive is the second label but is
    // still stored as 2, so right goes from 0 to 2 and then wraps back to 0.
    sd.view_modes = 4;
    Ui u(lattice_runtime_ui_create_standard(&sd));
    const LatticeRuntimeUiItem &vm = u.ui->desc.items[0];
    ASSERT_EQ(vm.choice_count, 2u);
    EXPECT_STREQ(vm.choice_labels[1], "Adaptive");
    EXPECT_EQ(vm.choice_values[1], 2);
    lattice_runtime_ui_open(u.ui);
    lattice_runtime_ui_enter_section(u.ui, 0);
    u.press(kRight);
    EXPECT_EQ(host.values["display.view_mode"], 2);
    u.press(kRight);
    EXPECT_EQ(host.values["display.view_mode"], 0);
    // 6 sets bits 1 and 2, so the fixed mode now stands between Native and Adaptive, under the
    // label given by the host.
    sd.view_modes = 6;
    sd.fixed_label = "Wide";
    Ui all(lattice_runtime_ui_create_standard(&sd));
    EXPECT_STREQ(all.ui->desc.items[0].choice_labels[1], "Wide");
    EXPECT_STREQ(all.ui->desc.items[0].choice_labels[2], "Adaptive");
  }
  {
    LatticeRuntimeUiStandardDesc sd = standard(host, (1ull << 1) | (1ull << 7));
    // Both maxima are still 0 here, which means the built-in limit of 8. Below, 3 is taken as
    // given, while -2 falls back to 8.
    Ui eight(lattice_runtime_ui_create_standard(&sd));
    EXPECT_EQ(eight.ui->desc.items[0].min, 1);
    EXPECT_EQ(eight.ui->desc.items[0].max, 8);
    EXPECT_EQ(eight.ui->desc.items[1].max, 8);
    sd.window_scale_max = 3;
    sd.resolution_scale_max = -2;
    Ui three(lattice_runtime_ui_create_standard(&sd));
    EXPECT_EQ(three.ui->desc.items[0].max, 3);
    EXPECT_EQ(three.ui->desc.items[1].max, 8);
  }
  {
    // Bits 20 and 21 lie above the 17 standard items and choose nothing, so creation fails just as
    // it does for a mask of 0.
    const LatticeRuntimeUiStandardDesc sd = standard(host, (1ull << 20) | (1ull << 21));
    EXPECT_EQ(lattice_runtime_ui_create_standard(&sd), nullptr);
    const LatticeRuntimeUiStandardDesc none = standard(host, 0);
    EXPECT_EQ(lattice_runtime_ui_create_standard(&none), nullptr);
    EXPECT_EQ(lattice_runtime_ui_create_standard(nullptr), nullptr);
  }
  {
    const LatticeRuntimeUiItem extras[] = {item("host.shader", "Display", 0), item("host.cheats", "Cheats", 0)};
    // Display holds its two standard items first and host.shader after them, while host.cheats
    // opens a new section behind Audio.
    LatticeRuntimeUiStandardDesc sd = standard(host, (1ull << 0) | (1ull << 10) | (1ull << 3));
    sd.extra_items = extras;
    sd.extra_item_count = 2;
    Ui u(lattice_runtime_ui_create_standard(&sd));
    EXPECT_EQ(u.sections(), (std::vector<std::string>{"Display", "Audio", "Cheats"}));
    ASSERT_EQ(lattice_runtime_ui_section_item_count(u.ui, 0), 3u);
    EXPECT_STREQ(lattice_runtime_ui_section_item(u.ui, 0, 1)->key, "display.widescreen_hud");
    EXPECT_STREQ(lattice_runtime_ui_section_item(u.ui, 0, 2)->key, "host.shader");
    // The object owns its copy: the host's array may go away.
    EXPECT_NE(u.ui->desc.items, extras);
  }
}

}  // namespace
