// The program's report of a settings store that cannot be read: the platform's line, whole and
// flushed at once, one per line of the stream (the program gives standard error).
#include "app/store_problem_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/store_problem.h"

namespace {

struct TCloseFile {
  void operator()(std::FILE* File) const { std::fclose(File); }
};

std::string Contents(std::FILE* File) {
  std::string Text;
  std::rewind(File);
  for (int C; (C = std::fgetc(File)) != EOF;) Text += static_cast<char>(C);
  return Text;
}

TEST(StoreProblemReportTest, EachReportIsOneLineOnTheStreamAsSoonAsItIsMade) {
  const std::unique_ptr<std::FILE, TCloseFile> Stream(std::tmpfile());
  ASSERT_NE(Stream, nullptr);
  app::InstallStoreProblemReport(Stream.get());
  platform::ReportStoreProblem("/etc/xdg/vyx_darodi/HKEY_LOCAL_MACHINE.reg:4: the key line ...");
  platform::ReportStoreProblem("/home/u/.config/vyx_darodi/HKEY_CURRENT_USER.reg: not a file");
  const std::string Written = Contents(Stream.get());
  platform::SetStoreProblemReporter({});
  EXPECT_EQ(Written,
            "/etc/xdg/vyx_darodi/HKEY_LOCAL_MACHINE.reg:4: the key line ...\n"
            "/home/u/.config/vyx_darodi/HKEY_CURRENT_USER.reg: not a file\n");
}

}  // namespace
