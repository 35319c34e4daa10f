// Makes a realistic 240-column return file of any size for the sample layout
// (examples/banco-ravelin-retorno.rvl): file header, batches of a batch header,
// T and U detail segments and a batch trailer, and the file trailer. Amounts,
// dates and names with accented letters vary from line to line.
// Given another layout (LAYOUT_IN, such as bench/retorno-400.rvl), it makes a
// file for that one instead: its first header, its details in turn, its
// trailers, each field filled by its format.
//
// With --rules in place of LAYOUT_IN, the file is the sample's with its bank
// rules (examples/banco-ravelin-regras.rvl, written to LAYOUT_OUT): the
// check digits the rules compute are written as they compute them, so the
// file passes check under either layout.
//
//   ravelin-bench-gen DATA_OUT SIZE_MB [LAYOUT_OUT [LAYOUT_IN | --rules]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/filelay.h"
#include "rules/rules.h"
#include "text/cp1252.h"
#include "text/fileio.h"

namespace {

// State of a xorshift generator. The seed is fixed, so each run draws the same sequence. It must
// not be zero: shifts and exclusive-ors of zero give zero for ever.
std::uint64_t state = 0x9E3779B97F4A7C15ull;
std::uint64_t Next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}
// Gives 0 to n - 1; n must be positive, since zero would divide by zero.
int Rand(int n) {
  return static_cast<int>(Next() % static_cast<std::uint64_t>(n));
}

// A number right-aligned with leading zeros. One that is too long keeps its last digits: N(42, 6)
// gives 000042 and N(1234567, 5) gives 34567. The result has exactly size characters either way,
// which the fixed columns depend on.
std::string N(std::uint64_t v, std::size_t size) {
  std::string s = std::to_string(v);
  if (s.size() > size) s = s.substr(s.size() - size);
  return std::string(size - s.size(), '0') + s;
}
// Text left-aligned, cut or padded with blanks to exactly size bytes. It counts bytes, not
// letters, so accented text has to go through W1252 first, where each letter takes one byte.
std::string A(const std::string& v, std::size_t size) {
  std::string s = v.substr(0, size);
  return s + std::string(size - s.size(), ' ');
}
// Days stop at 28 so that the date exists in every month; years run from 2020 to 2026.
std::string Date() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%04d", 1 + Rand(28), 1 + Rand(12), 2020 + Rand(7));
  return buf;
}

const std::string kFirst[] = {"JOSÉ", "MARIA",     "JOÃO",      "ANA",    "ANTÔNIO", "FRANCISCA",
                              "LUÍS", "CONCEIÇÃO", "SEBASTIÃO", "MÁRCIA", "ÂNGELA",  "INÊS"};
const std::string kLast[] = {"DA SILVA", "GONÇALVES", "ARAÚJO",  "CONCEIÇÃO", "D'ÁVILA",
                             "PEÇANHA",  "SIMÕES",    "BRANDÃO", "LOURENÇO",  "DAMIÃO"};

// The bounds 12 and 10 are the lengths of kFirst and kLast and must change with them.
std::string Name() {
  return ravelin::W1252(kFirst[Rand(12)] + " " + kLast[Rand(10)] + " " + kLast[Rand(10)]);
}

const std::string kCompany = ravelin::W1252("CONFECÇÕES ARAÚJO LTDA");

