#include "check/datacheck.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/filereader.h"
#include "rules/rules.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/lineend.h"

namespace ravelin {

const char* CheckKindName(CheckKind kind) {
  switch (kind) {
    case CheckKind::Layout:
      return "Layout";
    case CheckKind::Length:
      return "Tamanho de linha diferente do declarado";
    case CheckKind::NoRecordType:
      return "Linhas sem tipo de registro";
    case CheckKind::Bytes:
      return "Bytes inesperados";
    case CheckKind::Terminator:
      return "Terminador de linha diferente do layout";
    case CheckKind::Trailer:
      return "Trailer fora do limite de linha";
    case CheckKind::WrongId:
      return "Linhas lidas como outro tipo de registro";
    case CheckKind::Unread:
      return "Dados que o layout n\xE3o l\xEA";  // Windows-1252
    case CheckKind::BlankNumber:
      return "N\xFAmeros com brancos";  // Windows-1252
    case CheckKind::BadNumber:
      return "N\xFAmeros inv\xE1lidos";  // Windows-1252
    case CheckKind::Decode:
      return "Erro ao decodificar";
    case CheckKind::Rule:
      return "Regras do banco";
    case CheckKind::RuleLayout:
      return "Regras do layout que n\xE3o se aplicam";  // Windows-1252
  }
  return "";
}

std::string FormatRuleProblem(const Problem& p) {
  std::string out = W1252(p.File);
  auto part = [&out](const std::string& text) { out += (out.empty() ? "" : ", ") + text; };
  if (p.Line > 0) part("linha " + std::to_string(p.Line));
  if (p.Column > 0 && p.ColumnEnd > p.Column)
    part("colunas " + std::to_string(p.Column) + "-" + std::to_string(p.ColumnEnd));
  else if (p.Column > 0)
    part("coluna " + std::to_string(p.Column));
  if (!p.Record.empty()) part("registro \"" + p.Record + "\"");
  if (!p.Field.empty()) part("campo " + p.Field);
  if (!out.empty()) out += ": ";
  return out + p.Message;
}

namespace {

class Collector {
 public:
  // stopAfter: problems taken in all before the rest are refused (0: all).
  Collector(TCheckReport& report, std::size_t limit, std::int64_t stopAfter, std::string file)
      : report_(report), limit_(limit), stopAfter_(stopAfter), file_(std::move(file)) {}
  void Add(CheckKind kind, std::int64_t line, std::int64_t column, std::string field,
           std::string message, std::int64_t columnEnd = 0) {
    if (Full()) return;
    ++total_;
    auto& k = byKind_[kind];
    k.Kind = kind;
    ++k.Total;
    if (k.Listed.size() < limit_) {
      k.Listed.push_back(Problem{file_, line, column, std::move(field), std::move(message)});
      k.Listed.back().ColumnEnd = columnEnd;
    }
  }
  // Add, with the field and message made only for a problem that is listed:
  // a file read with the wrong layout has a problem on every line.
  template <class MakeField, class MakeMessage>
  void Take(CheckKind kind, std::int64_t line, std::int64_t column, MakeField makeField,
            MakeMessage makeMessage, std::int64_t columnEnd = 0) {
    if (Full()) return;
    const auto k = byKind_.find(kind);
    if (k != byKind_.end() && k->second.Listed.size() >= limit_) {
      ++total_;
      ++k->second.Total;
    } else {
      Add(kind, line, column, makeField(), makeMessage(), columnEnd);
    }
  }
  // A problem made whole by the caller (record and field indexes set).
  void AddProblem(CheckKind kind, Problem p) {
    if (Full()) return;
    ++total_;
    auto& k = byKind_[kind];
    k.Kind = kind;
    ++k.Total;
    if (k.Listed.size() < limit_) k.Listed.push_back(std::move(p));
  }
  // Problems of a kind beyond those listed: counted only.
  void AddCount(CheckKind kind, std::int64_t n) {
    if (n <= 0) return;
    total_ += n;
    auto& k = byKind_[kind];
    k.Kind = kind;
    k.Total += n;
  }
  std::size_t Limit() const { return limit_; }
  const std::string& File() const { return file_; }
  void Finish() {
    for (auto& [kind, k] : byKind_) report_.Kinds.push_back(std::move(k));
  }
  bool Full() const { return stopAfter_ > 0 && total_ >= stopAfter_; }

 private:
  TCheckReport& report_;
  std::size_t limit_;
  std::int64_t stopAfter_;
  std::int64_t total_ = 0;
  std::string file_;
  std::map<CheckKind, TCheckReport::KindProblems> byKind_;
};

// Word-at-a-time tests: exact as yes/no answers for n <= 0x80.
constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
inline std::uint64_t Below(std::uint64_t w, std::uint64_t n) {
  return (w - k01 * n) & ~w & k80;
}
inline std::uint64_t Has(std::uint64_t w, std::uint64_t b) {
  return Below(w ^ (k01 * b), 1);
}
inline std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The first CR or LF from p on, or buf.size(): the rule the decoder
// refuses a line by (text/lineend.h).
std::size_t FindLineEnd(std::string_view buf, std::size_t p) {
  return p + FindLineEndByte(buf.substr(p));
}

std::string Quote(std::string_view s) {
  return "\"" + EscapeControlBytes(s) + "\"";
}

// Length of a well-formed UTF-8 multi-byte sequence at p, or 0.
std::size_t Utf8SequenceAt(std::string_view line, std::size_t p) {
  auto b = static_cast<unsigned char>(line[p]);
  std::size_t len = Utf8LeadLength(b);
  if (len == 0 || p + len > line.size()) return 0;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(line[p + k]) & 0xC0) != 0x80) return 0;
  return len;
}

