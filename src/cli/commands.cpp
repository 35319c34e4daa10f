/*
 * Turns the command line of ravelin-cli into a call to one command, with help and usage errors
 * drawn from a single static table. RunCli answers the version and help requests itself, then
 * looks the first argument up in the table and calls the function found there. That function,
 * CmdDecode for instance, comes back through ParseArgs with its own name, so its options and file
 * counts are checked against the same table entry. ParseArgs passes the arguments through
 * QCommandLineParser and restores their original bytes afterwards. Faults end in Usage, which
 * returns the exit code the command hands on.
 */
#include "commands.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <exception>
#include <limits>

#include "check.h"
#include "decode.h"
#include "encode.h"
#include "export/rowformat.h"
#include "identify.h"
#include "layoutcmds.h"
#include "lint.h"
#include "messages.h"
#include "output.h"

namespace ravelin::cli {
namespace {

// Both pointers are kept, not copied, so they must point to literals or to strings that live as
// long as the table.
struct Form {
  const char* Synopsis;  // after "ravelin-cli "
  const char* Summary;
};

// Name has no dashes; HelpText adds them for display. Name and ValueName go to Qt through
// fromLatin1, so they need to stay ASCII. Help never passes through Qt and may hold UTF-8; a
// newline in it starts another aligned line in HelpText.
struct Option {
  const char* Name;
  const char* ValueName;  // nullptr: a flag
  const char* Help;
};

// MinFiles and MaxFiles are inclusive and count positional arguments, among them "-" for standard
// input. Run gets the arguments after the command's name, still unparsed, and returns the exit
// code.
struct Command {
  const char* Name;
  std::vector<Form> Forms;
  std::vector<Option> Options;
  std::size_t MinFiles;
  std::size_t MaxFiles;
  const char* Needs;  // "decode precisa de ..."
  int (*Run)(const std::vector<std::string>&);
};

// As a MaxFiles it means no upper limit: no count can exceed it, so ParseArgs never uses it as an
// index.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

// The project's version, as CMake's project() gives it to the build.
#ifdef RAVELIN_VERSION
constexpr const char* kVersion = RAVELIN_VERSION;
#else
constexpr const char* kVersion = "(versão desconhecida: compilado sem RAVELIN_VERSION)";
#endif

// decode's formats, from the one table of them (export/rowformat.h): its
// synopsis, the value of --format and one line of help a format.
const char* FormatNames() {
  // The static string owns the characters, so the pointer stored in the table stays valid after
  // the return. The same holds for the two functions below.
  static const std::string names = RowFormatNames();
  return names.c_str();
}
const char* DecodeSynopsis() {
  static const std::string synopsis = std::string("decode LAYOUT.rvl DADOS|- [--format ") +
                                      FormatNames() + "] [--out ARQUIVO|PASTA] [--iso] [--codes]";
  return synopsis.c_str();
}
const char* FormatHelp() {
  // The first entry of RowFormats() gets the "(padrão)" label because h is still empty when its
  // line is built. CmdDecode picks its default by the name "jsonl", so label and behaviour agree
  // as long as jsonl comes first in that table.
  static const std::string help = [] {
    std::string h;
    for (const TRowFormatInfo& f : RowFormats()) {
      if (!h.empty()) h += "\n";
      h += std::string(f.Name) + (h.empty() ? " (padrão): " : ": ") + f.Help;
    }
    return h;
  }();
  return help.c_str();
}

// Built on the first call and constant from then on, so the pointers Find returns stay valid. The
// order of the entries is the order of the lines in MainUsage. A new command needs an entry here
// to be reachable from RunCli, and the name it passes to ParseArgs must be the one in its entry.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands{
      {"check",
       {{"check LAYOUT.rvl", "valida um layout"},
        {"check LAYOUT.rvl DADOS|-", "confere um arquivo de dados: linhas, colunas, bytes, regras do banco"}},
       {},
       1,
       2,
       "LAYOUT.rvl [DADOS]",
       CmdCheck},
      {"decode",
       {{DecodeSynopsis(), "decodifica o arquivo de dados pelo layout"}},
       {{"format", FormatNames(), FormatHelp()},
        {"out", "ARQUIVO|PASTA",
         "jsonl: o arquivo das linhas (padrão e \"-\": a saída padrão);\n"
         "csv: a pasta dos arquivos (padrão: a pasta atual);\n"
         "xlsx, sqlite: o arquivo da planilha ou do banco (obrigatório)"},
        {"iso", nullptr,
         "datas e decimais nas formas ISO (2026-12-15, 152.50), não nas do sistema;\n"
         "xlsx: as datas mostradas como 2026-12-15"},
        {"codes", nullptr,
         "após cada campo com CODES, o campo NOME_significado com o significado\n"
         "do valor (vazio quando a tabela não tem o valor), em todos os formatos"}},
       2,
       2,
       "LAYOUT.rvl e DADOS",
       CmdDecode},
      {"lint",
       {{"lint LAYOUT.rvl [--format text|json]", "problemas do layout (erro, aviso, info)"}},
       {{"format", "text|json",
         "text (padrão): um problema por linha; json: um objeto JSON por problema"}},
       1,
       1,
       "LAYOUT.rvl",
       CmdLint},
      {"identify",
       {{"identify DADOS LAYOUT.rvl|PASTA...", "qual layout lê o arquivo de dados"}},
       {},
       2,
       kAny,
       "DADOS e ao menos um LAYOUT.rvl ou PASTA",
       CmdIdentify},
      {"encode",
       {{"encode LAYOUT.rvl LINHAS.jsonl|- --out DADOS|- [--iso]",
         "grava o arquivo de dados a partir de linhas JSON, com o que as regras do banco calculam"}},
       {{"out", "DADOS", "o arquivo de dados a gravar (obrigatório; \"-\": a saída padrão)"},
        {"iso", nullptr, "as linhas trazem datas e decimais nas formas ISO (2026-12-15, 152.50)"}},
       2,
       2,
       "LAYOUT.rvl e LINHAS.jsonl (ou -)",
       CmdEncode},
      {"resave",
       {{"resave IN.rvl OUT.rvl", "lê um layout e grava de novo"}},
       {},
       2,
       2,
       "IN.rvl e OUT.rvl",
       CmdResave},
      {"report",
       {{"report LAYOUT.rvl [--out ARQUIVO|-]", "o relatório do layout em texto (Windows-1252)"}},
       {{"out", "ARQUIVO", "grava o relatório no ARQUIVO, não na saída padrão (\"-\")"}},
       1,
       1,
       "LAYOUT.rvl",
       CmdReport},
  };
  return commands;
}

