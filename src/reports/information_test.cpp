/*
 * Checks the information page byte for byte, then with other colours and framing flags, and last
 * with a directory that does not exist. The fixture works in a temporary directory and redirects
 * console output into a string, so a test can check both the file and the progress line. The
 * expected bytes are spelled out by hand, so a change to the page's text or widths has to be
 * repeated here.
 */
#include "reports/information.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config_record.h"
#include "io/console.h"
#include "log/log_writer.h"
#include "test_support.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::show_bytes;

// At file scope because capture_console is a plain function with no access to the fixture; SetUp
// clears it so that output does not carry over between tests.
std::string console_text;

void capture_console(int stream, const void* buf, uint64_t n) {
  // Other streams are dropped, so the comparisons of console_text cover stream 1 alone.
  if (stream == 1) console_text.append(static_cast<const char*>(buf), n);
}

class InformationTest : public test::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    console_text.clear();
    platform.console_write = capture_console;
    // Bytes as they are, even when the tests run on a terminal.
    platform.console_text = [](int) { return ConsoleText::bytes; };
    test::set_fake_clock(2024, 3, 5, 9, 0, 0);
    config.timeout = 0;
  }
};

// The page with every colour 0, packed by hand: attribute 3 and 0 take
// turns, 0x19 c n is a run of n bytes c.
Bytes default_page() {
  const Bytes c3 = "\x16\x01\x03";
  // The length is passed because the last byte is zero and would otherwise end the string early.
  const Bytes c0("\x16\x01\x00", 3);
  const Bytes lead = c3 + "\x19\x20\x05" + c0;  // colour 3, five spaces, colour 0
  const Bytes shade = "\xB0\xB0\r\n";
  Bytes f = "\x0C";
  f += lead + "\xDA\x19\xC4\x40\xBF\r\n";
  // " %-25s " and "%36s " meet in one colour: their padding is one run.
  f += lead + "\xB3 -* Tarvex *-" + "\x19\x20\x13" + "Caller and line usage bulletins \xB3" + shade;
  // The run count depends on the version text: 12 characters leave 13 blanks in %-25s, one
  // separator follows and %36s adds 6, which makes 20, or 0x14.
  f += lead + "\xB3 Version 1.08" + "\x19\x20\x14" + "For multi-line Maximus systems \xB3" + shade;
  f += lead + "\xC3\x19\xC4\x40\xB4" + shade;
  const Bytes blank = lead + "\xB3\x19\x20\x40\xB3" + shade;
  f += lead + "\xB3 Key Information:-" + "\x19\x20\x2E" + "\xB3" + shade;
  f += blank;
  f += lead + "\xB3 Callers Reports   Highlighted user names on these reports" + "\x19\x20\x06" + "\xB3" +
       shade;
  f += lead + "\xB3" + "\x19\x20\x13" + "indicate this user is new to the system." + "\x19\x20\x05" + "\xB3" +
       shade;
  f += blank;
  f += lead + "\xB3 Usage Reports" + "\x19\x20\x05" + "The <* symbol on the vertical axis of" +
       "\x19\x20\x08" + "\xB3" + shade;
  f += lead + "\xB3" + "\x19\x20\x13" + "these reports indicates the overall average. \xB3" + shade;
  f += blank;
  f += lead + "\xB3 Top User Reports  A + symbol before a name in these reports" + "\x19\x20\x04" + "\xB3" +
       shade;
  // The three blanks before the border stay as plain bytes, while the four in the row above are
  // packed as a run.
  f += lead + "\xB3" + "\x19\x20\x13" + "indicates the user is an old user who does   \xB3" + shade;
  f += lead + "\xB3" + "\x19\x20\x13" + "not call the system anymore." + "\x19\x20\x11" + "\xB3" + shade;
  f += lead + "\xC0\x19\xC4\x40\xD9" + shade;
  f += c3 + "\x19\x20\x08" + c0 + "\x19\xB0\x41\r\n";
  // The prompt: colour 3, pressenter 0, 0x01; resetcolour 0 is in force.
  f += c3 + c0 + "\x01";
  return f;
}

TEST_F(InformationTest, DefaultColoursGiveTheFixedPage) {
  write_information(config, colours, "./");
  EXPECT_EQ(show_bytes(test::read_file("tx_info.bbs")), show_bytes(default_page()));
  EXPECT_EQ(console_text, "\xFE Information          ... Ok.\n");
}

TEST_F(InformationTest, ColoursAndFramingOptions) {
  colours[colour::repborder] = 0x0B;
  colours[colour::repbbs] = 0x10;
  colours[colour::repshadow] = 0x108;  // only the low byte is the attribute
  colours[colour::pressenter] = 0x0E;
  colours[colour::resetcolour] = 0x07;
  // Compared with the default page, the expected bytes gain 0x0B after the leading 0x0C and 26
  // blanks in attribute 3 before the prompt.
  config.repflags = opt_nomore | opt_centreprompt;
  write_information(config, colours, "./");
  const Bytes f = test::read_file("tx_info.bbs");
  ASSERT_GT(f.size(), 2u);
  EXPECT_EQ(show_bytes(f.substr(0, 2)), show_bytes("\x0C\x0B"));
  // The literal is split before "Caller" because a hex escape takes in the hex digits that follow
  // it, here the C and the a. Attribute 0x10 is expected as two bytes, 0x10 0x90.
  const Bytes name_line =
      "\x16\x01\x03\x19\x20\x05\x16\x01\x0B\xB3\x16\x01\x10\x90 -* Tarvex *-\x19\x20\x13"
      "Caller and line usage bulletins \x16\x01\x0B\xB3\x16\x01\x08\xB0\xB0\r\n";
  EXPECT_NE(f.find(name_line), Bytes::npos) << show_bytes(f);
  const Bytes text_line = "\x16\x01\x03\x19\x20\x05\x16\x01\x0B\xB3\x19\x20\x40\xB3\x16\x01\x08\xB0\xB0\r\n";
  EXPECT_NE(f.find(text_line), Bytes::npos);
  const Bytes tail =
      "\x16\x01\x03\x19\x20\x08\x16\x01\x08\x19\xB0\x41\r\n"
      "\x16\x01\x03\x19\x20\x1A\x16\x01\x0E\x01\x16\x01\x07";
  // Ends the test if the file is shorter than the tail; the unsigned subtraction below would wrap
  // round and substr would throw.
  ASSERT_GE(f.size(), tail.size());
  EXPECT_EQ(show_bytes(f.substr(f.size() - tail.size())), show_bytes(tail));
}

TEST_F(InformationTest, MissingDirectoryIsReportedAndSkipped) {
  log_open(&run_log, "run.log", "TVX ", 0, 9, "!+?*$-#: ");
  write_information(config, colours, "no/such/dir/");
  // With position 0, rfind can match only at the start, so this tests the prefix and leaves the
  // wording after the dots open.
  EXPECT_EQ(console_text.rfind("\xFE Information          ... ", 0), 0u);
  EXPECT_EQ(console_text.back(), '\n');
  EXPECT_FALSE(test::file_exists("no/such/dir/tx_info.bbs"));
  log_close(&run_log);
  EXPECT_NE(test::read_file("run.log").find(" on file [no/such/dir/tx_info.bbs]"), std::string::npos);
}

}  // namespace
}  // namespace tarvex
