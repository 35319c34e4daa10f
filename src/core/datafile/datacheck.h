// Answers "which line, which column is wrong?" for a data file and its
// layout: the lines as the file really has them, compared with what the
// layout declares, then a full decoding run for its conversion errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/convertvalue.h"
#include "text/problem.h"

namespace ravelin {

enum class CheckKind {
  Layout,        // the layout itself cannot be loaded
  Length,        // line length differs from the record type's entries
  NoRecordType,  // no record type's identifier matches the line
  Bytes,         // control characters or UTF-8 sequences in the line
  Terminator,    // line terminator differs from the layout's
  Trailer,       // the trailer region does not start on a line boundary
  Decode,        // the decoder's conversion errors, and the failure that ended its run
};

const char* CheckKindName(CheckKind kind);  // Portuguese heading, Windows-1252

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
  bool Ok() const { return Kinds.empty(); }
};

struct TCheckOptions {
  std::size_t MaxListedPerKind = 20;
  TLocaleSettings Locale = TLocaleSettings::Iso();
};

// Paths name the files in the problems; the data file is read in chunks.
TCheckReport CheckDataFile(const std::string& layoutPath, const std::string& dataPath,
                           const TCheckOptions& options = {});

}  // namespace ravelin