// Exact, case-sensitive match. An empty name matches no entry, which is how Usage({}, ...) selects
// the general help.
const Command* Find(std::string_view name) {
  for (const Command& c : Commands())
    if (name == c.Name) return &c;
  return nullptr;
}

// "  ravelin-cli SYNOPSIS   summary": the summary at column 40, or on a line
// of its own when the synopsis reaches it.
std::string FormLine(const char* synopsis, const char* summary) {
  constexpr std::size_t kColumn = 40;
  std::string line = std::string("  ravelin-cli ") + synopsis;
  // The two extra columns guarantee a gap before the summary. The prefix takes 14 characters, so a
  // synopsis of up to 24 fits: "check LAYOUT.rvl DADOS|-" is exactly 24, giving 38 + 2 = 40, and
  // stays on one line. The 36 characters of lint's synopsis push its summary to the next line.
  if (line.size() + 2 <= kColumn)
    line.append(kColumn - line.size(), ' ');
  else
    line += "\n" + std::string(kColumn, ' ');
  return line + summary + "\n";
}

const char* const kDashNote =
    "Um arquivo cujo nome começa com \"-\" vai depois de \"--\": ravelin-cli check -- -x.rvl\n";

std::string MainUsage() {
  std::string text = "Uso:\n";
  for (const Command& c : Commands())
    for (const Form& f : c.Forms) text += FormLine(f.Synopsis, f.Summary);
  text += FormLine("COMANDO --help", "as opções de um comando");
  text += FormLine("--help", "mostra esta ajuda");
  text += FormLine("--version", "mostra o nome e a versão");
  return text;
}

