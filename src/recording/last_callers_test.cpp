/*
 * Checks what the list file holds after a caller is added: who is entered, which records stay, and
 * what short memory changes. The setup turns the privilege rules off and limits the list to three,
 * so a test switches on just the rules it is about. Files are compared byte for byte, which fixes
 * the order, oldest first, as well as the contents. The memory tests replace
 * `platform.free_memory`, whose answer decides between adding quietly, adding with a warning and
 * leaving the file alone.
 */
#include "recording/last_callers.h"

#include <filesystem>

#include "recording/callers_file.h"
#include "recording_test_fixture.h"

namespace tarvex::test {
namespace {

using fixtures::record_bytes;

class LastCallersTest : public RecordingTest {
 protected:
  // The base setup runs first, so the rules below hold whatever it puts into `config`.
  void SetUp() override {
    RecordingTest::SetUp();
    // Nothing matches the rules a reset leaves (level 0 lists out everyone).
    config.callprivilnolista = {no_level, 0xFFFFFFFFu};
    config.callprivilnolistb = {no_level, 0xFFFFFFFFu};
    config.callprivilmaskeda = {no_level, 0xFFFFFFFFu};
    config.callprivilmaskedb = {no_level, 0xFFFFFFFFu};
    config.callprivilhidden = {no_level, 0xFFFFFFFFu};
    // Must not be 0, which turns the list off; three is small enough to fill in a test.
    config.lastcallers = 3;
  }
};

// The defaults pass the filter: `times` is 7 because a value of 1 marks a new user, who is left
// out unless opt_listnewusers is set.
CallerRecord caller(const char* name, int16_t priv = 2, uint16_t times = 7, uint8_t flags = 0) {
  return fixtures::make_user(
      {.name = name, .times = times, .priv = priv, .flags = flags, .call = {2024, 3, 14, 9, 0, 0}});
}

TEST_F(LastCallersTest, FourthCallerDropsTheOldest) {
  const CallerRecord a = caller("First"), b = caller("Second"), c = caller("Third"), d = caller("Fourth");
  fixtures::write_callers_file(last_callers_name, {a, b, c});
  add_last_caller(config, d);
  // With three records read and a limit of three, keep is 3 - 1 = 2: Second and Third stay and
  // Fourth follows them. The size remains 720 bytes.
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), record_bytes(b) + record_bytes(c) + record_bytes(d)));
  EXPECT_TRUE(logged(" Added user to last n callers Fourth."));
}

// After `lastcallers` was lowered from 5 to 3 the file holds five: the two
// newest stay with the new caller, and the file is cut to three records.
TEST_F(LastCallersTest, LongerFileKeepsItsNewestAndIsCut) {
  const CallerRecord a = caller("First"), b = caller("Second"), c = caller("Third"), d = caller("Fourth"),
                     e = caller("Fifth"), f = caller("Sixth");
  fixtures::write_callers_file(last_callers_name, {a, b, c, d, e}, "torn");
  add_last_caller(config, f);
  // Five whole records are read and keep is again 2, counted from the end, so Fourth and Fifth
  // stay. The new list takes 720 bytes and the old file is longer, so it is emptied before the
  // write.
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), record_bytes(d) + record_bytes(e) + record_bytes(f)));
}

TEST_F(LastCallersTest, GrowsUntilFullAndStartsANewFile) {
  const CallerRecord a = caller("First"), b = caller("Second");
  // No file exists yet: the first add creates it with this one record.
  add_last_caller(config, a);
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), record_bytes(a)));
  // One record read is below the limit of three, so keep is 1 and nothing is dropped.
  add_last_caller(config, b);
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), record_bytes(a) + record_bytes(b)));
}

struct FilterCase {
  const char* what;
  int16_t priv;
  uint16_t times;
  uint8_t flags;
  uint16_t callflags;
  // Whether the caller is expected in the file.
  bool listed;
};