const char* TerminatorName(std::string_view t) {
  if (t == "\r\n") return "CRLF";
  if (t == "\n\r") return "LFCR";
  if (t == "\r") return "CR";
  if (t == "\n") return "LF";
  return "nenhum";
}

// What the scanner learns of a line's bytes besides its start.
struct LineStats {
  std::int64_t Length = 0;
  std::int64_t Utf8Sequences = 0, Utf8Extra = 0, FirstUtf8 = 0, FirstControl = 0;
  unsigned char Control = 0;
};

// Control bytes and anything from 0x80 on: all that the scan of a line stops at.
inline bool Special(unsigned char b) {
  return b < 0x20 || b >= 0x7F;
}

// Scans the line that starts at start up to its first CR or LF, whose index
// it returns (buf.size() when none is in buf), as LineScanner would. The
// line's end is not known beforehand, yet a UTF-8 sequence is only ever
// judged within it: its continuation bytes are never a CR or an LF.
std::size_t ScanLine(std::string_view buf, std::size_t start, LineStats& s) {
  const char* d = buf.data();
  const std::size_t n = buf.size();
  // A special byte at q: true when it ends the line. The continuation bytes
  // of a sequence counted are never a lead byte: nothing needs skipping.
  auto at = [&](std::size_t q) {
    const auto b = static_cast<unsigned char>(d[q]);
    if (IsLineEndByte(static_cast<char>(b))) return true;
    if (b < 0x80) {
      if (!s.FirstControl) {
        s.FirstControl = static_cast<std::int64_t>(q - start) + 1;
        s.Control = b;
      }
    } else if (b >= 0xC2 && b <= 0xF4) {
      // Most high bytes are Windows-1252 letters: only a lead byte is looked at further.
      if (std::size_t len = Utf8SequenceAt(buf, q)) {
        if (!s.FirstUtf8) s.FirstUtf8 = static_cast<std::int64_t>(q - start) + 1;
        ++s.Utf8Sequences;
        s.Utf8Extra += static_cast<std::int64_t>(len) - 1;
      }
    }
    return false;
  };
  std::size_t p = start;
#if defined(__SSE2__)
  // Signed, bytes from 0x80 on are below 0x20 too.
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
  auto specials = [&](std::size_t i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    return _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
  };
  // 64 bytes a round: a line's clean stretches cost one test.
  for (; p + 64 <= n; p += 64) {
    auto mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(specials(p))));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(specials(p + 16))))
            << 16;
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(specials(p + 32))))
            << 32;
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(specials(p + 48))))
            << 48;
    for (; mask; mask &= mask - 1) {
      const std::size_t q = p + static_cast<std::size_t>(std::countr_zero(mask));
      if (at(q)) return q;
    }
  }
  for (; p + 16 <= n; p += 16) {
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(specials(p)));
    for (; mask; mask &= mask - 1) {
      const std::size_t q = p + static_cast<std::size_t>(std::countr_zero(mask));
      if (at(q)) return q;
    }
  }
#else
  for (; p + 8 <= n; p += 8) {
    const std::uint64_t w = Word(d + p);
    if (!((w & k80) | Below(w, 0x20) | Has(w, 0x7F))) continue;
    for (std::size_t q = p; q < p + 8; ++q)
      if (Special(static_cast<unsigned char>(d[q])) && at(q)) return q;
  }
#endif
  for (; p < n; ++p)
    if (Special(static_cast<unsigned char>(d[p])) && at(p)) return p;
  return n;
}

// The ways a line can end, as the splitter finds them.
enum class Term { None, CR, LF, CRLF, LFCR };
constexpr std::string_view kTermBytes[] = {"", "\r", "\n", "\r\n", "\n\r"};

inline Term TermOf(char first, bool pair) {
  if (first == '\r') return pair ? Term::CRLF : Term::CR;
  return pair ? Term::LFCR : Term::LF;
}

inline std::string_view Bytes(Term t) {
  return kTermBytes[static_cast<int>(t)];
}

}  // namespace

namespace {

// The record types' identifiers, compared with a line's bytes as they are
// asked for: the first type in layout order whose identifier the line has.
class Identifier {
 public:
  explicit Identifier(const std::vector<TDetailParams>& records) {
    for (const TDetailParams& r : records) {
      if (r.IdSize < 0 || r.Position < 0) continue;
      probes_.push_back(
          {static_cast<std::size_t>(r.Position), static_cast<std::size_t>(r.IdSize), r.LineId, &r});
    }
  }

  const TDetailParams* operator()(std::string_view line) const {
    for (const Probe& p : probes_) {
      // What line.substr(pos, size) gives, without its checks.
      const std::size_t got =
          p.pos < line.size() ? std::min(p.size, line.size() - p.pos) : std::size_t{0};
      if (got != p.id.size()) continue;
      const char* a = line.data() + p.pos;
      std::size_t k = 0;
      // Identifiers are a byte or two: a loop beats a call to memcmp.
      while (k < got && a[k] == p.id[k]) ++k;
      if (k == got) return p.record;
    }
    return nullptr;
  }

