// `ravelin-cli decode` on 0, 1, 2 and 4 worker threads against the same
// command with every value through its own event (RAVELIN_FIELD_EVENTS=1,
// no batches): JSON Lines and CSV, exit code, both outputs and every file
// byte for byte, over files of both sample layouts made by the benchmark's
// generator, whole and spoiled far in (a line of no type, a line end
// inside a line, a line a byte short, a number that is no number, a file
// cut inside a line).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "clirun.h"

namespace {

namespace fs = std::filesystem;

using ravelin::clirun::RunDecode;
using ravelin::clirun::Slurp;

struct Spoiled {
  const char* name;
  std::string data;
};

TEST(DecodeWorkers, GeneratedFilesOnEveryWorkerCount) {
  char tmpl[] = "/tmp/ravelin-workers-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const struct {
    const char* name;
    std::string layoutIn;  // empty: the sample's
    std::size_t line;      // with its terminator
    std::vector<std::size_t> idColumns;
  } layouts[] = {{"240", "", 242, {7, 13}}, {"400", RAVELIN_LAYOUT_400, 402, {0}}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    const fs::path data = dir / (std::string(l.name) + ".ret");
    const fs::path layout = dir / (std::string(l.name) + ".rvl");
    const std::string gen = std::string("'") + RAVELIN_BENCH_GEN + "' '" + data.string() + "' 3 '" +
                            layout.string() + "'" +
                            (l.layoutIn.empty() ? "" : " '" + l.layoutIn + "'") + " >/dev/null";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    const std::string whole = Slurp(data);
    ASSERT_GT(whole.size(), 3u << 20);
    ASSERT_EQ(whole.size() % l.line, 0u);
    // A line two thirds in, past many batches.
    const std::size_t far = (whole.size() / l.line * 2 / 3) * l.line;
    std::vector<Spoiled> files = {{"whole", whole}};
    std::string noType = whole;
    for (std::size_t c : l.idColumns) noType[far + c] = 'Z';
    files.push_back({"no type", noType});
    std::string lineEnd = whole;
    lineEnd[far + 100] = '\r';
    files.push_back({"a line end inside", lineEnd});
    files.push_back({"a byte short", std::string(whole).erase(far + 50, 1)});
    // The first field of every record type there is a number.
    std::string badNumber = whole;
    badNumber[far + 1] = 'X';
    files.push_back({"no number", badNumber});
    files.push_back({"cut", whole.substr(0, far + 30)});
    for (const Spoiled& f : files) {
      SCOPED_TRACE(f.name);
      const fs::path spoiled = dir / "d.ret";
      std::ofstream(spoiled, std::ios::binary | std::ios::trunc) << f.data;
      for (const char* format : {" --format jsonl", " --format csv"}) {
        const std::string args = "'" + layout.string() + "' '" + spoiled.string() + "'" + format;
        const std::string reference = RunDecode(RAVELIN_CLI, dir, "LC_ALL=C ", args, true);
        if (std::string_view(f.name) == "whole") {
          ASSERT_EQ(reference.rfind("exit 0\n", 0), 0u) << reference.substr(0, 2000);
        } else {
          ASSERT_EQ(reference.rfind("exit 1\n", 0), 0u) << reference.substr(0, 2000);
        }
        for (const char* workers : {"0", "1", "2", "4"}) {
          const std::string got =
              RunDecode(RAVELIN_CLI, dir, std::string("LC_ALL=C RAVELIN_WORKERS=") + workers + " ",
                        args, false);
          // Compared whole, but shown only where they part.
          if (got != reference) {
            std::size_t at = 0;
            while (at < got.size() && at < reference.size() && got[at] == reference[at]) ++at;
            const std::size_t from = at > 300 ? at - 300 : 0;
            ADD_FAILURE() << format << " workers " << workers << " differ at byte " << at
                          << "\n--- got:\n"
                          << got.substr(from, 600) << "\n--- reference:\n"
                          << reference.substr(from, 600);
            fs::remove_all(dir);
            return;
          }
        }
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