// The left column is collected first because its width depends on the longest entry. Widths are
// counted in bytes, which equals columns only while option and value names are ASCII.
std::string HelpText(const Command& c) {
  std::string text = "Uso:\n";
  for (const Form& f : c.Forms) text += FormLine(f.Synopsis, f.Summary);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option& o : c.Options)
    rows.emplace_back(
        std::string("--") + o.Name + (o.ValueName ? std::string(" ") + o.ValueName : ""), o.Help);
  rows.emplace_back("-h, --help", "mostra esta ajuda");
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  text += "\nOpções:\n";
  for (const auto& [name, help] : rows) {
    // Continuation lines start under the first help character: two spaces of margin, the column,
    // two spaces of gap. For lint the widest entry is "--format text|json", 18 characters, so the
    // indent is 22.
    const std::string indent(2 + width + 2, ' ');
    text += "  " + name + std::string(width - name.size() + 2, ' ');
    for (std::size_t at = 0;;) {
      const std::size_t nl = help.find('\n', at);
      // Copies up to and including the newline, so the indent that follows lands on the new line.
      // On the last piece nl is npos, which makes substr take the rest.
      text += help.substr(at, nl == std::string::npos ? nl : nl - at + 1);
      if (nl == std::string::npos) break;
      text += indent;
      at = nl + 1;
    }
    text += "\n";
  }
  return text + "\n" + kDashNote;
}

// The arguments reach QCommandLineParser as QStrings and come back as the
// bytes they were. QString::fromUtf8 would make every byte that is not UTF-8
// a U+FFFD (and drop a leading byte order mark), so two different file names
// could come back as one. Here such a byte travels as U+DC80 + byte, a lone
// surrogate that no valid UTF-8 decodes to, and is restored on the way back.
QString ArgToQString(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // len stays 0 for a byte that cannot start a sequence (0x80 to 0xBF, 0xF8 and above). least is
    // the smallest code point that needs this many bytes, used below to refuse overlong forms.
    std::size_t len = 0;
    char32_t cp = 0, least = 0;
    if (lead < 0x80) {
      len = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      len = 2, cp = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3, cp = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4, cp = lead & 0x07u, least = 0x10000;
    }
    // The length is checked before any continuation byte is read, so a sequence cut off by the end
    // of the argument is refused without reading past it.
    bool ok = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Overlong forms would come back shorter than they went in: C0 80 gives 0, below its least of
    // 0x80. Encoded surrogates are refused because they would collide with the escapes: ED B3 A9
    // decodes to U+DCE9, the very unit that stands for a lone byte E9.
    ok = ok && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!ok) {
      // One byte is escaped and the scan resumes at the next, so valid text after a bad byte
      // survives. In E9 2E the E9 asks for two continuation bytes, 2E is not one, so E9 becomes
      // U+DCE9 and 2E is then read as ".". An ASCII lead cannot fail, which keeps the escapes
      // within U+DC80 to U+DCFF.
      out.append(QChar(static_cast<char16_t>(0xDC00 + lead)));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out.append(QChar(QChar::highSurrogate(cp)));
      out.append(QChar(QChar::lowSurrogate(cp)));
    } else {
      out.append(QChar(static_cast<char16_t>(cp)));
    }
    i += len;
  }
  return out;
}

// Inverse of ArgToQString: escaped units become their single byte again and the rest is encoded as
// UTF-8.
std::string ArgFromQString(const QString& s) {
  std::string out;
  out.reserve(static_cast<std::size_t>(s.size()));
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t u = s[i].unicode();
    char32_t cp = u;
    // Pairs must be tested before escapes, since the low half of a real pair can also lie in
    // U+DC80 to U+DCFF. Taking both halves at once keeps it from being read as a lone byte.
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() &&
        QChar::isLowSurrogate(s[i + 1].unicode())) {
      cp = QChar::surrogateToUcs4(u, s[++i].unicode());
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u - 0xDC00));
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// An option as typed, "--formato" of "--formato=csv" (the parser keeps only
// the bare name), with the value after "=" if there is one.
struct Typed {
  QString Option, Bare;
  bool HasValue = false;
};