 private:
  struct Probe {
    std::size_t pos, size;
    std::string_view id;
    const TDetailParams* record;
  };
  std::vector<Probe> probes_;
};

std::string FieldAt(const TDetailParams* rec, std::int64_t column) {
  if (!rec) return {};
  std::int64_t start = 1;
  for (const TField& f : rec->Fields) {
    if (column >= start && column < start + f.Size) return f.IsField ? f.Name : std::string();
    start += f.Size;
  }
  return {};
}

// The bank rules over the lines in file order. Counts, sums and sequences
// run from line to line, so they are one sequence of work; it runs on a
// thread of its own, a batch of lines behind the scanner, so the reading
// does not wait for it (with a limit of problems that stops the reading, on
// the scanner's thread, so that the limit counts them as they come).
class RuleChecker {
 public:
  RuleChecker(const TLayoutRules& rules, const TLoadedLayout& layout, Collector& problems,
              bool ownThread)
      : layout_(layout), problems_(problems), run_(rules), limit_(problems.Limit()) {
    for (std::size_t r = 0; r < layout.Records.size(); ++r) {
      reads_.push_back(rules.Reads(r));
      widest_ = std::max(widest_, static_cast<std::size_t>(layout.Records[r].EntriesSize()));
    }
    if (ownThread) worker_ = std::thread([this] { Work(); });
  }
  ~RuleChecker() { Stop(); }
  RuleChecker(const RuleChecker&) = delete;
  RuleChecker& operator=(const RuleChecker&) = delete;

  void Line(std::int64_t number, const TDetailParams& rec, std::string_view bytes) {
    const auto record = static_cast<std::size_t>(&rec - layout_.Records.data());
    if (!worker_.joinable()) {
      Apply(number, record, bytes, true);
      return;
    }
    // Only the bytes the rules read go across; the worker puts them back
    // in their places.
    const std::size_t size = std::min(bytes.size(), widest_);
    filling_.Lines.push_back({number, record, filling_.Bytes.size(), size});
    for (const auto& [from, to] : reads_[record])
      if (from < size) filling_.Bytes.append(bytes.substr(from, std::min(to, size) - from));
    if (filling_.Bytes.size() >= kBatch || filling_.Lines.size() >= kBatchLines) Hand();
  }

  // After the last line: the problems go to the collector, in line order.
  void Finish() {
    if (worker_.joinable()) {
      Hand();
      Stop();
      if (error_) std::rethrow_exception(error_);
      for (Problem& p : listed_) problems_.AddProblem(CheckKind::Rule, std::move(p));
      problems_.AddCount(CheckKind::Rule, unlisted_);
    }
    listed_.clear();
    unlisted_ = 0;
  }

 private:
  struct Entry {
    std::int64_t Number;
    std::size_t Record, At, Size;
  };
  struct Batch {
    std::vector<Entry> Lines;
    std::string Bytes;
    void Clear() {
      Lines.clear();
      Bytes.clear();
    }
  };
  static constexpr std::size_t kBatch = 256 << 10, kBatchLines = 16 << 10;

  // Gives the filled batch to the worker once it took the one before.
  void Hand() {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_.wait(lock, [this] { return !full_; });
    std::swap(filling_, handed_);
    full_ = true;
    lock.unlock();
    ready_.notify_one();
    filling_.Clear();
  }

  void Stop() {
    if (!worker_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    worker_.join();
  }

  void Work() {
    Batch mine;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return full_ || done_; });
        if (!full_) return;
        std::swap(mine, handed_);
        full_ = false;
      }
      taken_.notify_one();
      try {
        if (!error_)
          for (const Entry& e : mine.Lines) {
            // The line as long as it was, its rules' bytes where they stood.
            line_.resize(e.Size);
            std::size_t at = e.At;
            for (const auto& [from, to] : reads_[e.Record]) {
              if (from >= e.Size) break;
              const std::size_t n = std::min(to, e.Size) - from;
              std::memcpy(line_.data() + from, mine.Bytes.data() + at, n);
              at += n;
            }
            Apply(e.Number, e.Record, line_, false);
          }
      } catch (...) {
        error_ = std::current_exception();  // told by Finish
      }
      mine.Clear();
    }
  }

  void Apply(std::int64_t number, std::size_t record, std::string_view bytes, bool direct) {
    number_ = number;
    record_ = record;
    direct_ = direct;
    run_.Check(record, bytes, tell_);
    if (line_found_.empty()) return;
    // A line's broken rules in the order of their columns, as a validator
    // lists them (the rules run in the order their fields are read).
    std::stable_sort(line_found_.begin(), line_found_.end(),
                     [](const Problem& a, const Problem& b) { return a.Column < b.Column; });
    for (Problem& p : line_found_) {
      if (direct_)
        problems_.AddProblem(CheckKind::Rule, std::move(p));
      else if (listed_.size() >= limit_)
        ++unlisted_;
      else
        listed_.push_back(std::move(p));
    }
    line_found_.clear();
  }

  // A broken rule of the line being checked, as a problem of its field.
  void Tell(const TRuleViolation& v) {
    const TDetailParams& rec = layout_.Records[record_];
    std::int64_t start = 1;
    for (std::size_t k = 0; k < v.Entry; ++k) start += rec.Fields[k].Size;
    const TField& f = rec.Fields[v.Entry];
    Problem p(problems_.File(), number_, start, f.Name, v.Message);
    p.ColumnEnd = start + f.Size - 1;
    p.Record = rec.LineName.empty() ? rec.LineId : rec.LineId + " " + rec.LineName;
    p.RecordIndex = static_cast<int>(record_);
    p.FieldIndex = static_cast<int>(v.Entry);
    line_found_.push_back(std::move(p));
  }

  const TLoadedLayout& layout_;
  Collector& problems_;
  TRuleRun run_;
  const std::size_t limit_;
  // Made once: a handler made per line would cost an allocation a line.
  const TRuleRun::Sink tell_ = [this](const TRuleViolation& v) { Tell(v); };
  std::int64_t number_ = 0;
  std::size_t record_ = 0;
  bool direct_ = true;
  std::vector<Problem> line_found_;  // the line's broken rules, until it is done
  // The worker's findings, taken by Finish once it has stopped.
  std::vector<Problem> listed_;
  std::int64_t unlisted_ = 0;
  std::exception_ptr error_;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> reads_;  // per record type
  std::size_t widest_ = 0;  // bytes of the longest record type's entries
  std::string line_;        // the worker's line being put back
  Batch filling_, handed_;
  std::mutex mutex_;
  std::condition_variable ready_, taken_;
  bool full_ = false, done_ = false;
  std::thread worker_;  // last: it starts once the rest is in place
};