// A date laid out by a DATEFORMAT such as ddmmyy or ddmmyyyy.
std::string DateIn(const std::string& format) {
  const int d = 1 + Rand(28), m = 1 + Rand(12), y = 2020 + Rand(7);
  int counts[3] = {0, 0, 0}, seen[3] = {0, 0, 0};
  auto slot = [](char c) {
    // Letters count in either case; -1 marks a separator, which is copied to the result as it
    // stands.
    return c == 'd' || c == 'D' ? 0 : c == 'm' || c == 'M' ? 1 : c == 'y' || c == 'Y' ? 2 : -1;
  };
  // The letters are counted first because the digit a letter stands for depends on how many of its
  // kind follow.
  for (char c : format)
    if (slot(c) >= 0) ++counts[slot(c)];
  const int values[3] = {d, m, y};
  std::string s;
  for (char c : format) {
    const int k = slot(c);
    if (k < 0) {
      s += c;
      continue;
    }
    int v = values[k];
    // Drops the digits that later letters of the same kind will write. For 2025 and yy, the first
    // y divides once, 202, and writes 2; the second divides no more and writes 5. With yyyy the
    // first y divides three times and writes the leading 2.
    for (int i = counts[k] - 1; i > seen[k]; --i) v /= 10;
    ++seen[k];
    s += static_cast<char>('0' + v % 10);
  }
  return s;
}

// A file for any layout: the first header, the details in turn, the trailers.
int Generic(const char* dataPath, std::uint64_t target, const std::string& layoutBytes) {
  const ravelin::TLoadedLayout layout = ravelin::LoadFileLayout(layoutBytes);
  std::vector<const ravelin::TDetailParams*> headers, details, trailers;
  // Class 0 is a header, 1 a detail, and any other value counts as a trailer. The pointers refer
  // into layout.Records, so layout must stay alive and unchanged while they are used.
  for (const auto& r : layout.Records)
    (r.LineClass == 0 ? headers : r.LineClass == 1 ? details : trailers).push_back(&r);
  // Checked before the output is opened, so no file is created; the loop below would otherwise
  // take a remainder by zero.
  if (details.empty()) {
    std::fprintf(stderr, "o layout não tem detalhe\n");
    return 1;
  }
  std::FILE* out = std::fopen(dataPath, "wb");
  if (!out) {
    std::perror(dataPath);
    return 1;
  }
  std::uint64_t written = 0, lines = 0;
  std::string buf;
  auto line = [&](const ravelin::TDetailParams& r) {
    std::string l;
    for (const ravelin::TField& f : r.Fields) {
      // A negative size becomes zero here; cast directly to size_t it would turn into a huge
      // length.
      const auto size = static_cast<std::size_t>(std::max(f.Size, 0));
      if (!f.IsField) {
        l += f.Text();
      } else if (f.Format == 'N') {
        // A field with SEQUENCIAL in its name gets the line's number, counted from 1. Of the
        // others, about one in four is all zeros and the rest are random digits.
        l += f.Name.find("SEQUENCIAL") != std::string::npos ? N(lines + 1, size)
             : Rand(4) == 0                                 ? std::string(size, '0')
                                                            : N(Next(), size);
      } else if (f.Format == 'D') {
        l += Rand(5) == 0 ? std::string(size, '0') : A(DateIn(layout.Params.DateFormat), size);
      } else {
        l += A(Rand(2) ? Name() : "DOC-" + std::to_string(Rand(99999)), size);
      }
    }
    // The identifier goes in last, over whatever the fields put there, so random content cannot
    // hide the record type. The position test keeps replace from throwing on a line too short to
    // hold it.
    if (r.IdSize > 0 && static_cast<std::size_t>(r.Position) < l.size())
      l.replace(static_cast<std::size_t>(r.Position), static_cast<std::size_t>(r.IdSize), r.LineId);
    buf += l;
    buf += layout.Params.LineTerminator;
    ++lines;
    // Lines gather in memory and go out about 1 MiB at a time. Written counts only what has left
    // the buffer, so the size so far is written plus buf.size().
    if (buf.size() > (1 << 20)) {
      std::fwrite(buf.data(), 1, buf.size(), out);
      written += buf.size();
      buf.clear();
    }
  };
  if (!headers.empty()) line(*headers[0]);
  // The size is tested before each detail, so the last one may pass the target, and the trailers
  // come on top. A target of zero gives no details at all.
  for (std::size_t k = 0; written + buf.size() < target; ++k) line(*details[k % details.size()]);
  for (const auto* t : trailers) line(*t);
  std::fwrite(buf.data(), 1, buf.size(), out);
  written += buf.size();
  if (std::fclose(out) != 0) return 1;
  std::printf("%llu linhas, %llu bytes\n", static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(written));
  return 0;
}

}  // namespace

