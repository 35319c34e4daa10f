// Decodes a fixed-width data file through a layout file, pass by pass and
// line by line, reporting everything through one event handler.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/convertvalue.h"
#include "decode/datastream.h"
#include "decode/recordids.h"
#include "formats/filelay.h"
#include "text/problem.h"

namespace ravelin {

enum TReadEvent : std::uint8_t {
  frBegin = 0,
  frEndLine = 2,
  frField = 4,
  frSelect = 6,
};

class TFileReader;
class EDecodeError;
class TLinePlan;

// The converted data fields of one line, back to back in Bytes.
// What OnMisread tells.
enum class TMisread : std::uint8_t {
  WrongId,  // a line read as a type whose identifier it does not hold
  Unread,   // data after the last line the passes read
};

struct TLineValues {
  std::string_view Bytes;
  const std::size_t* Ends = nullptr;  // Ends[i]: where value i ends in Bytes
  std::size_t Count = 0;
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i ? Ends[i - 1] : 0;
    return Bytes.substr(start, Ends[i] - start);
  }
};

// A line's converted values back to back, and room for the next line's
// (see decode/linevalues.h, the one way they are made).
struct TLineScratch {
  std::string bytes;
  std::size_t used = 0;
  std::vector<std::size_t> ends;  // where each value ends in bytes
  std::string value;              // what ConvertValue writes
  TLineValues Values() const {
    return {std::string_view(bytes.data(), used), ends.data(), ends.size()};
  }
};

// The rows of many lines, made away from the reader's thread (see
// TLineConsumer::NewBatch). One thread at a time uses a batch.
class TLineBatch {
 public:
  virtual ~TLineBatch() = default;
  // The row of a line, after those before it in the batch.
  virtual void Line(std::int64_t line, std::size_t record, const TLineValues& values) = 0;
  // The row of a line straight from its bytes (whole: the line without its
  // terminator), converted through the plan: false, with nothing made, when
  // the batch leaves the line to Line (a value that may not convert, or that
  // needs what the plan does not write).
  virtual bool LineWhole(std::int64_t /*line*/, std::size_t /*record*/, std::string_view /*whole*/,
                         const TLinePlan& /*plan*/) {
    return false;
  }
  // A field of the line failed to convert (failure: as the reader would
  // raise it, with its line, column and field). True: the batch has taken
  // the line, failure and all, and the run goes on; false: the run ends
  // there, as for a batch that leaves failures to the reader.
  virtual bool Failed(std::size_t /*record*/, const EDecodeError& /*failure*/) { return false; }
  // Empty again, for the next lines.
  virtual void Clear() = 0;
};

// A consumer that takes each data line whole, once its terminator has been
// read (just before OnLineRead). With one set, frField is not sent and so
// cannot abort; every other event still goes to OnValue, in the same order,
// and a failing field ends the run with the same message, line and column
// (or, with OnConvertError set, is reported there and has an empty value).
class TLineConsumer {
 public:
  // Once the layout is loaded, before any event of the run.
  virtual void Start(const std::vector<TDetailParams>& /*records*/) {}
  // record: the record type's index in the layout (TFileReader::Records()).
  virtual void Line(std::int64_t line, std::size_t record, const TDetailParams& params,
                    const TLineValues& values) = 0;
  // A field of the line failed: the values before it, just before the run
  // ends with that failure (where the event path would have sent them).
  virtual void LineFailed(std::int64_t /*line*/, std::size_t /*record*/,
                          const TDetailParams& /*params*/, const TLineValues& /*before*/) {}
  // false: values are not looked at, so conversions that cannot fail are
  // skipped (the values are then empty).
  bool WantsValues = true;

