/*
 * Checks the layer that composes report lines and the sinks that receive them. The steps of a
 * ReportWriter are run against a StringSink and compared byte by byte, which pins the rules for
 * columns, blanks and centring. The FileSink tests then look at the file on disk: contents after
 * Close, messages when it cannot be opened, and what remains after an exception.
 */
#include "report/report_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "base/error.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

// Returns the text even when the last line was never ended, which lets a case look at a part of a
// line.
std::string Compose(const std::function<void(ReportWriter&)>& steps) {
  StringSink sink;
  ReportWriter writer(sink);
  steps(writer);
  return sink.text();
}

TEST(ReportWriterTest, LineCompositionSteps) {
  const struct {
    const char* label;
    std::function<void(ReportWriter&)> steps;
    std::string bytes;
  } cases[] = {
      {"text and end",
       [](ReportWriter& w) {
         w.Text("ab");
         w.EndLine();
       },
       "ab\r\n"},
      {"blanks",
       [](ReportWriter& w) {
         w.Blanks(3);
         w.Text("x");
         w.Blanks(0);
         w.Blanks(-2);
       },
       "   x"},
      {"advance",
       [](ReportWriter& w) {
         w.Text("ab");
         // Columns count from 1, so after two characters the writer stands in column 3 and two
         // blanks bring it to 5.
         w.AdvanceTo(5);
         w.Text("c");
       },
       "ab  c"},
      {"advance to the current column",
       [](ReportWriter& w) {
         w.Text("ab");
         w.AdvanceTo(3);
         w.Text("c");
       },
       "abc"},
      {"advance below 1 is 1",
       [](ReportWriter& w) {
         w.AdvanceTo(-4);
         w.Text("c");
       },
       "c"},
      {"advance past the column ends the line first",
       [](ReportWriter& w) {
         w.Text("abcdef");
         // Six characters leave the writer in column 7, past the target. It ends the line and puts
         // two blanks on the new one.
         w.AdvanceTo(3);
         w.Text("c");
       },
       "abcdef\r\n  c"},
      {"centred 18", [](ReportWriter& w) { w.CentredLine(std::string(18, 'x')); },
       std::string(30, ' ') + std::string(18, 'x') + "\r\n"},
      {"centred 48", [](ReportWriter& w) { w.CentredLine(std::string(48, 'x')); },
       std::string(15, ' ') + std::string(48, 'x') + "\r\n"},
      {"centred empty", [](ReportWriter& w) { w.CentredLine(""); }, std::string(39, ' ') + "\r\n"},
      {"centred too long", [](ReportWriter& w) { w.CentredLine(std::string(90, 'x')); },
       std::string(90, 'x') + "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compose(c.steps), c.bytes) << c.label;
}

TEST(ReportWriterTest, FileSinkWritesAndReportsFailures) {
  testing::TempDir dir;
  {
    FileSink file(dir.File("R.TXT"), "R.TXT");
    ReportWriter writer(file);
    writer.Text(std::string(100000, 'x'));
    writer.EndLine();
    file.Close();
  }
  EXPECT_EQ(dir.Read("R.TXT"), std::string(100000, 'x') + "\r\n");

  dir.Write("RO.TXT", "old");
  // File modes do not hold back the superuser, so this part needs an ordinary user to see the
  // error.
  ASSERT_EQ(chmod(dir.File("RO.TXT").c_str(), 0444), 0);
  try {
    FileSink file(dir.File("RO.TXT"), "RO.TXT");
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot write file RO.TXT: Permission denied");
  }
  EXPECT_EQ(dir.Read("RO.TXT"), "old");

  try {
    // The second argument is the name for messages: the error shows SUCH.TXT without the
    // directory. A file that exists but is closed to writing gives "cannot write" instead of
    // "cannot create".
    FileSink file(dir.File("NO/SUCH.TXT"), "SUCH.TXT");
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot create file SUCH.TXT: No such file or directory");
  }
}

TEST(ReportWriterTest, FileSinkKeepsWhatWasComposedWhenLeftEarly) {
  testing::TempDir dir;
  try {
    FileSink file(dir.File("R.TXT"), "R.TXT");
    ReportWriter writer(file);
    writer.Text("half");
    // Close is not called here; the text reaches the file when the sink is destroyed while the
    // exception unwinds the block.
    throw FatalError("stop");
  } catch (const FatalError&) {
  }
  EXPECT_EQ(dir.Read("R.TXT"), "half");
}

}  // namespace
}  // namespace kavrint