// Takes a line in pieces, as the chunks of the file bring it: a line with no
// terminator in sight may be as long as the file, so only what the checks
// need of it is kept (the bytes up to the farthest identifier, counts and
// first positions), and every byte is looked at once. A line found whole in
// a chunk comes scanned already (Whole).
class LineScanner {
 public:
  LineScanner(const TLoadedLayout& layout, Collector& problems, RuleChecker* rules = nullptr)
      : layout_(layout), problems_(problems), identify_(layout.Records), rules_(rules) {
    if (rules) {
      // The rules read every field: the whole line is kept, which a line of
      // its type holds.
      for (const TDetailParams& r : layout.Records)
        keep_ = std::max<std::size_t>(keep_, static_cast<std::size_t>(r.EntriesSize()));
    }
    keep_ = std::max<std::size_t>(keep_, 20);  // the start of an unknown line is quoted
    for (const TDetailParams& r : layout.Records) {
      if (r.Position >= 0 && r.IdSize > 0)
        keep_ = std::max<std::size_t>(
            keep_, static_cast<std::size_t>(r.Position) + static_cast<std::size_t>(r.IdSize));
      declared_.push_back(r.EntriesSize());
    }
    for (int t = 0; t < 5; ++t)
      otherTerm_[t] = t != 0 && kTermBytes[t] != layout.Params.LineTerminator;
  }

  // A layout without a line terminator has its records back to back: the
  // lines cut at CR and LF here are not its lines, and their lengths,
  // identifiers and ends say nothing of it (the decoder judges it alone).
  static bool BackToBack(const TLoadedLayout& layout) {
    return layout.Params.LineTerminator.empty();
  }

  void Feed(std::string_view piece) {
    if (piece.empty()) return;
    s_.Length += static_cast<std::int64_t>(piece.size());
    if (prefix_.size() < keep_) prefix_.append(piece.substr(0, keep_ - prefix_.size()));
    if (tail_.empty()) {
      Scan(piece, false);
    } else {
      std::string joined = tail_ + std::string(piece);
      tail_.clear();
      Scan(joined, false);
    }
  }

  // The line ends with the terminator that ended it (none at the end of file).
  void End(Term terminator) {
    if (!tail_.empty()) {
      std::string rest = std::move(tail_);
      tail_.clear();
      Scan(rest, true);
    }
    Report(prefix_, s_, terminator);
    prefix_.clear();
    s_ = LineStats();
    scanned_ = 0;
  }

  // A line scanned in one go by ScanLine.
  void Whole(std::string_view line, const LineStats& s, Term terminator) {
    Report(line, s, terminator);
  }

  bool InLine() const { return s_.Length > 0; }
  std::int64_t Length() const { return s_.Length; }
  std::int64_t Lines() const { return number_; }

 private:
  // head: the line's first keep_ bytes at least.
  void Report(std::string_view head, const LineStats& s, Term terminator) {
    ++number_;
    const TDetailParams* rec = backToBack_ ? nullptr : identify_(head);
    auto noField = [] { return std::string(); };
    if (!rec && !backToBack_) {
      if (!layout_.Records.empty())
        problems_.Take(CheckKind::NoRecordType, number_, 0, noField, [&] {
          return W1252("nenhum tipo de registro reconhece a linha (início: ") +
                 Quote(head.substr(0, 20)) + ")";
        });
    }
    if (s.FirstControl) {
      problems_.Take(
          CheckKind::Bytes, number_, s.FirstControl, [&] { return FieldAt(rec, s.FirstControl); },
          [&] {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", s.Control);
            return std::string("caractere de controle ") + hex;
          });
    }
    if (s.Utf8Sequences) {
      problems_.Take(
          CheckKind::Bytes, number_, s.FirstUtf8, [&] { return FieldAt(rec, s.FirstUtf8); },
          [&] {
            return std::to_string(s.Utf8Sequences) +
                   W1252(
                       " sequência(s) UTF-8 onde se esperam caracteres de um byte "
                       "(Windows-1252); cada uma ocupa mais de uma coluna");
          });
    }
    if (rec) {
      const std::int64_t declared =
          declared_[static_cast<std::size_t>(rec - layout_.Records.data())];
      const std::int64_t actual = s.Length;
      if (declared != actual) {
        problems_.Take(CheckKind::Length, number_, 0, noField, [&] {
          std::string msg = "a linha tem " + std::to_string(actual) +
                            W1252(" bytes; o tipo de registro ") + Quote(rec->LineId) +
                            " declara " + std::to_string(declared);
          if (s.Utf8Extra > 0 && actual - s.Utf8Extra == declared)
            msg +=
                W1252(" (a diferença vem das sequências UTF-8: o arquivo parece estar em UTF-8)");
          return msg;
        });
      }
    }
    if (otherTerm_[static_cast<int>(terminator)] && !backToBack_)
      problems_.Take(CheckKind::Terminator, number_, 0, noField, [&] {
        return std::string("a linha termina em ") + TerminatorName(Bytes(terminator)) +
               "; o layout declara " + TerminatorName(layout_.Params.LineTerminator);
      });
    if (rec && rules_) rules_->Line(number_, *rec, head);
  }

