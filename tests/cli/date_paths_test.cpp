// `ravelin-cli decode` on its whole-line path against the same command with
// RAVELIN_FIELD_EVENTS=1, over the generated layouts and data of
// tests/support/datecases.h ("." separated dates, dates where the calendar
// turns): exit code, standard output and standard error byte for byte, in
// the user's short dates of a few locales and in ISO forms. The rows are
// what the user gets, so a date one path takes and the other refuses shows
// here as it would to them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "clirun.h"
#include "datecases.h"

namespace {

namespace fs = std::filesystem;

// Exit code, standard output and standard error of decode on dir's files.
std::string Decode(const fs::path& dir, const std::string& env, bool events) {
  const std::string files = "'" + (dir / "l.rvl").string() + "' '" + (dir / "d.txt").string() + "'";
  return ravelin::clirun::RunDecode(RAVELIN_CLI, dir, env + " ", files, events);
}

struct Setting {
  const char* Name;
  const char* Env;  // the locale (C: the ISO forms)
};

class DateDecodePaths : public ::testing::TestWithParam<Setting> {};

TEST_P(DateDecodePaths, WholeLinesAsEvents) {
  char tmpl[] = "/tmp/ravelin-datepaths-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::mt19937 rng(1900);
  int refused = 0, read = 0;
  for (int i = 0; i < 40; ++i) {
    const auto c = ravelin::cases::MakeDateCase(rng);
    std::ofstream(dir / "l.rvl", std::ios::binary) << c.Layout;
    std::ofstream(dir / "d.txt", std::ios::binary) << c.Data;
    const std::string whole = Decode(dir, GetParam().Env, false);
    ASSERT_EQ(whole, Decode(dir, GetParam().Env, true))
        << "case " << i << " " << GetParam().Env << "\n"
        << c.Layout << "---\n"
        << c.Data;
    (whole.rfind("exit 0", 0) == 0 ? read : refused) += 1;
  }
  fs::remove_all(dir);
  // Files read to their end and files that end at a date that does not exist.
  EXPECT_GT(read, 5);
  EXPECT_GT(refused, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, DateDecodePaths,
    ::testing::Values(Setting{"ptBR", "LC_ALL=pt_BR.UTF-8"}, Setting{"deDE", "LC_ALL=de_DE.UTF-8"},
                      Setting{"enUS", "LC_ALL=en_US.UTF-8"}, Setting{"C", "LC_ALL=C"}),
    [](const ::testing::TestParamInfo<Setting>& p) { return std::string(p.param.Name); });

}  // namespace