TEST_F(LastCallersTest, FilterOfNewUsersAndPrivilegeClasses) {
  config.callprivilnolista = {11, 0};  // hidden and up
  config.callprivilnolistb = {-1, 0};  // below a1: twits
  config.callprivilmaskeda = {9, 0};   // a2 and up
  config.callprivilmaskedb = {1, 0};   // below limited: a1, disgrace
  config.callprivilhidden = {7, 0};    // clerk and up, with the hidden mark
  const uint8_t hid = user_hidden_flag;
  // The order of the rules matters. Level 11 also meets the mask rule at 9, and -2 the one below
  // 1, so the nolist rows set opt_usenamemask: the mask would then let them in, and only the
  // nolist rules keep them out. A masked caller is decided by opt_usenamemask alone, before the
  // hidden rule is reached. The hidden rule needs the level, the mark and opt_usehiddennames
  // together, and opt_usenamemask lifts it.
  const FilterCase cases[] = {
      {"new user", 2, 1, 0, 0, false},
      {"new user, calllistnewusers", 2, 1, 0, opt_listnewusers, true},
      {"normal", 2, 7, 0, 0, true},
      {"nolista", 11, 7, 0, opt_usenamemask, false},
      {"nolistb", -2, 7, 0, opt_usenamemask, false},
      {"masked a", 10, 7, 0, 0, false},
      {"masked a, callusenamemask", 10, 7, 0, opt_usenamemask, true},
      {"masked b", 0, 7, 0, 0, false},
      {"masked b, callusenamemask", 0, 7, 0, opt_usenamemask, true},
      {"masked wins over hidden", 10, 7, hid, opt_usenamemask | opt_usehiddennames, true},
      {"hidden", 8, 7, hid, opt_usehiddennames, false},
      {"hidden, callusehiddennames off", 8, 7, hid, 0, true},
      {"hidden, callusenamemask", 8, 7, hid, opt_usehiddennames | opt_usenamemask, true},
      {"hidden class without the mark", 8, 7, 0, opt_usehiddennames, true},
      {"hidden mark below the class", 6, 7, hid, opt_usehiddennames, true},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a file at the start, its presence afterwards tells the outcome of this case alone.
    std::filesystem::remove(last_callers_name);
    config.callflags = c.callflags;
    add_last_caller(config, caller("Someone", c.priv, c.times, c.flags));
    EXPECT_EQ(file_exists(last_callers_name), c.listed);
  }
}

TEST_F(LastCallersTest, KeysMustAllBeHeld) {
  config.callprivilnolista = {no_level, 0x0300};  // keys A and B, any level
  CallerRecord one_key = caller("One key"), both = caller("Both keys");
  one_key.keys = 0x0100;
  // Holds both required bits, 0x0100 and 0x0200, and one more, which does not spoil the match.
  both.keys = 0x0301;
  add_last_caller(config, both);
  EXPECT_FALSE(file_exists(last_callers_name));
  // Has 0x0100 but lacks 0x0200, so the rule does not match and the caller is listed.
  add_last_caller(config, one_key);
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), record_bytes(one_key)));
}

// The replacement function takes no argument, so each memory test passes its figure through this
// variable before adding.
uint64_t free_bytes = 0;
uint64_t fake_free() { return free_bytes; }

TEST_F(LastCallersTest, PlentyOfMemoryIsNotAllTakenForTheBuffer) {
  // Asking for all of it would fail; the buffer only needs the file and one.
  free_bytes = uint64_t{1} << 62;
  platform.free_memory = fake_free;
  const CallerRecord a = caller("First"), b = caller("Second");
  fixtures::write_callers_file(last_callers_name, {a});
  add_last_caller(config, b);
  // The buffer is sized from the file: one record held plus one makes two, far below what the free
  // memory would allow.
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), record_bytes(a) + record_bytes(b)));
  EXPECT_FALSE(logged("!Allocation error"));
}

TEST_F(LastCallersTest, ShortMemoryWarnsAndStillAdds) {
  // Room for 110 records less the reserve of 50 leaves 60: below 100, so a warning is given, but
  // above 0, so the caller is still added.
  free_bytes = 240 * (50 + 60);
  platform.free_memory = fake_free;
  const CallerRecord a = caller("First"), b = caller("Second");
  fixtures::write_callers_file(last_callers_name, {a});
  add_last_caller(config, b);
  // ((110 - 60) * 240) / 1024 = 11
  EXPECT_TRUE(logged("?Warning limited memory (need 11k more)"));
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), record_bytes(a) + record_bytes(b)));
}

TEST_F(LastCallersTest, NoRoomLeavesTheFileAlone) {
  // One byte short of a 51st record: 12239 / 240 is 50, and less the reserve of 50 that leaves 0.
  free_bytes = 240 * 50 + 239;
  platform.free_memory = fake_free;
  const CallerRecord a = caller("First");
  fixtures::write_callers_file(last_callers_name, {a});
  add_last_caller(config, caller("Second"));
  // (110 - 0) * 240 / 1024 is 25 after rounding down.
  EXPECT_TRUE(logged("?Warning limited memory (need 25k more)"));
  EXPECT_TRUE(logged("!Allocation error, need 0, core 12239."));
  // The function returns before it opens the list, so the old record stays as it was.
  EXPECT_TRUE(same_bytes(read_file(last_callers_name), record_bytes(a)));
}

}  // namespace
}  // namespace tarvex::test