  // Looks at bytes from column scanned_ + 1 on. A UTF-8 sequence that the
  // piece cuts waits in tail_ for the next piece, unless the line ends there.
  void Scan(std::string_view buf, bool final) {
    std::size_t p = 0;
    for (; p < buf.size(); ++p) {
      // Printable ASCII, the bulk of a data file, eight bytes at a time.
      while (p + 8 <= buf.size()) {
        const std::uint64_t w = Word(buf.data() + p);
        if ((w & k80) | Below(w, 0x20) | Has(w, 0x7F)) break;
        p += 8;
      }
      if (p >= buf.size()) break;
      auto b = static_cast<unsigned char>(buf[p]);
      if (b >= 0x20 && b < 0x7F) continue;
      const std::int64_t column = scanned_ + static_cast<std::int64_t>(p) + 1;
      if (b < 0x20 || b == 0x7F) {
        if (!s_.FirstControl) {
          s_.FirstControl = column;
          s_.Control = b;
        }
        continue;
      }
      const std::size_t want = Utf8LeadLength(b);
      if (want && p + want > buf.size() && !final) break;
      if (std::size_t len = Utf8SequenceAt(buf, p)) {
        if (!s_.FirstUtf8) s_.FirstUtf8 = column;
        ++s_.Utf8Sequences;
        s_.Utf8Extra += static_cast<std::int64_t>(len) - 1;
        p += len - 1;
      }
    }
    tail_.assign(buf.substr(p));
    scanned_ += static_cast<std::int64_t>(p);
  }

  const TLoadedLayout& layout_;
  Collector& problems_;
  Identifier identify_;
  std::vector<std::int64_t> declared_;  // EntriesSize of each record type
  bool otherTerm_[5] = {};              // by Term: differs from the layout's
  const bool backToBack_ = BackToBack(layout_);
  std::size_t keep_ = 0;
  std::int64_t number_ = 0;
  RuleChecker* rules_;  // the layout's rules, when it has some
  std::string prefix_;  // the line's first keep_ bytes
  std::string tail_;    // at most 3 bytes of a cut UTF-8 sequence
  LineStats s_;         // of the line fed so far
  std::int64_t scanned_ = 0;
};

// Cuts the bytes into lines as they come, in pieces of any size, and hands
// each line to the scanner. CR LF, LF, CR (and LF CR when the layout says
// so) end a line.
class LineSplitter {
 public:
  LineSplitter(const TLoadedLayout& layout, LineScanner& scanner, Collector& problems)
      : scanner_(scanner),
        problems_(problems),
        lfcr_(layout.Params.LineTerminator == "\n\r"),
        terminatorSize_(layout.Params.LineTerminator.size()),
        trailerSize_(layout.TrailerSize) {}

  // Pieces after the limit of problems are not looked at.
  void Feed(std::string_view buf) {
    if (buf.empty() || problems_.Full()) return;
    taken_ += buf.size();
    Split(buf);
    // Every line end before the bytes seen is known, but for a CR or LF
    // that ended the piece (its line end is counted with the next one);
    // a piece left at the limit of problems is not known to its end.
    if (!problems_.Full() && recording_) known_ = taken_ - (pending_ ? 1 : 0);
  }

  // Whether no CR or LF lies in the size bytes from offset at (from the
  // start of the data): true only where the bytes were split already, for
  // an offset not before one asked earlier.
  bool NoLineEndIn(std::uint64_t at, std::uint64_t size) {
    if (at < asked_ || size > known_ || at > known_ - size) return false;
    asked_ = at;
    while (head_ < ends_.size() && ends_[head_].To <= at) ++head_;
    return head_ == ends_.size() || ends_[head_].From - at >= size;
  }
  // No more line ends are asked for: none is kept from now on.
  void ForgetLineEnds() {
    recording_ = false;
    known_ = 0;
    ends_.clear();
    head_ = 0;
  }

  // The end of the data.
  void Finish() {
    if (problems_.Full()) return;
    if (pending_) {
      const char first = pending_;
      pending_ = 0;
      EndLine(TermOf(first, false));
    }
    if (scanner_.InLine() && !problems_.Full()) {
      EndLine(Term::None);
      unterminated_ = terminatorSize_;
    }
  }

  std::uint64_t Taken() const { return taken_; }
  // The size of the data had its last line its terminator: a file that only
  // lacks the last terminator has its trailer region that much earlier, and
  // the decoder still starts no body line in it (a line is longer than a
  // terminator), so it reads as the whole file does.
  std::uint64_t SizeAsTerminated() const { return taken_ + unterminated_; }

  // Whether the last trailerSize_ bytes of the data, as terminated, start a
  // line.
  bool TrailerOnBoundary() const {
    const std::uint64_t size = SizeAsTerminated();
    if (trailerSize_ == 0 || size == static_cast<std::uint64_t>(trailerSize_)) return true;
    const std::uint64_t start = size - static_cast<std::uint64_t>(trailerSize_);
    return std::find(lineEnds_.begin(), lineEnds_.end(), start) != lineEnds_.end();
  }