// The arguments that read as options: those before "--", but "-" (standard
// input). A value taken by the option before it may be among them; the
// faults below are the same text either way.
std::vector<Typed> OptionsTyped(const QStringList& list) {
  std::vector<Typed> out;
  // Item 0 is the command's name that ParseArgs puts in front for the parser, so the scan starts
  // at 1.
  for (qsizetype i = 1; i < list.size() && list[i] != QLatin1String("--"); ++i) {
    const QString& a = list[i];
    if (!a.startsWith(QLatin1Char('-')) || a.size() < 2) continue;
    // "--formato=csv" gives Option "--formato", Bare "formato" and HasValue true; "-out" gives
    // "-out", "out" and false.
    const qsizetype dashes = a.startsWith(QLatin1String("--")) ? 2 : 1;
    const qsizetype eq = a.indexOf(QLatin1Char('='));
    const QString option = eq < 0 ? a : a.left(eq);
    out.push_back({option, option.mid(dashes), eq >= 0});
  }
  return out;
}

// Repeats the option with the dashes the user typed, "-out" rather than "--out"; the double dash
// is the fallback when no typed item has that name.
std::string AsTyped(const QStringList& list, const QString& bare) {
  for (const Typed& t : OptionsTyped(list))
    if (t.Bare == bare) return ArgFromQString(t.Option);
  return "--" + ArgFromQString(bare);
}

// QCommandLineParser's own error text is English; the command line speaks
// Portuguese, so the fault is told from what the parser found.
std::string ParseFault(const QCommandLineParser& p, const Command& c, const QStringList& list) {
  const QStringList unknown = p.unknownOptionNames();
  if (!unknown.isEmpty()) return "opção desconhecida: " + AsTyped(list, unknown.front());
  const QStringList found = p.optionNames();
  for (const Option& o : c.Options) {
    const QString name = QString::fromLatin1(o.Name);
    // The parser lists an option it recognised even when its value is missing, so fewer values
    // than occurrences reveals the fault. With "--out" as the last argument there is one
    // occurrence and no value.
    if (o.ValueName && p.values(name).size() < found.count(name))
      return "falta o valor de " + AsTyped(list, name) + " (" + o.ValueName + ")";
  }
  for (const Typed& t : OptionsTyped(list))
    if (t.HasValue)
      for (const Option& o : c.Options)
        if (!o.ValueName && t.Bare == QLatin1String(o.Name))
          return ArgFromQString(t.Option) + " não leva valor";
  // Still reached by "--help=x": help is added in ParseArgs and is not among c.Options, so the
  // loop above does not match it.
  return "argumentos inválidos";
}

}  // namespace

int Usage(std::string_view command, const std::string& why) {
  const Command* c = Find(command);
  // No such command, or none meant: the general usage is printed, preceded by the reason if there
  // is one.
  if (!c) {
    if (!why.empty()) PrintError("ravelin-cli: " + why);
    PrintError(MainUsage());
    return kUsage;
  }
  std::string text = "ravelin-cli: " + why + "\n";
  // Later forms are indented by five spaces, the width of "Uso: ", so the synopses line up.
  for (std::size_t i = 0; i < c->Forms.size(); ++i)
    text += std::string(i ? "     " : "Uso: ") + "ravelin-cli " + c->Forms[i].Synopsis + "\n";
  text += std::string("Ajuda: ravelin-cli ") + c->Name + " --help";
  PrintError(text);
  return kUsage;
}

