// The line numbers of `ravelin-cli decode`, as a property over generated
// layouts: every data line carries its own number in a field, and each JSON
// row must name the line it came from. All record types of a layout have the
// same line length, so a line read as any of them stays aligned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RecordShape {
  char cls;   // '0' header, '1' detail, '2' trailer
  char id;    // 0: no identifier
  int group;  // -1: none
  int kind;   // 0 plain, 1 repeated name, 2 fixed texts only, 3 id as a field
};

struct Generated {
  std::string layout;
  std::string data;
  std::string description;
};

std::string RecordLine(const RecordShape& r) {
  std::string line = "LINEID=\"";
  if (r.id) line += r.id;
  line += "\",LINENAME=\"R\",POSITION=0,CLASS=";
  line += r.cls;
  line += ",GROUP=\"" + (r.group < 0 ? std::string() : std::to_string(r.group)) + "\"";
  line += ",LINESIZE=20";
  // Every line: 1 byte id, 6 bytes line number, 13 bytes more.
  switch (r.kind) {
    case 0:
      line += ",TEXT=\"I\";SIZE=1,FIELD=LN;SIZE=6;FORMAT=A,FIELD=REST;SIZE=13;FORMAT=A";
      break;
    case 1:
      line +=
          ",TEXT=\"I\";SIZE=1,FIELD=LN;SIZE=6;FORMAT=A,FIELD=X;SIZE=5;FORMAT=A,"
          "FIELD=X;SIZE=8;FORMAT=A";
      break;
    case 2:
      line += ",TEXT=\"I\";SIZE=7,TEXT=#32;SIZE=13";
      break;
    default:
      line += ",FIELD=ID;SIZE=1;FORMAT=A,FIELD=LN;SIZE=6;FORMAT=A,TEXT=\"R\";SIZE=13";
      break;
  }
  return line + "\r\n";
}

Generated Generate(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<RecordShape> records;
  const char ids[] = "ABCDEFGH";
  int nextId = 0;
  auto shape = [&](char cls) {
    RecordShape r{cls, 0, -1, pick(4)};
    if (pick(4) != 0) r.id = ids[nextId++];
    if (cls == '1' && pick(3) == 0) r.group = 1 + pick(2);
    return r;
  };
  if (pick(4) != 0) records.push_back(shape('0'));
  const int details = pick(4);
  for (int i = 0; i < details; ++i) records.push_back(shape('1'));
  const int trailers = pick(3);
  for (int i = 0; i < trailers; ++i) records.push_back(shape('2'));
  if (records.empty()) records.push_back(shape('1'));

  Generated g;
  g.layout =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\","
      "LINETERMINATOR=\"CRLF\"\r\n";
  for (const auto& r : records) {
    g.layout += RecordLine(r);
    g.description += std::string(1, r.cls) + (r.id ? r.id : '-') + "g" + std::to_string(r.group) +
                     "k" + std::to_string(r.kind) + " ";
  }
  // Lines: a header, some body lines of the non-trailer types, then one line
  // per trailer type, as the trailer region expects.
  std::vector<const RecordShape*> body, tail;
  for (const auto& r : records) (r.cls == '2' ? tail : body).push_back(&r);
  std::vector<const RecordShape*> lines;
  if (!body.empty() && body[0]->cls == '0') lines.push_back(body[0]);
  const int bodyLines = pick(12);
  for (int i = 0; i < bodyLines && !body.empty(); ++i)
    lines.push_back(body[static_cast<std::size_t>(pick(static_cast<int>(body.size())))]);
  for (const auto* r : tail) lines.push_back(r);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char number[24];  // room for any size_t, so the format cannot truncate
    std::snprintf(number, sizeof number, "%06zu", i + 1);
    g.data += lines[i]->id ? lines[i]->id : 'Z';
    g.data += number;
    g.data += "abcdefghijklm\r\n";
  }
  return g;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(DecodeLines, EveryRowNamesItsOwnLine) {
  char tmpl[] = "/tmp/ravelin-lines-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::regex row(R"re(^\{"line": (\d+), "record": "[^"]*", "fields": \{(.*)\}\}$)re");
  const std::regex ln(R"re("LN": "(\d+)")re");
  // Another build of the command line can be put to the same test.
  const char* other = std::getenv("RAVELIN_CLI_UNDER_TEST");
  const std::string cli = other ? other : RAVELIN_CLI;
  std::mt19937 rng(20240611);
  int rows = 0, rowsWithNumber = 0;
  for (int iteration = 0; iteration < 150; ++iteration) {
    const Generated g = Generate(rng);
    SCOPED_TRACE("layout " + std::to_string(iteration) + ": " + g.description);
    std::ofstream(dir / "l.rvl", std::ios::binary) << g.layout;
    std::ofstream(dir / "d.txt", std::ios::binary) << g.data;
    const std::string out = RunCommand("'" + cli + "' decode '" + (dir / "l.rvl").string() + "' '" +
                                       (dir / "d.txt").string() + "' --iso 2>/dev/null");
    long previous = 0;
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "a row without its line end";
      const std::string text = out.substr(start, end - start);
      start = end + 1;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text, m, row)) << text;
      const long line = std::stol(m[1]);
      ++rows;
      EXPECT_GT(line, previous) << "rows out of order or sharing a line: " << text;
      previous = line;
      const std::string fields = m[2];
      std::smatch n;
      if (std::regex_search(fields, n, ln)) {
        ++rowsWithNumber;
        EXPECT_EQ(line, std::stol(n[1])) << text << "\n" << g.data;
      }
    }
  }
  // The generator must really exercise the property.
  EXPECT_GT(rowsWithNumber, 150);
  EXPECT_GT(rows, rowsWithNumber);
  fs::remove_all(dir);
}

}  // namespace