 private:
  // Cuts a piece into lines, each handed to the scanner as it ends.
  void Split(std::string_view buf) {
    std::size_t p = 0;
    if (pending_) {
      const char first = pending_;
      pending_ = 0;
      const bool pair = IsPair(first, buf[0]);
      EndLine(TermOf(first, pair));
      if (problems_.Full()) return;
      if (pair) p = 1;
    }
    while (p < buf.size()) {
      if (!scanner_.InLine()) {
        // A line that starts here and ends, with the byte after its
        // terminator, inside the piece is scanned in one go; the others go
        // to the scanner piece by piece.
        LineStats s;
        const std::size_t e = ScanLine(buf, p, s);
        if (e + 1 < buf.size()) {
          const bool pair = IsPair(buf[e], buf[e + 1]);
          const Term t = TermOf(buf[e], pair);
          s.Length = static_cast<std::int64_t>(e - p);
          offset_ += static_cast<std::uint64_t>(s.Length) + Bytes(t).size();
          scanner_.Whole(buf.substr(p, e - p), s, t);
          LineEndAt(Bytes(t).size());
          if (problems_.Full()) return;
          p = e + (pair ? 2 : 1);
          continue;
        }
      }
      const std::size_t e = FindLineEnd(buf, p);
      scanner_.Feed(buf.substr(p, e - p));
      if (e >= buf.size()) return;
      const char c = buf[e];
      if (e + 1 >= buf.size()) {
        // Its pair, if any, comes with the next piece.
        pending_ = c;
        return;
      }
      const bool pair = IsPair(c, buf[e + 1]);
      EndLine(TermOf(c, pair));
      if (problems_.Full()) return;
      p = e + (pair ? 2 : 1);
    }
  }

  bool IsPair(char first, char next) const {
    return (first == '\r' && next == '\n') || (first == '\n' && lfcr_ && next == '\r');
  }

  void EndLine(Term terminator) {
    offset_ += static_cast<std::uint64_t>(scanner_.Length()) + Bytes(terminator).size();
    scanner_.End(terminator);
    LineEndAt(Bytes(terminator).size());
  }

  // A line ended at offset_, its terminator the `terminator` bytes before.
  void LineEndAt(std::size_t terminator) {
    if (recording_ && terminator > 0) KeepLineEnd(offset_ - terminator);
    // The size of a stream is known only at its end: the line ends that may
    // yet turn out to be where the trailer region starts are kept.
    if (trailerSize_ > 0) {
      const auto window = static_cast<std::uint64_t>(trailerSize_);
      while (!lineEnds_.empty() && lineEnds_.front() + window < offset_) lineEnds_.pop_front();
      lineEnds_.push_back(offset_);
    }
  }

  LineScanner& scanner_;
  Collector& problems_;
  const bool lfcr_;
  const std::size_t terminatorSize_;
  const std::int64_t trailerSize_;
  std::uint64_t unterminated_ = 0;  // the terminator the last line lacks
  char pending_ = 0;                // a CR or LF that ended a piece: its pair may follow
  std::uint64_t taken_ = 0;
  std::uint64_t offset_ = 0;  // file offset of the next line
  std::deque<std::uint64_t> lineEnds_;

  // The line ends the decoder may still ask about (NoLineEndIn), in file
  // order: those ahead of where it reads, a block or so. A decoder that
  // looks far ahead (an identifier past a long stretch of short lines)
  // would have them pile up: past kMostEnds none is kept any more, and the
  // bytes from there on are not known.
  void KeepLineEnd(std::uint64_t from) {
    if (ends_.size() - head_ >= kMostEnds) {
      recording_ = false;
      known_ = std::min(known_, from);
      return;
    }
    if (head_ == ends_.size()) {
      ends_.clear();
      head_ = 0;
    } else if (head_ >= 4096 && head_ * 2 >= ends_.size()) {
      ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    ends_.push_back({from, offset_});
  }
  struct LineEnd {
    std::uint64_t From, To;  // the terminator's bytes
  };
  static constexpr std::size_t kMostEnds = 1 << 16;
  std::vector<LineEnd> ends_;
  std::size_t head_ = 0;     // ends_ before it lie before what is asked
  bool recording_ = true;    // ends_ holds every line end from head_ up to known_
  std::uint64_t known_ = 0;  // every CR and LF before it is in ends_
  std::uint64_t asked_ = 0;  // the farthest offset asked about
};

// The decoder's view of the data: the bytes it reads go on to the line
// splitter the first time, in file order and a block ahead, so the file is
// read once for both and the splitter sees large pieces. The decoder looks
// ahead (identifiers, whole lines) and goes back; it may also seek past
// bytes (a far identifier), which the splitter then gets first.
class TScannedStream final : public TDataStream {
 public:
  TScannedStream(TDataStream& in, LineSplitter& lines, const Collector& problems,
                 TFileReader& reader)
      : in_(in),
        lines_(lines),
        problems_(problems),
        reader_(reader),
        size_(in.Size()),
        inPos_(in.Position()) {
    // The data starts where the stream stands (standard input given with <
    // after some of it was read): the splitter sees nothing before.
    pos_ = inPos_;
    fed_ = inPos_;
  }

  std::uint64_t Size() const override { return in_.Size(); }
  void Release(std::uint64_t position) override {
    released_ = position;
    in_.Release(position);
    ShowView();
  }

  // The rest of the data, from where the decoder stopped, for the splitter.
  void ReadRest() {
    lines_.ForgetLineEnds();
    while (!eof_ && !problems_.Full()) {
      in_.Release(fed_);
      FeedAhead(fed_, fed_, kRest);
    }
  }

 protected:
  bool MoreThanAhead(std::int64_t n) override {
    if (size_ == 0) {
      // A pipe finds its end by reading ahead.
      Sync();
      return in_.MoreThan(n);
    }
    return pos_ < size_ && size_ - pos_ > static_cast<std::uint64_t>(n);
  }
  // The decoder's reads are cut from the block last fed to the splitter
  // while they fall inside it (its view is good until the stream's next read
  // or seek): per line the decoder looks ahead and back several times, and
  // none of it costs a call to the stream below.
  std::string_view ReadMore(std::size_t n) override {
    if (pos_ + n > fed_ && !eof_) {
      FeedAhead(pos_, pos_ + n, kAhead);
      // Enough problems: the decoder ends at its next line boundary.
      if (problems_.Full()) reader_.Cancel();
    }
    // Before the released position a pipe would refuse: asked of it below.
    if (pos_ >= viewAt_ && pos_ >= released_ && pos_ + n <= viewAt_ + view_.size()) {
      const std::string_view out = view_.substr(static_cast<std::size_t>(pos_ - viewAt_), n);
      pos_ += n;
      return out;
    }
    Sync();
    const std::string_view got = in_.Read(n);
    // A short read (the end of the data) may leave the stream elsewhere.
    if (got.size() == n) {
      SetView(pos_, got);
      pos_ += n;
    } else {
      pos_ = in_.Position();
    }
    inPos_ = pos_;
    return got;
  }

