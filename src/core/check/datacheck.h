// Answers "which line, which column is wrong?" for a data file and its
// layout: the lines as the file really has them, compared with what the
// layout declares, and a decoding run for its conversion errors, in one
// reading of the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/convertvalue.h"
#include "text/problem.h"

namespace ravelin {

enum class CheckKind {
  Layout,        // the layout itself cannot be loaded
  Length,        // line length differs from the record type's entries
  NoRecordType,  // no record type's identifier matches the line
  Bytes,         // control characters or UTF-8 sequences in the line
  Terminator,    // line terminator differs from the layout's
  Trailer,       // the trailer region does not start on a line boundary
  WrongId,       // a line the decoder reads as a type whose identifier it does not hold
  Unread,        // data after the last line the decoder reads
  BlankNumber,   // a number padded with blanks, or with blanks inside, where zeros belong
  BadNumber,     // a number field whose bytes are no number (decode refuses it)
  Decode,        // the decoder's conversion errors, and the failure that ended its run
  Rule,          // a field that breaks its bank rule (check digit, values, count, sum, sequence)
  RuleLayout,    // a rule of the layout that cannot be used (told at its layout line)
};

const char* CheckKindName(CheckKind kind);  // Portuguese heading, Windows-1252

// A broken rule in the banks' validators' order: "file, linha 12, colunas
// 134-148, registro "T SEGMENTO_T", campo NUMERO_INSCRICAO: dígito
// verificador 7, esperado 3 (CNPJ)", Windows-1252.
std::string FormatRuleProblem(const Problem& p);

struct TCheckReport {
  struct KindProblems {
    CheckKind Kind;
    std::int64_t Total = 0;
    std::vector<Problem> Listed;  // at most the limit
  };
  std::vector<KindProblems> Kinds;  // only kinds that occurred, in enum order
  std::int64_t Lines = 0;
  // Lines per record definition (index in the layout) as the decoder read them.
  std::vector<std::int64_t> LinesPerRecord;
  std::vector<std::string> RecordIds;
  // The limit of problems was reached and the reading ended there: the
  // totals are lower bounds, Lines is the line reached and the trailer
  // region is not looked at.
  bool Stopped = false;
  std::uint64_t BytesRead = 0;  // of the data, each once
  bool Ok() const { return Kinds.empty(); }
};

struct TCheckOptions {
  std::size_t MaxListedPerKind = 20;
  // Problems of all kinds after which the reading stops (0: read it all).
  std::int64_t StopAfterProblems = 0;
  TLocaleSettings Locale = TLocaleSettings::Iso();
  // The last line's terminator, blank lines after it and an end-of-file
  // mark are left out, as decode leaves them (TDataStream::LeaveOutBlankEnd);
  // otherwise each blank line is a line of the data.
  bool LeaveOutBlankEnd = false;
  // Unset, numbers padded with blanks are not told (nor counted towards
  // StopAfterProblems): they read, by the number rule decode uses, and a
  // caller that asks only whether the file reads (identify) passes them by.
  bool TellBlankNumbers = true;
  // Set, the decoder is told where the check's own cut of the data into
  // lines found no CR or LF, and does not search a line's bytes for one
  // again; unset, it searches each line itself (the same report, for
  // comparing the two).
  bool KnownLineEnds = true;
};

class TDataStream;

// Paths name the files in the problems; the data file (or pipe) is read
// once, in chunks.
TCheckReport CheckDataFile(const std::string& layoutPath, const std::string& dataPath,
                           const TCheckOptions& options = {});
// The same over a stream at its start (position 0); dataName names it in
// the problems.
TCheckReport CheckDataStream(const std::string& layoutPath, TDataStream& data,
                             const std::string& dataName, const TCheckOptions& options = {});

}  // namespace ravelin
