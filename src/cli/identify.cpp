#include "identify.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "commands.h"
#include "check/datacheck.h"
#include "formats/filelay.h"
#include "messages.h"
#include "output.h"
#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin::cli {
namespace {

// A layout that does not fit a large file shows it within its first lines;
// past this many problems the rest of the file would only add to the count.
constexpr std::int64_t kStopAfterProblems = 200;

struct Candidate {
  std::string Layout;
  bool Clean = false;
  std::int64_t Lines = 0;
  std::int64_t Recognised = 0;
  std::int64_t Problems = 0;
  bool Stopped = false;  // at kStopAfterProblems: Lines are the lines read
  std::string First;     // UTF-8
};

// Whether a file of a folder is a layout: ".rvl" in any case.
bool IsLayoutName(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  if (ext.size() != 4 || ext[0] != '.') return false;
  for (std::size_t i = 1; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(ext[i])) != ".rvl"[i]) return false;
  return true;
}

// The layouts named: files as they are, folders by their *.rvl files. False,
// with the message said, for a folder that cannot be read.
bool Layouts(const std::vector<std::string>& names, std::vector<std::string>& out) {
  for (const std::string& name : names) {
    std::error_code ec;
    if (!std::filesystem::is_directory(name, ec)) {
      out.push_back(name);
      continue;
    }
    std::vector<std::string> inFolder;
    std::filesystem::directory_iterator it(name, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code fileEc;
      if (IsLayoutName(it->path()) && it->is_regular_file(fileEc))
        inFolder.push_back(it->path().string());
    }
    if (ec) {
      PrintError("ravelin-cli: não foi possível ler a pasta " + name + ": " + ec.message());
      return false;
    }
    std::sort(inFolder.begin(), inFolder.end());
    out.insert(out.end(), inFolder.begin(), inFolder.end());
  }
  return true;
}

// A layout that reads lines cannot read the data cleanly when the data's
// first line is longer than every record type of it; known from the file's
// first bytes, where the check would read the whole line to its end (a file
// without line ends: all of it). Only a regular file is looked at, so that a
// pipe's bytes are not taken. Gives the first problem, or nothing.
std::optional<std::string> FirstLineTooLong(const std::string& layout, const std::string& data) {
  constexpr std::int64_t kMostLooked = 1 << 20;
  TLoadedLayout l;
  std::error_code ec;
  try {
    if (!std::filesystem::is_regular_file(data, ec)) return std::nullopt;
    l = LoadFileLayout(ReadFileBytes(layout));
  } catch (const std::exception&) {
    return std::nullopt;  // the check says what is wrong with it
  }
  if (l.Params.LineTerminator.empty() || l.Records.empty()) return std::nullopt;
  std::int64_t longest = 0;
  for (const TDetailParams& r : l.Records) longest = std::max(longest, r.EntriesSize());
  if (longest >= kMostLooked) return std::nullopt;
  std::ifstream in(data, std::ios::binary);
  std::string head(static_cast<std::size_t>(longest) + 1, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (in.gcount() != static_cast<std::streamsize>(head.size()) ||
      head.find_first_of("\r\n") != std::string::npos)
    return std::nullopt;
  return FormatProblem(Problem{data, 1, 0, "",
                               W1252("a linha passa de " + std::to_string(longest) +
                                     " bytes: mais que qualquer tipo de registro do layout "
                                     "declara")});
}

// stopAt: problems after which the layout is left.
Candidate Try(const std::string& layout, const std::string& data, std::int64_t stopAt) {
  Candidate c;
  c.Layout = layout;
  TCheckOptions options;
  options.MaxListedPerKind = 1;
  options.StopAfterProblems = stopAt;
  options.LeaveOutBlankEnd = true;  // as decode does
  // Numbers padded with blanks read as decode reads them: no problem of
  // this layout, and no reason to stop reading the file.
  options.TellBlankNumbers = false;
  TCheckReport report;
  try {
    report = CheckDataFile(layout, data, options);
  } catch (const std::exception& e) {
    c.Problems = 1;
    c.First = MessageOf(e);
    return c;
  }
  c.Lines = report.Lines;
  c.Stopped = report.Stopped;
  std::int64_t unread = 0, wrongIds = 0;
  bool leftOver = false;
  const Problem* first = nullptr;
  for (const auto& kind : report.Kinds) {
    c.Problems += kind.Total;
    if (kind.Kind == CheckKind::Length || kind.Kind == CheckKind::NoRecordType ||
        kind.Kind == CheckKind::WrongId)
      unread += kind.Total;
    if (kind.Kind == CheckKind::WrongId) wrongIds = kind.Total;
    if (kind.Kind == CheckKind::Unread) leftOver = true;
    if (kind.Kind == CheckKind::Layout) unread = c.Lines;
    for (const Problem& p : kind.Listed)
      if (!first || (p.Line > 0 && (first->Line == 0 || p.Line < first->Line))) first = &p;
  }
  c.Recognised = std::max<std::int64_t>(0, c.Lines - std::min(unread, c.Lines));
  if (leftOver && !report.Stopped) {
    // The decoder stopped short of the end: the lines past it were not read.
    std::int64_t read = 0;
    for (std::int64_t n : report.LinesPerRecord) read += n;
    c.Recognised = std::min(c.Recognised, std::max<std::int64_t>(0, read - wrongIds));
  }
  c.Clean = report.Ok();
  if (first) c.First = FormatProblem(*first);
  return c;
}

}  // namespace