 private:
  static constexpr std::size_t kAhead = 1 << 16, kRest = 1 << 20;

  // Feeds the splitter up to end and a block beyond. The read starts where
  // the decoder is, so a buffered stream refills from there and the
  // decoder's next read finds its bytes in the buffer.
  void FeedAhead(std::uint64_t from, std::uint64_t end, std::size_t block) {
    from = std::min(from, fed_);
    const std::uint64_t want = std::max(end, fed_ + block) - from;
    in_.Seek(from);
    const std::string_view got = in_.Read(static_cast<std::size_t>(want));
    inPos_ = in_.Position();
    SetView(from, got);
    // Reads come short only at the end of the data.
    if (got.size() < want) eof_ = true;
    if (from + got.size() > fed_) {
      lines_.Feed(got.substr(static_cast<std::size_t>(fed_ - from)));
      fed_ = from + got.size();
    }
  }

  // Before a call that reads: the view is given up.
  void Sync() {
    SetView(0, {});
    if (inPos_ != pos_) {
      in_.Seek(pos_);
      inPos_ = pos_;
    }
  }

  // The view is the window too (TDataStream::Read), from the released
  // position on: most of the decoder's reads then cost no call at all.
  void SetView(std::uint64_t at, std::string_view bytes) {
    view_ = bytes;
    viewAt_ = at;
    ShowView();
  }
  void ShowView() {
    const std::uint64_t from = std::max(viewAt_, released_);
    if (from - viewAt_ < view_.size())
      SetWindow(from, view_.substr(static_cast<std::size_t>(from - viewAt_)));
    else
      SetWindow(0, {});
  }

  TDataStream& in_;
  LineSplitter& lines_;
  const Collector& problems_;
  TFileReader& reader_;
  const std::uint64_t size_;  // 0: known only at the end
  std::uint64_t inPos_;       // in_'s
  std::uint64_t released_ = 0;
  std::string_view view_;  // in_'s bytes from viewAt_ on, as its last read gave them
  std::uint64_t viewAt_ = 0;
  std::uint64_t fed_ = 0;  // bytes before this offset went to the splitter
  bool eof_ = false;
};

}  // namespace