  // A consumer that can make a row without touching anything it shares
  // returns a batch here. Lines read whole are then converted and made into
  // rows on other threads, a batch of lines at a time, and each batch is
  // handed to Write in line order, one Write at a time, on whichever thread
  // made the batches before it ready (with workers, mostly theirs, so the
  // reader's thread goes on reading). Rows so come
  // later than the reader's events, but everything else holds: a failing
  // field ends the run at its line, with every row before it written, the
  // values before it given to LineFailed and the same message; a failure
  // that is not a field's (a line of no known type, a cut file, an error
  // thrown by Write) also comes after the rows of the lines before it.
  virtual std::unique_ptr<TLineBatch> NewBatch() { return nullptr; }
  // Set, batches are made with OnConvertError set too: a failing field of a
  // batched line goes to its batch's Failed instead (in its line's place
  // among the rows), and OnConvertError hears only of the failures found on
  // the reader's thread (a line end inside a line, a line not whole in the
  // stream), each after the rows of the lines before it.
  bool BatchesTakeFailures = false;
  virtual void Write(TLineBatch& /*batch*/) {}

 protected:
  ~TLineConsumer() = default;
};

// Sender, event, reserved (always 0), LineId, FieldName, Value, Abort.
// LineId refers to the identifier held by the run's record definition: the
// same reference for every event of a record type, and one shared empty text
// for all record types without identifier.
using TReadValueEvent = std::function<void(
    TFileReader& sender, TReadEvent event, std::int32_t reserved, const std::string& lineId,
    std::string_view fieldName, std::string_view value, bool& abort)>;

// A failure while reading data, with where it happened. what() is the full
// message ("Erro na linha 3, coluna 15:\r\n..." or "Detail ... not found").
class EDecodeError : public std::runtime_error {
 public:
  EDecodeError(const std::string& message, std::int64_t line, std::int64_t column,
               std::string field, std::string detail)
      : std::runtime_error(message),
        Line(line),
        Column(column),
        Field(std::move(field)),
        Detail(std::move(detail)) {}
  std::int64_t Line;
  std::int64_t Column;  // 0 when the failure is not in a field
  std::string Field;
  std::string Detail;  // the message without the line and column prefix
  // A field's failed conversion: what failed (None for any other failure).
  TConvertError Cause = TConvertError::None;
};

// How decode and the viewer tell a failure of the data file `file` (a
// path as the user gave it): its line, column, field and cause.
Problem ProblemOf(const EDecodeError& failure, std::string file);

// What a decoding run is asked to do, in one value: a caller sets what it
// chooses and leaves the rest.
struct TDecodeOptions {
  TLocaleSettings Locale;
  // Set, a data field that the end of the data cuts short ends the run with
  // an EDecodeError at that field: the file was cut, and its last row would
  // hold values that are not the ones written. Unset, the field holds the
  // bytes there are. A last line that only lacks its terminator, or fixed
  // texts after its last field, reads whole either way.
  bool CutFieldFails = false;
  // Set, the data ends with its last line: that line's terminator, blank
  // lines after it and an end-of-file mark are left out
  // (TDataStream::LeaveOutBlankEnd), so no value holds their bytes; unset,
  // each blank line is read as a line.
  bool LeaveOutBlankEnd = false;
  // Threads that make rows for a LineConsumer with batches besides the
  // reader's own: -1 one less than the process has cores (with one core,
  // the reader makes the batches alone), 0 none (no batches: every line on
  // the reader's thread, as for other consumers).
  int Workers = -1;
  // With Workers 0: set, lines still go in batches, all made on the
  // reader's thread (the path of the workers, on one core, for comparing
  // core counts); unset, each line is made and handed on as it is read.
  bool BatchesWithoutWorkers = false;
  // The number of the first line read: a stream that starts inside a file
  // counts on from where it starts (and tests reach numbers past 2^31
  // without a file of that many lines).
  std::int64_t FirstLine = 1;
  // Bytes of data lines per batch.
  std::size_t BatchBytes = 128 << 10;
  // With OnConvertError set: set, a line whose own bytes hold a CR or LF (a
  // line shorter than declared, or one after a longer one) is handed to
  // OnConvertError as its first field's failure and the reading goes on at
  // the line after that line end, so the lines after it are read where the
  // file puts them; unset, the run ends there.
  bool ReadOnPastLineEnds = false;
};