std::optional<int> ParseArgs(std::string_view command, const std::vector<std::string>& args,
                             ParsedArgs& out) {
  // Precondition: command is a name in the table, since the result of Find is dereferenced
  // unchecked.
  const Command& c = *Find(command);
  QCommandLineParser parser;
  // "-out" reads as "--out"; no option has a one-letter name to bundle.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  parser.addOption(help);
  for (const Option& o : c.Options) {
    if (o.ValueName)
      parser.addOption(QCommandLineOption(QString::fromLatin1(o.Name), QString(),
                                          QString::fromLatin1(o.ValueName)));
    else
      parser.addOption(QCommandLineOption(QString::fromLatin1(o.Name)));
  }
  // The parser takes the first item for the program's name.
  QStringList list{QString::fromLatin1(c.Name)};
  // The command's arguments must go through ArgToQString, because the file names and values read
  // back below are converted with ArgFromQString.
  for (const std::string& a : args) list << ArgToQString(a);
  if (!parser.parse(list)) return Usage(command, ParseFault(parser, c, list));
  // Comes before the file counts so that "decode --help" works without files, but after the parse,
  // so an unknown option beside --help is still reported.
  if (parser.isSet(help)) {
    WriteStdout(HelpText(c));
    return kOk;
  }
  // An option given twice is a mistake to tell, not a value to pick.
  const QStringList found = parser.optionNames();
  for (const Option& o : c.Options)
    if (found.count(QString::fromLatin1(o.Name)) > 1)
      return Usage(command, "opção repetida: " + AsTyped(list, QString::fromLatin1(o.Name)));
  // An empty value (a script's unset variable) names no file and no format:
  // taken as given, --out "" wrote to standard output with exit 0.
  for (const Option& o : c.Options)
    if (o.ValueName && parser.isSet(QString::fromLatin1(o.Name)) &&
        parser.value(QString::fromLatin1(o.Name)).isEmpty())
      return Usage(command, "valor vazio em " + AsTyped(list, QString::fromLatin1(o.Name)) + " (" +
                                o.ValueName + ")");
  const QStringList files = parser.positionalArguments();
  const auto count = static_cast<std::size_t>(files.size());
  // Needs completes the sentence: decode with one file says "decode precisa de LAYOUT.rvl e
  // DADOS".
  if (count < c.MinFiles) return Usage(command, std::string(c.Name) + " precisa de " + c.Needs);
  // The first surplus file is the one named: for check, with a maximum of 2, that is files[2].
  if (count > c.MaxFiles)
    return Usage(command,
                 "argumento a mais: " + ArgFromQString(files[static_cast<qsizetype>(c.MaxFiles)]));
  // out is changed only from here on, after the checks have passed; on help or a usage error the
  // caller's object is left as it was.
  out = {};
  for (const QString& f : files) out.Files.push_back(ArgFromQString(f));
  for (const Option& o : c.Options) {
    const QString name = QString::fromLatin1(o.Name);
    // Options not given stay out of the map, so Has is false for them and Value returns the
    // caller's fallback. Repeats were refused above, so value() has a single candidate.
    if (parser.isSet(name))
      out.Options[o.Name] = o.ValueName ? ArgFromQString(parser.value(name)) : "";
  }
  return std::nullopt;
}

int RunCli(const std::vector<std::string>& argv) {
  // No arguments at all counts as a usage error, unlike an explicit --help, which prints to
  // standard output and returns kOk.
  if (argv.empty()) return Usage({}, {});
  const std::string& name = argv[0];
  const std::vector<std::string> args(argv.begin() + 1, argv.end());
  try {
    if (name == "--version") {
      if (!args.empty()) return Usage({}, "argumento a mais: " + args[0]);
      WriteStdout(std::string("ravelin-cli ") + kVersion + "\n");
      return kOk;
    }
    if (name == "--help" || name == "-h" || name == "help") {
      // "help decode" and "--help decode" show that command's help. An unknown name, or more than
      // one, falls back to the general text and still returns kOk.
      const Command* about = args.size() == 1 ? Find(args[0]) : nullptr;
      // The dash note is added only to the general text, since HelpText already ends with it.
      WriteStdout(about ? HelpText(*about) : MainUsage() + "\n" + kDashNote);
      return kOk;
    }
    if (const Command* c = Find(name)) return c->Run(args);
  } catch (const std::exception& e) {
    // Standard exceptions that a command lets through, or that writing the help or version raises,
    // end here as a message and kInvalid.
    PrintError(MessageOf(e));
    return kInvalid;
  }
  return Usage({}, "comando desconhecido: " + name);
}

}  // namespace ravelin::cli