namespace {

// A conversion the decoder refused: a number that is no number has its own
// kind, beside the blank-padded ones; every other failure is the decoder's.
void AddConvertError(Collector& problems, const EDecodeError& e) {
  const CheckKind kind =
      e.Cause == TConvertError::BadNumber ? CheckKind::BadNumber : CheckKind::Decode;
  problems.Add(kind, e.Line, e.Column, e.Field, e.Detail);
}

// A blank-padded number is told as such only when it reads as a number;
// one that does not ("12A45 ") is told as no number, once.
bool BlankNumberReads(std::string_view raw) {
  return NumberReads(raw, {});
}

// Loads the layout and fills the report's record lists; false, with the
// Layout problem in the report, when it cannot be loaded.
bool LoadLayout(const std::string& layoutPath, const TCheckOptions& options, TCheckReport& report,
                TLoadedLayout& layout, std::string& layoutBytes) {
  try {
    layoutBytes = ReadFileBytes(layoutPath);
    layout = LoadFileLayout(layoutBytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Collector layoutProblems(report, options.MaxListedPerKind, 0, layoutPath);
    auto* line = dynamic_cast<const ELineError*>(&e);
    auto* file = dynamic_cast<const EFileError*>(&e);
    layoutProblems.Add(CheckKind::Layout, line ? line->Line : 0, 0, {},
                       file ? file->WithoutPath() : e.what());
    layoutProblems.Finish();
    return false;
  }
  for (const auto& r : layout.Records) report.RecordIds.push_back(r.LineId);
  report.LinesPerRecord.assign(layout.Records.size(), 0);
  return true;
}

// The layout's rules, compiled once; a rule that cannot be used is told
// apart from the data's broken rules, at its layout line (the layout itself loads, so
// it is no Layout problem: identify and the viewer read that as a layout that
// reads nothing), and the others are still applied.
TLayoutRules CompileRules(const TLoadedLayout& layout, const std::string& layoutPath,
                          Collector& problems) {
  std::vector<TRuleFault> faults;
  TLayoutRules rules = TLayoutRules::Compile(layout, &faults);
  for (const TRuleFault& f : faults) {
    const TDetailParams& rec = layout.Records[f.Record];
    Problem p(layoutPath, layout.RecordLines[f.Record], 0, rec.Fields[f.Entry].Name, f.Message);
    p.Record = rec.LineName.empty() ? rec.LineId : rec.LineId + " " + rec.LineName;
    p.RecordIndex = static_cast<int>(f.Record);
    problems.AddProblem(CheckKind::RuleLayout, std::move(p));
  }
  return rules;
}

TCheckReport CheckData(TCheckReport report, const TLoadedLayout& layout,
                       const std::string& layoutBytes, TDataStream& in, const std::string& dataName,
                       const TCheckOptions& options, const std::string& layoutPath) {
  if (options.LeaveOutBlankEnd) in.LeaveOutBlankEnd();
  Collector problems(report, options.MaxListedPerKind, options.StopAfterProblems, dataName);
  const TLayoutRules rules = CompileRules(layout, layoutPath, problems);
  std::unique_ptr<RuleChecker> ruleChecker;
  if (!rules.Empty() && !LineScanner::BackToBack(layout))
    ruleChecker = std::make_unique<RuleChecker>(rules, layout, problems,
                                                options.StopAfterProblems == 0);
  LineScanner scanner(layout, problems, ruleChecker.get());
  LineSplitter lines(layout, scanner, problems);

  // The decoder, for every conversion error and whatever else ends its run:
  // values are not kept, so only conversions that can fail are made. What it
  // reads reaches the scanner on the way.
  // The lines it reads are counted here rather than in OnLineRead, which
  // would cost a second call per line.
  struct NoValues final : TLineConsumer {
    explicit NoValues(std::vector<std::int64_t>& perRecord) : perRecord_(perRecord) {}
    void Line(std::int64_t, std::size_t record, const TDetailParams&, const TLineValues&) override {
      ++perRecord_[record];
    }
    std::vector<std::int64_t>& perRecord_;
  } noValues(report.LinesPerRecord);
  noValues.WantsValues = false;
  TFileReader reader;
  reader.Sink.LineConsumer = &noValues;
  // Records back to back have no line length to tell a cut last one by.
  reader.Options = {.Locale = options.Locale, .CutFieldFails = LineScanner::BackToBack(layout)};
  const std::uint64_t start = in.Position();
  TScannedStream data(in, lines, problems, reader);
  // The splitter has cut the data at every CR and LF already, a block
  // ahead of the decoder: it answers whether a line's bytes hold one.
  if (options.KnownLineEnds)
    reader.Sink.NoLineEndIn = [&lines, start](std::uint64_t at, std::uint64_t size) {
      return at >= start && lines.NoLineEndIn(at - start, size);
    };
  reader.Sink.OnMisread = [&](TMisread what, const EDecodeError& e) {
    problems.Add(what == TMisread::WrongId ? CheckKind::WrongId : CheckKind::Unread, e.Line,
                 e.Column, {}, e.Detail);
    if (problems.Full()) reader.Cancel();
  };
  if (options.TellBlankNumbers)
    reader.Sink.OnBlankNumber = [&](std::int64_t line, std::int64_t column, const TField& field,
                                    std::string_view raw, std::string_view value) {
      if (!BlankNumberReads(raw)) return;
      problems.Take(
          CheckKind::BlankNumber, line, column, [&] { return field.Name; },
          [&] {
            return W1252("o número ") + Quote(raw) +
                   W1252(" tem brancos onde os bancos exigem zeros (é lido como ") + Quote(value) +
                   ")";
          },
          column + field.Size - 1);
      if (problems.Full()) reader.Cancel();
    };
  reader.Sink.OnConvertError = [&](const EDecodeError& e) {
    AddConvertError(problems, e);
    // Enough problems: the decoder ends at the end of this line.
    if (problems.Full()) reader.Cancel();
  };
  try {
    reader.DecodeWithLayout(layoutBytes, data);
  } catch (const EDecodeError& e) {
    AddConvertError(problems, e);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    problems.Add(CheckKind::Decode, 0, 0, {}, e.what());
  }

  // The lines after the decoder's last.
  data.ReadRest();
  lines.Finish();
  if (ruleChecker) ruleChecker->Finish();
  report.Lines = scanner.Lines();
  if (LineScanner::BackToBack(layout)) {
    // Its lines are the records the decoder read.
    report.Lines = 0;
    for (std::int64_t n : report.LinesPerRecord) report.Lines += n;
  }
  report.BytesRead = lines.Taken();
  // Where the trailer region starts is known only at the end of the data.
  if (!problems.Full()) {
    const std::uint64_t size = lines.Taken();
    if (layout.TrailerSize > 0 &&
        lines.SizeAsTerminated() < static_cast<std::uint64_t>(layout.TrailerSize))
      problems.Add(CheckKind::Trailer, 0, 0, {},
                   "o arquivo (" + std::to_string(size) +
                       W1252(" bytes) é menor que a região de trailer (") +
                       std::to_string(layout.TrailerSize) + " bytes)");
    else if (!LineScanner::BackToBack(layout) && !lines.TrailerOnBoundary())
      problems.Add(
          CheckKind::Trailer, 0, 0, {},
          W1252("a região de trailer (os últimos ") + std::to_string(layout.TrailerSize) +
              W1252(" bytes, pelo LINESIZE dos trailers) não começa no início de uma linha"));
  }
  report.Stopped = problems.Full();
  problems.Finish();
  return report;
}

}  // namespace

TCheckReport CheckDataFile(const std::string& layoutPath, const std::string& dataPath,
                           const TCheckOptions& options) {
  TCheckReport report;
  TLoadedLayout layout;
  std::string layoutBytes;
  if (!LoadLayout(layoutPath, options, report, layout, layoutBytes)) return report;
  const std::unique_ptr<TDataStream> data = OpenDataFile(dataPath, true);
  return CheckData(std::move(report), layout, layoutBytes, *data, dataPath, options, layoutPath);
}

TCheckReport CheckDataStream(const std::string& layoutPath, TDataStream& data,
                             const std::string& dataName, const TCheckOptions& options) {
  TCheckReport report;
  TLoadedLayout layout;
  std::string layoutBytes;
  if (!LoadLayout(layoutPath, options, report, layout, layoutBytes)) return report;
  return CheckData(std::move(report), layout, layoutBytes, data, dataName, options, layoutPath);
}

}  // namespace ravelin