// Where a run tells what it reads, in one value. A handler left unset is
// not called, and what it would be told is then not worked out.
struct TDecodeSink {
  TReadValueEvent OnValue;
  // Called after each data line's terminator has been read, with the line's
  // number and its record type (index in Records(), and the definition); for
  // consumers that build rows (the command line).
  std::function<void(std::int64_t line, std::size_t record, const TDetailParams& params)>
      OnLineRead;
  // Called every few thousand lines with the stream position and size (0 for
  // a stream whose size is not known).
  std::function<void(std::uint64_t position, std::uint64_t size)> OnProgress;
  // Observed, not owned; see TLineConsumer.
  TLineConsumer* LineConsumer = nullptr;
  // Unset, a field whose conversion fails ends the run with that
  // EDecodeError. Set, the failure is handed here and the run goes on with
  // the field's value empty; the handler may Cancel(). Failures that are not
  // a field's conversion end the run either way.
  std::function<void(const EDecodeError& failure)> OnConvertError;
  // Set, told what the pass algorithm reads without a word: a line taken as
  // the first of its pass's type (or as the type after one without an
  // identifier) whose identifier says otherwise, data left over when the
  // passes are done (blank lines and an end-of-file mark aside), and bytes
  // of the last line after its entries, where its terminator belongs. It may
  // throw to end the run there; the rows before stand.
  std::function<void(TMisread what, const EDecodeError& failure)> OnMisread;
  // Set, told of each number whose field has blanks around or inside its
  // digits (NumberHasBlanks) in a layout without a decimal separator: it
  // reads, but the banks' validators refuse it. column is the field's
  // first; value what it reads as.
  std::function<void(std::int64_t line, std::int64_t column, const TField& field,
                     std::string_view raw, std::string_view value)>
      OnBlankNumber;
  // Set, asked before the bytes of a line's entries (`size` of them, from
  // stream offset `at`) are searched for a CR or LF: true when the caller
  // knows already that none lies there (it has cut the same data into lines
  // at every CR and LF), and the reader then does not look again; false
  // when it does not know, or one does, and the reader looks as it would
  // unset.
  std::function<bool(std::uint64_t at, std::uint64_t size)> NoLineEndIn;
};

class TFileReader : public TFileLay {
 public:
  TDecodeOptions Options;
  TDecodeSink Sink;
  // Set by the load: the bytes the trailer lines take at the end of the data.
  std::int32_t TrailerSize = 0;

  TFileReader();
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  // Loads the layout file and decodes the stream from its current position.
  // Raises the first failure (layout errors as ELineError).
  void Decode(const std::string& layoutFileName, TDataStream& data);
  void DecodeWithLayout(std::string_view layoutBytes, TDataStream& data);

