// One kind of problem report for the whole program: the command line, the
// message boxes and the tests all speak of a place in a file the same way.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ravelin {

enum class Severity { Erro, Aviso, Info };

// "erro", "aviso", "info".
const char* SeverityName(Severity s);

struct Problem {
  Problem() = default;
  Problem(std::string file, std::int64_t line, std::int64_t column, std::string field,
          std::string message)
      : File(std::move(file)),
        Line(line),
        Column(column),
        Field(std::move(field)),
        Message(std::move(message)) {}

  std::string File;         // path as given by the user (UTF-8 on this platform)
  std::int64_t Line = 0;    // 1-based; 0 when not known
  std::int64_t Column = 0;  // 1-based; 0 when not known
  std::string Field;        // Windows-1252
  std::string Message;      // Windows-1252
  Severity Level = Severity::Erro;
  int RecordIndex = -1;        // 0-based record type of the layout; -1 when none
  std::string Record;          // the record type as the editor lists it ("1 DETALHE")
  int FieldIndex = -1;         // 0-based entry of that record type; -1 when none
  std::int64_t ColumnEnd = 0;  // last column of a range that starts at Column
  // A data file's failure inside a field, as the decoder tells it: its own
  // "Erro na linha N, coluna C:" comes first, then the field and the cause.
  bool InField = false;

  // "file, linha N, registro "X", campo N NOME, colunas A-B: message" with the
  // parts that are known, in Windows-1252; with InField
  // "file: Erro na linha N, coluna C:" CR LF "campo NOME: message".
  std::string Format() const;
};

// An error raised while reading line Line of a layout file. what() is the
// message of the error that caused it, unchanged, so the system's own texts
// ("Syntax error in command line", ...) stay exactly as they are.
class ELineError : public std::runtime_error {
 public:
  ELineError(int line, const std::string& message) : std::runtime_error(message), Line(line) {}
  int Line;
};

}  // namespace ravelin
