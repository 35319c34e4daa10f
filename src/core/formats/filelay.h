// The decoder's own model of a layout, always loaded from the layout file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmdparse/cmdlistparser.h"
#include "cmdparse/layoutsource.h"
#include "formats/valuekind.h"

namespace ravelin {

struct TParams {
  std::string DateFormat;
  std::string DecimalSeparator;         // empty: numeric fields carry implied decimals
  std::array<std::string, 2> BoolText;  // [0] false, [1] true
  std::string LineTerminator;           // the control characters themselves
};

// A data field's bank rules as the layout writes them (items of its FIELD
// group), empty when absent; the rules part compiles them once a layout is
// loaded.
struct TFieldRuleTexts {
  std::string Check;   // CHECK: a check digit (mod11, mod10, cpf, cnpj, cpfcnpj)
  std::string Values;  // VALUES: the allowed texts, "|" between them
  std::string Codes;   // CODES: what each value means, "value=meaning|..."
  std::string Count;   // COUNT: a count of lines
  std::string Sum;     // SUM: a sum of a numeric field
  std::string Seq;     // SEQ: the line's sequence number
  bool Any() const {
    return !Check.empty() || !Values.empty() || !Codes.empty() || !Count.empty() ||
           !Sum.empty() || !Seq.empty();
  }
};

struct TField {
  // A data field's name, or a fixed text as written. A "#code" text is kept
  // as its code (Fill): fixed texts are only ever skipped, and building
  // Size copies of the character would cost memory for nothing.
  std::string Name;
  std::int32_t Size = 0;
  std::int32_t Decimals = 0;
  TFieldFormat Format;  // the FORMAT letter and its kind; NUL for fixed texts
  bool IsField = false;
  char Fill = '\0';
  bool Repeated = false;  // a "#code" text: Size copies of Fill
  TFieldRuleTexts Rules{};  // a data field's bank rules, as written

  // The characters a fixed text stands for (built on demand).
  std::string Text() const {
    return Repeated ? std::string(static_cast<std::size_t>(Size > 0 ? Size : 0), Fill) : Name;
  }
};

struct TDetailParams {
  std::string LineId;
  std::int32_t Position = 0;
  std::int32_t IdSize = 0;  // 0: no identifier
  std::int32_t LineSize = 0;
  std::int32_t Group = -1;  // -1: no group
  std::vector<TField> Fields;
  std::uint8_t LineClass = 0;  // 0 header, 1 detail, 2 trailer
  // LINENAME, for the messages that name a record type as the editor lists
  // it; decoding does not use it.
  std::string LineName;
  // The layout line it was read from: lint matches it with the editor's
  // record type of that line.
  std::int32_t SourceLine = 0;

  // Bytes of a data line of this type, terminator excluded.
  std::int64_t EntriesSize() const;
};

inline constexpr const char* kTerminatorNotSupported = "Terminador n\xE3o suportado";
inline constexpr const char* kBadBoolFormat = "Formato de boleano (BOOLFORMAT) incorreto";
inline constexpr const char* kUnknownFormat = "Formato desconhecido";

// The reader's reading of a line's groups: line 1's formatting, and a record
// line into def (position, id size and class carry on from the line before).
TParams ReadParams(std::span<const TcmdGroup> groups);
void ReadRecord(std::span<const TcmdGroup> groups, TDetailParams& def);
// The same, parsing line first.
TParams ParseParams(TcmdListParser& parser, std::string_view line);
void ParseRecord(TcmdListParser& parser, std::string_view line, TDetailParams& def);

struct TLoadedLayout {
  TParams Params;
  std::vector<TDetailParams> Records;
  std::vector<int> RecordLines;  // the layout line of each record type
  std::int32_t TrailerSize = 0;
};

// Reads a whole layout file's bytes; errors are raised as ELineError with the
// layout line that failed and the message unchanged.
TLoadedLayout LoadFileLayout(std::string_view bytes);
// The same from a file already parsed (the editor's model can be built from
// the same parse).
TLoadedLayout LoadFileLayout(const TLayoutSource& source);

class TFileLay {
 public:
  bool Stopped = false;
  TParams Params;
  std::string LayoutFileName;
  // The record definition whose line is being decoded.
  const TDetailParams& Current() const { return *current_; }

 protected:
  const TDetailParams* current_ = &kNoRecord;
  static const TDetailParams kNoRecord;
};

}  // namespace ravelin