  // Ends the run at the next line boundary; Decode then returns normally.
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }

  const std::vector<TDetailParams>& Records() const { return records_; }
  // The index in Records() of the record type being decoded; kNoIndex
  // outside a run.
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
  std::size_t CurrentIndex() const {
    return current_ == &kNoRecord ? kNoIndex : static_cast<std::size_t>(current_ - records_.data());
  }
  // The number of the data line being read, counting from 1 across passes:
  // the number an error in that line names.
  std::int64_t LineNumber() const { return line_; }

 private:
  // The reader's steps: a pass reads the lines of one record type (or
  // group) while more than its limit follows; a line is read (field by field
  // through events, or whole for LineConsumer), ended, and the record type
  // of the line after it found.
  void Pass(std::size_t start, TDataStream& data);
  std::optional<std::size_t> ReadLines(std::size_t cur, TDataStream& data, std::int64_t reserved);
  void ReadLine(std::size_t cur, TDataStream& data);
  void ReadFields(const TDetailParams& rec, TDataStream& data);
  bool ReadWhole(std::size_t cur, TDataStream& data, std::uint64_t lineStart);
  bool QuietLine(std::size_t cur, std::string_view whole, bool digits) const;
  void ReadEntries(std::size_t cur, TDataStream& data, std::uint64_t lineStart,
                   std::string_view whole, bool inBuffer);
  // A line's converted values, and room for the next ones.
  using Scratch = TLineScratch;
  // Converts every entry of a line held whole into s; the index of the entry
  // that failed (with its failure), or kNoIndex. Safe on any thread.
  std::size_t ConvertLine(std::size_t cur, std::string_view whole, Scratch& s,
                          TConvertResult& failure) const;
  class Batches;
  // Ends the run at a field that failed in line `line`, as reading it on
  // the reader's thread would have.
  [[noreturn]] void FailLine(std::int64_t line, std::size_t cur, std::size_t k,
                             const TConvertResult& failure, const TLineValues& before);
  void LineFieldFailed(const TConvertResult& failure, std::size_t cur, std::size_t k,
                       TDataStream& data, std::optional<std::uint64_t> resumeAt);
  void FinishLine(std::size_t cur, TDataStream& data, std::uint64_t lineStart, bool batched);
  // These two run once per line and answer with a plain index (records_.size()
  // for none): an optional's flag, stored as a byte and read back within a
  // word, stalls the caller on every line.
  std::size_t NextRecordType(std::size_t cur, TDataStream& data, std::int64_t reserved);
  std::size_t FindRecordType(TDataStream& data) const;
  [[noreturn]] void DetailNotFound(TDataStream& data) const;
  EDecodeError NotFound(std::int64_t line, std::string_view lastTypesBytes) const;
  EDecodeError LineEndError(std::size_t cur, std::string_view bytes, std::size_t at,
                            std::int64_t line) const;
  [[noreturn]] void FailSpanLine(std::int64_t line, std::size_t cur, bool beforeValues,
                                 const std::exception_ptr& error);
  // Lines cut into batches by their length alone (see SpanLine).
  std::size_t SpanLine(const TDataStream& data) const;
  std::size_t ReadSpans(std::size_t cur, TDataStream& data, std::int64_t reserved);
  std::size_t LastType(std::size_t prev, const TDataStream& data, std::uint64_t at, std::size_t n);
  std::size_t LastType(std::size_t prev, std::string_view bytes, std::size_t n) const;
  void SettleSpans();
  void EndLine();

  bool Send(TReadEvent event, const TDetailParams& record, std::string_view field,
            std::string_view value);
  void SendField(const TDetailParams& rec, const TField& field, std::string_view value);
  EDecodeError FieldError(const std::string& detail, const TField& field) const;
  EDecodeError ConversionError(const TConvertResult& failure, const TField& field) const;
  EDecodeError CutField(const TField& field, std::size_t got) const;
  void TellWrongId(std::size_t cur, TDataStream& data);
  void TellBlankNumber(const TDetailParams& rec, std::size_t k, std::int64_t column,
                       std::string_view raw);
  void TellBlankNumbers(std::size_t cur, std::string_view whole);
  void TellUnread(TDataStream& data);
  void TellPastFields(std::size_t cur, TDataStream& data);
  bool RefuseLineEndInside(std::size_t cur, TDataStream& data);
  const std::string& IdOf(const TDetailParams& r) const {
    return r.LineId.empty() ? kEmptyId : r.LineId;
  }

  static const std::string kEmptyId;
  std::vector<TDetailParams> records_;
  std::int32_t group_ = -1;
  std::int64_t line_ = 1;
  std::int64_t column_ = 1;
  bool cancelled_ = false;
  bool untested_ = false;  // the next line is read as its type without an identifier test
  std::string value_;      // reused conversion buffer
  std::unique_ptr<TLinePlan> plan_;
  TLineValues LineValues() const { return lineValues_.Values(); }
  Scratch lineValues_;      // a line's values for LineConsumer
  TBlankBytes blankBytes_;  // the blanks of a line whose numbers are told
  std::vector<std::vector<std::uint64_t>> numberBytes_;  // per record type: its numbers' bytes
  TRecordIds ids_;
  std::size_t idSpan_ = 0;                // bytes from a line's start that hold every identifier
  std::vector<std::uint64_t> lineBytes_;  // what each record type's entries read
  std::size_t spanLine_ = 0;              // a line with its terminator, when the body is cut by it
  bool spansOut_ = false;  // lines were handed on unseen since the batches were last drained
  std::string spanBytes_;  // what LastType reads
  // Declared after the plan its threads read, so they stop first.
  std::unique_ptr<Batches> batches_;
};

}  // namespace ravelin
