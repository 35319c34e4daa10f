/*
 * Lists record types as fixed-width text in two forms, separate lines for printing and one string
 * for saving. Both take their lines from ForEachRecordLine, which also says which ones are
 * underlined. Column positions are not stored but summed from the sizes, so the order of the
 * fields decides them.
 */
#include "report/report.h"

namespace ravelin {

// Must stay aligned with ReportFieldLine: 20 characters, 12, then four columns of 5.
const char* const kReportColumnHeader = "Nome                Tipo         Tam  Dec  Ini  Fim ";

std::string ZeroPad(long long value, int width) {
  std::string digits = std::to_string(value);
  // Too long a number keeps its leading digits: 12345 in width 4 gives 1234. Without the cut the
  // unsigned subtraction below would wrap.
  if (static_cast<int>(digits.size()) > width) digits.resize(static_cast<std::size_t>(width));
  return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

std::string BlankPad(const std::string& text, int width) {
  std::string out = text.substr(0, static_cast<std::size_t>(width));
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

std::string Underlined(const std::string& text) {
  return text + "\r\n" + std::string(text.size(), '=') + "\r\n";
}

std::string ReportFieldLine(const TRegFld& f, long long start) {
  std::string line = BlankPad(f.Name, 20) + BlankPad(f.FieldType, 12) + ZeroPad(f.Size, 4) + " ";
  // The filler is five characters, like four digits and a blank.
  line += f.FieldType == TypeNumerico() ? ZeroPad(f.Decimals, 4) + " " : std::string(" -x- ");
  // The end is inclusive: start 11 with size 5 ends at 15.
  line += ZeroPad(start, 4) + " " + ZeroPad(start + f.Size - 1, 4) + " ";
  return line;
}

namespace {

template <typename Emit>
void ForEachRecordLine(const std::vector<TRecordEntry>& records, Emit emit) {
  for (const TRecordEntry& entry : records) {
    emit(entry.Text, true);
    emit(kReportColumnHeader, true);
    long long start = 1;
    for (const TRegFld& f : entry.Regs->Fields) {
      emit(ReportFieldLine(f, start), false);
      start += f.Size;
    }
    emit("", false);
    emit("", false);
  }
}

}  // namespace

std::vector<std::string> ReportPrintLines(const std::vector<TRecordEntry>& records) {
  std::vector<std::string> lines;
  ForEachRecordLine(records, [&](const std::string& text, bool underlined) {
    lines.push_back(text);
    if (underlined) lines.push_back(std::string(text.size(), '='));
  });
  return lines;
}

std::string ReportExportText(const std::vector<TRecordEntry>& records) {
  std::string out;
  ForEachRecordLine(records, [&](const std::string& text, bool underlined) {
    // Underlined already ends in CR LF, so the next one makes the empty line.
    out += underlined ? Underlined(text) : text;
    out += "\r\n";
  });
  return out + "FIM...\r\n";
}

}  // namespace ravelin