// The rules layout's computed fields, filled line by line in file order.
struct RulesFill {
  // Members are built in this order and each needs the one before: Rules is compiled from Layout,
  // and Run is made from Rules. Reordering the declarations would hand on an object not yet built.
  ravelin::TLoadedLayout Layout;
  ravelin::TLayoutRules Rules;
  ravelin::TRuleRun Run;
  std::vector<std::vector<char>> Computed;  // per record type, by entry
  explicit RulesFill(const std::string& bytes)
      : Layout(ravelin::LoadFileLayout(bytes)),
        Rules(ravelin::TLayoutRules::Compile(Layout)),
        Run(Rules) {
    for (std::size_t r = 0; r < Layout.Records.size(); ++r) {
      Computed.emplace_back(Layout.Records[r].Fields.size(), 0);
      for (std::size_t k = 0; k < Computed[r].size(); ++k)
        Computed[r][k] = static_cast<char>(Rules.Computes(r, k));
    }
  }
  // Takes the first record type whose LineId stands at its Position and fills that type's computed
  // fields in place. A line that matches none stays as it is. Violations go to an empty handler,
  // since the aim here is to write values, not to report.
  void Line(std::string& l) {
    for (std::size_t r = 0; r < Layout.Records.size(); ++r) {
      const ravelin::TDetailParams& d = Layout.Records[r];
      if (l.compare(static_cast<std::size_t>(d.Position), d.LineId.size(), d.LineId) != 0) continue;
      Run.Fill(r, l.data(), l.size(), Computed[r], [](const ravelin::TRuleViolation&) {});
      return;
    }
  }
};

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "uso: ravelin-bench-gen DADOS_SAIDA TAMANHO_MB [LAYOUT_SAIDA [LAYOUT_ENTRADA]]\n");
    return 2;
  }
  // The shift turns MB into bytes, 5 into 5242880. Text that is not a number reads as 0, which
  // leaves only the file header and trailer.
  const std::uint64_t target = std::strtoull(argv[2], nullptr, 10) << 20;
  std::unique_ptr<RulesFill> fill;
  // With --rules the sample's generator below still makes the lines, and fill completes each one.
  // Any other fourth argument is a layout path and ends in Generic.
  if (argc > 4 && std::string(argv[4]) == "--rules") {
    const std::string layout = ravelin::ReadFileBytes(RAVELIN_RULES_LAYOUT);
    ravelin::WriteFileReplacing(argv[3], layout);
    fill = std::make_unique<RulesFill>(layout);
  } else if (argc > 4) {
    const std::string layout = ravelin::ReadFileBytes(argv[4]);
    ravelin::WriteFileReplacing(argv[3], layout);
    return Generic(argv[1], target, layout);
  }
  if (argc == 4) ravelin::WriteFileReplacing(argv[3], ravelin::ReadFileBytes(RAVELIN_SAMPLE_LAYOUT));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::string buf;
  std::uint64_t written = 0, lines = 0, batches = 0;
  std::string filled;
  auto line = [&](const std::string& l) {
    // The lines are put together from many hand-counted pieces, so a wrong width anywhere stops
    // the run here instead of shifting the columns that follow.
    if (l.size() != 240) {
      std::fprintf(stderr, "linha de %zu bytes\n", l.size());
      std::exit(1);
    }
    if (fill) {
      filled = l;
      fill->Line(filled);
      buf += filled;
    } else {
      buf += l;
    }
    buf += "\r\n";
    ++lines;
    if (buf.size() > (1 << 20)) {
      std::fwrite(buf.data(), 1, buf.size(), out);
      written += buf.size();
      buf.clear();
    }
  };
  const std::string B1(1, ' ');
  line(
      "999"
      "0000"
      "0" +
      std::string(9, ' ') + "2" + N(12345678000190, 14) + A("CONV-0042", 20) + N(1234, 5) + "5" +
      N(98765, 12) + "4" + B1 + A(kCompany, 30) + A("BANCO RAVELIN S.A.", 30) +
      std::string(10, ' ') + "2" + Date() + "083015" + N(37, 6) + "103" + N(1600, 5) + A("", 20) +
      A("", 20) + std::string(29, ' '));
  // Starts at 1 for the file header. Each batch adds its own lines and the file trailer adds
  // itself: one full batch gives 1 + 1002 + 1 = 1004.
  std::uint64_t recordsInFile = 1;
  while (written + buf.size() < target) {
    ++batches;
    std::string lot = N(batches, 4);
    line("999" + lot +
         "1"
         "T"
         "01"
         "  "
         "040"
         " "
         "2" +
         N(12345678000190, 15) + A("CONV-0042", 20) + N(1234, 5) + "5" + N(98765, 12) + "4" + B1 +
         A(kCompany, 30) + A(ravelin::W1252("Retorno de cobrança"), 40) + A("", 40) +
         N(batches, 8) + Date() + Date() + std::string(33, ' '));
    std::uint64_t sum = 0;
    int seq = 0, details = 0;
    // The size is tested once per pair, so a T line is always followed by its U line even when the
    // target is reached. Details counts the pairs and seq the lines, up to 500 and 1000.
    for (int k = 0; k < 500 && written + buf.size() < target; ++k, ++details) {
      // At least 1000, and paid is never below value, so the unsigned differences paid - value and
      // paid - 250 in the U line cannot wrap around.
      std::uint64_t value = 1000 + static_cast<std::uint64_t>(Rand(10000000));
      std::uint64_t paid = value + static_cast<std::uint64_t>(Rand(500));
      sum += value;
      line("999" + lot + "3" + N(static_cast<std::uint64_t>(++seq), 5) + "T" + B1 + "06" +
           N(1234, 5) + "5" + N(98765, 12) + "4" + B1 + N(Next() % 100000000000ull, 20) + "1" +
           A("DOC-" + std::to_string(k), 15) + Date() + N(value, 15) + "999" + N(4321, 5) + "0" +
           A("PEDIDO " + std::to_string(Rand(99999)), 25) + "09" + "1" +
           N(Next() % 99999999999ull, 15) + A(Name(), 40) + N(0, 10) + N(250, 15) + A("", 10) +
           std::string(17, ' '));
      // Drawn once, so that both date columns of the U line hold the same day.
      std::string d = Date();
      line("999" + lot + "3" + N(static_cast<std::uint64_t>(++seq), 5) + "U" + B1 + "06" +
           N(paid - value, 15) + N(0, 15) + N(0, 15) + N(0, 15) + N(paid, 15) + N(paid - 250, 15) +
           N(250, 15) + N(0, 15) + d + d + A("", 4) + "00000000" + N(0, 15) +
           A(ravelin::W1252("Liquidação"), 30) + "000" + A("", 20) + std::string(7, ' '));
    }
    // The 2 adds the batch's header and trailer to its detail lines. Sum is the total of value, as
    // written in the T lines, not of paid.
    line("999" + lot + "5" + std::string(9, ' ') + N(static_cast<std::uint64_t>(seq) + 2, 6) +
         N(static_cast<std::uint64_t>(details), 6) + N(sum, 17) + N(0, 6) + N(0, 17) + A("", 8) +
         std::string(163, ' '));
    recordsInFile += static_cast<std::uint64_t>(seq) + 2;
  }
  line(
      "999"
      "9999"
      "9" +
      std::string(9, ' ') + N(batches, 6) + N(recordsInFile + 1, 6) + N(1, 6) +
      std::string(205, ' '));
  std::fwrite(buf.data(), 1, buf.size(), out);
  written += buf.size();
  // Closing flushes what stdio still holds, so a failure at that point also makes the program
  // return 1.
  if (std::fclose(out) != 0) return 1;
  std::printf("%llu linhas, %llu bytes\n", static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(written));
  return 0;
}
