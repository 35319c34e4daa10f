// `ravelin-cli decode` on its whole-line path against the same command with
// RAVELIN_FIELD_EVENTS=1 (every value through its own event): standard
// output, standard error, exit code and every CSV file byte for byte, over
// seeded generated layouts and data and the sample files whole, cut and
// spoiled.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "clirun.h"
#include "decodecases.h"

namespace {

namespace fs = std::filesystem;

using ravelin::clirun::Slurp;

// Everything a run leaves: exit code, both outputs, the CSV files.
std::string RunDecode(const fs::path& dir, const std::string& env, const std::string& args,
                      bool events) {
  return ravelin::clirun::RunDecode(RAVELIN_CLI, dir, env, args, events);
}

void Compare(const fs::path& dir, const std::string& layout, const std::string& data,
             const std::string& what) {
  std::ofstream(dir / "l.rvl", std::ios::binary) << layout;
  std::ofstream(dir / "d.txt", std::ios::binary) << data;
  const std::string files = "'" + (dir / "l.rvl").string() + "' '" + (dir / "d.txt").string() + "'";
  // The user's own decimal comma and date pattern make CSV values that
  // need quotes where ISO ones do not.
  const std::pair<const char*, const char*> runs[] = {{"LC_ALL=C ", " --format jsonl"},
                                                      {"LC_ALL=C ", " --format csv"},
                                                      {"LC_ALL=pt_BR.UTF-8 ", " --format jsonl"},
                                                      {"LC_ALL=pt_BR.UTF-8 ", " --format csv"},
                                                      {"", " --format jsonl --iso"},
                                                      {"", " --format csv --iso"},
                                                      // One core: the reader makes batches alone.
                                                      {"taskset -c 0 ", " --format jsonl"},
                                                      {"taskset -c 0 ", " --format csv --iso"}};
  for (const auto& [env, format] : runs) {
    const std::string args = files + format;
    ASSERT_EQ(RunDecode(dir, env, args, false), RunDecode(dir, env, args, true))
        << what << " " << env << format << "\n"
        << layout << "---\n"
        << data;
  }
}

TEST(DecodePaths, GeneratedCases) {
  char tmpl[] = "/tmp/ravelin-paths-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::mt19937 rng(20250214);
  for (int i = 0; i < 80; ++i) {
    const auto c = ravelin::cases::MakeDecodeCase(rng);
    Compare(dir, c.Layout, c.Data, "case " + std::to_string(i));
  }
  fs::remove_all(dir);
}

TEST(DecodePaths, SampleFilesWholeCutAndSpoiled) {
  char tmpl[] = "/tmp/ravelin-paths-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::string layout = Slurp(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string data = Slurp(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  Compare(dir, layout, data, "whole");
  for (std::size_t cut : {data.size() - 1, data.size() - 3, data.size() / 2 + 7})
    Compare(dir, layout, data.substr(0, cut), "cut at " + std::to_string(cut));
  std::mt19937 rng(99);
  for (int i = 0; i < 12; ++i) {
    std::string spoiled = data;
    const std::size_t at = rng() % spoiled.size();
    spoiled[at] = "9A,\"\xE9\r"[rng() % 6];
    Compare(dir, layout, spoiled, "byte " + std::to_string(at));
  }
  fs::remove_all(dir);
}

// A file of many batches (the sample's details over and over): rows made on
// other threads come out in line order, and a failure far into the file
// ends the run where the event path ends it.
TEST(DecodePaths, LongFilesFailingFarIn) {
  char tmpl[] = "/tmp/ravelin-paths-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::string layout = Slurp(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string data = Slurp(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  constexpr std::size_t kLine = 242;  // 240 bytes and CR LF
  const std::string head = data.substr(0, 2 * kLine), details = data.substr(2 * kLine, 6 * kLine),
                    tail = data.substr(8 * kLine);
  std::string longFile = head;
  for (int i = 0; i < 1500; ++i) longFile += details;
  longFile += tail;
  // A T line's due date (column 74) and identifier (column 14), rep times in.
  auto detail = [&](int rep) { return 2 * kLine + static_cast<std::size_t>(rep) * 6 * kLine; };
  std::string badDate = longFile, badDateThenId = longFile;
  badDate.replace(detail(1200) + 73, 8, "31022026");
  badDateThenId.replace(detail(700) + 73, 8, "00132026");
  badDateThenId[detail(900) + 13] = 'Z';
  std::string idOnly = longFile;
  idOnly[detail(1100) + 13] = 'Z';
  Compare(dir, layout, longFile, "long");
  Compare(dir, layout, badDate, "long, bad date far in");
  Compare(dir, layout, badDateThenId, "long, bad date then no type");
  Compare(dir, layout, idOnly, "long, no type far in");
  Compare(dir, layout, longFile.substr(0, longFile.size() - 100), "long, cut");
  fs::remove_all(dir);
}

}  // namespace