int CmdIdentify(const std::vector<std::string>& args) {
  ParsedArgs in;
  if (auto done = ParseArgs("identify", args, in)) return *done;
  const std::string data = in.Files[0];
  std::vector<std::string> layouts;
  if (!Layouts({in.Files.begin() + 1, in.Files.end()}, layouts)) return kInvalid;
  if (layouts.empty()) {
    PrintError("ravelin-cli: nenhum layout (.rvl) encontrado");
    return kUsage;
  }
  std::vector<Candidate> ranked;
  ranked.reserve(layouts.size());
  bool anyClean = false;
  for (const std::string& l : layouts) {
    // Once a layout reads the file cleanly, one with a problem can no longer
    // come first: it is left at its first.
    if (anyClean)
      if (std::optional<std::string> first = FirstLineTooLong(l, data)) {
        Candidate& c = ranked.emplace_back();
        c.Layout = l;
        c.Lines = 1;
        c.Problems = 1;
        c.Stopped = true;
        c.First = *first;
        continue;
      }
    ranked.push_back(Try(l, data, anyClean ? 1 : kStopAfterProblems));
    anyClean = anyClean || ranked.back().Clean;
  }
  // Clean first, then by the share of lines recognised (of those read), then
  // by fewer problems.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
    if (a.Clean != b.Clean) return a.Clean;
    const double sa = a.Lines ? double(a.Recognised) / double(a.Lines) : 0;
    const double sb = b.Lines ? double(b.Recognised) / double(b.Lines) : 0;
    if (sa != sb) return sa > sb;
    return a.Problems < b.Problems;
  });
  std::string out;
  int place = 0;
  for (const Candidate& c : ranked) {
    const int percent =
        c.Lines ? static_cast<int>(c.Recognised * 100 / c.Lines) : (c.Clean ? 100 : 0);
    out += std::to_string(++place) + ". " + c.Layout + ": " + std::to_string(percent) +
           "% das linhas (" + std::to_string(c.Recognised) + " de " + std::to_string(c.Lines) + ")";
    if (c.Clean)
      out += ", sem problemas\n";
    else if (c.Stopped)
      out += ", pelo menos " + std::to_string(c.Problems) +
             " problema(s), leitura interrompida na linha " + std::to_string(c.Lines) +
             "; o primeiro: " + c.First + "\n";
    else
      out += ", " + std::to_string(c.Problems) + " problema(s); o primeiro: " + c.First + "\n";
  }
  if (ranked.empty() || !ranked.front().Clean)
    out += "nenhum: nenhum layout lê o arquivo inteiro sem problemas\n";
  WriteStdout(Printable(out));
  return !ranked.empty() && ranked.front().Clean ? kOk : kInvalid;
}

}  // namespace ravelin::cli
