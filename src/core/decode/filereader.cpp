#include "decode/filereader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "decode/lineplan.h"
#include "decode/linevalues.h"
#include "decode/orderedwork.h"
#include "decode/recordids.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/lineend.h"
#include "text/rawbytes.h"

namespace ravelin {

const std::string TFileReader::kEmptyId;

namespace {
constexpr int kProgressEvery = 4096;  // lines
// Identifiers within this many bytes of a line's start are compared in the
// stream's buffer; farther ones are read where they are.
constexpr std::size_t kIdsInBuffer = 1 << 16;

std::string DecodeMessage(std::int64_t line, std::int64_t column, const std::string& what) {
  return "Erro na linha " + std::to_string(line) + ", coluna " + std::to_string(column) + ":\r\n" +
         what;
}

// The identifier bytes of each record type for the line at the stream's
// position, as a seek to the identifier and a read of it would give them.
class TIdsAhead {
 public:
  TIdsAhead(TDataStream& data, std::size_t span)
      : data_(data),
        lineStart_(data.Position()),
        peeked_(span <= kIdsInBuffer),
        ahead_(peeked_ ? data.Peek(span) : std::string_view()) {}
  // Valid until the next call.
  std::string_view Of(const TDetailParams& r) {
    const auto at = static_cast<std::size_t>(std::max(r.Position, 0));
    const auto size = static_cast<std::size_t>(std::max(r.IdSize, 0));
    if (peeked_) return at < ahead_.size() ? ahead_.substr(at, size) : std::string_view();
    data_.Seek(lineStart_ + at);
    return data_.Read(size);
  }
  std::uint64_t LineStart() const { return lineStart_; }

 private:
  TDataStream& data_;
  std::uint64_t lineStart_;
  bool peeked_;
  std::string_view ahead_;
};

}  // namespace

Problem ProblemOf(const EDecodeError& failure, std::string file) {
  Problem p(std::move(file), failure.Line, failure.Column, failure.Field, failure.Detail);
  p.InField = failure.Column > 0;
  return p;
}

TFileReader::TFileReader() = default;

// Lines are gathered into batches on the reader's thread. Each batch is
// converted and made into rows on a worker, or by the reader itself when
// enough batches are under way; the thread that finds the oldest batches
// made writes them, one thread at a time, in line order. A failure stops
// the writing there and is raised on the reader's thread.
class TFileReader::Batches {
 public:
  Batches(TFileReader& reader, std::unique_ptr<TLineBatch> rows, const TDataStream& data)
      : reader_(reader), data_(data) {
    // A stream that can give its bytes again needs no copy made on the
    // reader's thread: a batch keeps the bytes the stream holds (Hold), or
    // where it cannot (memory, a batch begun at the end of the stream's
    // room), reads its lines again where it is made.
    again_ = data.CanReadAgain();
    const int threads = WorkerThreads(reader.Options.Workers);
    // Enough batches under way for every thread, and some slack so that a
    // batch slow to make or to write does not stop the reader at once; no
    // more: memory stays flat whatever the file's size.
    maxUnderWay_ = static_cast<std::size_t>(threads) + (threads > 0 ? 6 : 2);
    jobs_.push_back(std::make_unique<Job>());
    jobs_.back()->rows = std::move(rows);
    first_ = jobs_.back().get();
    work_.Start<Scratch>(threads, [this](Job& j, Scratch& s, std::unique_lock<std::mutex>& lock) {
      MakeAndWrite(j, s, lock);
    });
    threads_ = threads;
  }
  ~Batches() { work_.Stop(); }
  Batches(const Batches&) = delete;
  Batches& operator=(const Batches&) = delete;

  // A line held whole in the stream's buffer; it counts once Confirm()ed.
  void Add(std::int64_t line, std::size_t record, std::string_view whole, std::uint64_t at) {
    // Lines follow one another in the stream; one that does not (or far
    // from the last) starts a batch of its own rather than have the bytes
    // between read again.
    // A batch's lines are all in the stream's bytes it holds, if it holds
    // any.
    if (filling_ && again_ &&
        (at < filling_->from + filling_->input.Size ||
         at - filling_->from - filling_->input.Size > kGap ||
         (filling_->held && at + whole.size() > filling_->heldEnd)))
      Submit(maxUnderWay_);
    // A batch's lines are numbered on from its first, and each starts
    // within 4 GiB of the batch's start: an item is then 8 bytes, which
    // the reader writes for every line and a worker reads on another core.
    if (filling_ && (line != filling_->firstLine + static_cast<std::int64_t>(confirmed_) ||
                     (again_ ? at - filling_->from : filling_->input.Size) > Job::kFarthest))
      Submit(maxUnderWay_);
    if (!filling_) {
      filling_ = &NewJob();
      filling_->from = at;
      filling_->firstLine = line;
      // The reader's own bytes, kept for the batch: no copy, and no second
      // read (which could also find the file changed meanwhile).
      if (again_) filling_->held = data_.Hold(at, filling_->heldEnd);
    }
    Job& j = *filling_;
    j.items.resize(confirmed_);
    if (again_) {
      j.items.push_back(
          {static_cast<std::uint32_t>(at - j.from), static_cast<std::uint32_t>(record)});
      j.input.Size = static_cast<std::size_t>(at - j.from) + whole.size();
    } else {
      const std::size_t size = j.input.Size;
      j.items.push_back({static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(record)});
      if (!whole.empty())
        std::memcpy(j.input.Make(size + whole.size(), size) + size, whole.data(), whole.size());
      j.input.Size = size + whole.size();
    }
  }
  // The line added last was read to its end.
  void Confirm() {
    ++confirmed_;
    if (filling_->input.Size >= reader_.Options.BatchBytes) Submit(maxUnderWay_);
  }
  // `count` lines from stream offset `at`, one every spanLine_ bytes and
  // numbered from `line`, that the stream holds whole: a batch of their own,
  // each line's record type found where the batch is made, after a line of
  // type `prev`.
  void AddSpan(std::int64_t line, std::uint64_t at, std::size_t count, std::size_t prev) {
    if (filling_) Submit(maxUnderWay_);
    Job& j = NewJob();
    j.from = at;
    j.firstLine = line;
    j.spanLines = count;
    j.spanPrev = prev;
    // Read where the batch is made (only a stream that can read again is
    // given spans): the reader's thread, which the rest waits on, does not
    // copy the data, and the workers read side by side.
    j.input.Size = count * reader_.spanLine_;
    filling_ = &j;
    confirmed_ = 0;
    Submit(maxUnderWay_);
  }
  // Writes every confirmed line's row; throws the first failure among them.
  void Drain() {
    if (raised_) return;
    Submit(1);
  }
  // Drain, while the stream waits in the middle of a line: that line, added
  // and not yet confirmed, goes on in a batch of its own.
  void BeforeWait() {
    if (raised_) return;
    if (!filling_ || filling_->items.size() == confirmed_) {
      Submit(1);
      return;
    }
    const Job::Item pending = filling_->items.back();
    const std::int64_t pendingLine = filling_->firstLine + static_cast<std::int64_t>(confirmed_);
    filling_->items.pop_back();
    // Only a stream that cannot read again waits, so the line's bytes are
    // in the batch.
    const std::string bytes(filling_->input.Data.get() + pending.at,
                            filling_->input.Size - pending.at);
    filling_->input.Size = pending.at;
    Submit(1);
    Add(pendingLine, pending.record, bytes, 0);
  }

 private:
  struct Job {
    // Line firstLine + i is items[i], or for a span (spanLines > 0) the
    // line i * spanLine_ bytes into input.
    struct Item {
      std::uint32_t at;  // in input
      std::uint32_t record;
    };
    static constexpr std::uint64_t kFarthest = UINT32_MAX;
    // The lines' bytes (with what lies between them, when read again);
    // input.Size is the bytes the lines need (with held bytes, input holds
    // nothing and only its Size counts).
    TRawBytes input;
    std::uint64_t from = 0;  // where input starts in the stream
    // The stream's bytes from `from` to heldEnd, when it could keep them
    // for the batch; else they are read again into input.
    std::shared_ptr<const char> held;
    std::uint64_t heldEnd = 0;
    std::int64_t firstLine = 0;
    std::vector<Item> items;
    std::size_t spanLines = 0;
    std::size_t spanPrev = 0;  // the record type of the line before a span
    std::unique_ptr<TLineBatch> rows;
    TWorkState State = TWorkState::Queued;
    // A field that failed: its line (index in items) and entry, the failure
    // and the values before it; or, for a line of a span, its own failure
    // (no record type, a line end inside: lineError), told before any of its
    // values (beforeValues) or with none at all. The rows before that line
    // are in rows.
    std::size_t failedItem = kNoIndex;
    std::size_t failedRecord = 0;
    std::size_t failedEntry = 0;
    TConvertResult failure;
    std::exception_ptr lineError;
    bool beforeValues = false;
    std::string before;
    std::vector<std::size_t> beforeEnds;
    std::exception_ptr error;
  };

  // The reader's thread: a batch to fill, new or done with.
  Job& NewJob() {
    Job* j = std::exchange(first_, nullptr);
    if (!j) j = work_.Reuse();
    if (!j) {
      jobs_.push_back(std::make_unique<Job>());
      jobs_.back()->rows = reader_.Sink.LineConsumer->NewBatch();
      j = jobs_.back().get();
    }
    return *j;
  }
  void ReadInto(Job& j) const {
    if (j.input.Size > 0) data_.ReadAgain(j.from, j.input.Size, j.input.Make(j.input.Size, 0));
  }

  // The reader's thread: queues the batch being filled, then makes batches
  // or waits until fewer than `under` are under way (not yet written).
  void Submit(std::size_t under) {
    std::unique_lock<std::mutex> lock(work_.Mutex());
    std::deque<Job*>& underWay = work_.InOrder();
    if (filling_) {
      if (filling_->spanLines == 0) filling_->items.resize(confirmed_);
      confirmed_ = 0;
      if (filling_->items.empty() && filling_->spanLines == 0) {
        filling_->input.Size = 0;
        filling_->held.reset();
        work_.GiveBack(*filling_);
      } else {
        work_.Queue(*filling_);
      }
      filling_ = nullptr;
    }
    while (!stopped_ && underWay.size() >= under) {
      // The reader helps rather than waits, with the newest batch: the
      // workers make the older ones meanwhile and the writing goes on up
      // to it, where with the oldest everything would wait for the reader.
      // With workers it leaves the writing (the copy of every output byte)
      // to them, and writes only what no one else is there to write.
      if (Job* next = work_.TakeNewest()) {
        MakeAndWrite(*next, scratch_, lock, threads_ == 0);
      } else if (!writing_ && underWay.front()->State == TWorkState::Made) {
        WriteMade(lock);
      } else {
        work_.Wait(lock);
      }
    }
    if (stopped_) Raise(lock);
  }

  // Any thread, with the lock held on entry and return: makes a batch
  // taken, then (if `write`) writes the batches made at the front unless
  // another thread is writing.
  void MakeAndWrite(Job& j, Scratch& s, std::unique_lock<std::mutex>& lock, bool write = true) {
    lock.unlock();
    Make(j, s);
    lock.lock();
    work_.Made(j);
    // The writer takes this one too when it is at the front.
    if (write && !writing_) WriteMade(lock);
  }

  // Any thread, with the lock held on entry and return and no one else
  // writing: writes the batches made at the front.
  void WriteMade(std::unique_lock<std::mutex>& lock) {
    writing_ = true;
    std::deque<Job*>& underWay = work_.InOrder();
    while (!stopped_ && !underWay.empty() && underWay.front()->State == TWorkState::Made) {
      Job* front = underWay.front();
      lock.unlock();
      const bool ok = Write(*front);
      lock.lock();
      if (!ok) {
        stopped_ = true;
        failedJob_ = front;
        break;
      }
      underWay.pop_front();
      front->rows->Clear();
      front->items.clear();
      front->spanLines = 0;
      front->input.Size = 0;
      front->held.reset();
      work_.GiveBack(*front);
      // Room for another batch: the reader, waiting for it, cuts the next
      // while this thread writes on.
      work_.Changed();
    }
    writing_ = false;
    work_.Changed();
  }

  // Any thread: converts the batch's lines and makes their rows, up to a
  // field that fails.
  void Make(Job& j, Scratch& s) const {
    try {
      if (j.spanLines > 0) {
        MakeSpan(j, s);
        return;
      }
      std::string_view input(j.input.Data.get(), j.input.Size);
      if (again_) {
        const Job::Item& last = j.items.back();
        const std::size_t span = last.at + reader_.plan_->Of(last.record).Size;
        if (j.held) {
          input = std::string_view(j.held.get(), span);
        } else {
          if (span > 0) data_.ReadAgain(j.from, span, j.input.Make(span, 0));
          j.input.Size = span;
          input = std::string_view(j.input.Data.get(), span);
        }
      }
      for (std::size_t i = 0; i < j.items.size(); ++i) {
        const Job::Item& item = j.items[i];
        const std::int64_t line = j.firstLine + static_cast<std::int64_t>(i);
        const std::string_view whole = input.substr(item.at, reader_.plan_->Of(item.record).Size);
        if (j.rows->LineWhole(line, item.record, whole, *reader_.plan_)) continue;
        TConvertResult failure;
        const std::size_t k = reader_.ConvertLine(item.record, whole, s, failure);
        if (k != kNoIndex && TakenByBatch(j, line, item.record, k, failure)) continue;
        if (k != kNoIndex) {
          j.failedItem = i;
          j.failedRecord = item.record;
          j.failedEntry = k;
          j.failure = std::move(failure);
          j.before.assign(s.bytes.data(), s.used);
          j.beforeEnds = s.ends;
          return;
        }
        j.rows->Line(line, item.record, s.Values());
      }
    } catch (...) {
      j.error = std::current_exception();
    }
  }

  // A field that failed in line `line`, offered to the batch as the reader
  // would raise it (made from the run's layout only: safe on any thread).
  bool TakenByBatch(Job& j, std::int64_t line, std::size_t record, std::size_t k,
                    const TConvertResult& failure) const {
    if (!reader_.Sink.LineConsumer->BatchesTakeFailures) return false;
    const TField& field = reader_.records_[record].Fields[k];
    const std::int64_t column = reader_.plan_->Of(record).Entries[k].Column;
    const std::string detail = failure.Message();
    EDecodeError error(DecodeMessage(line, column, detail), line, column, field.Name, detail);
    error.Cause = failure.Error;
    return j.rows->Failed(record, error);
  }

  // Any thread: the lines of a span, each found its record type as the
  // reader finds the type of the line after one (NextRecordType) and
  // refused for a line end inside as the reader refuses it
  // (RefuseLineEndInside), then converted and made into rows as a batched
  // line is, up to a line that fails.
  void MakeSpan(Job& j, Scratch& s) const {
    const TFileReader& r = reader_;
    const std::size_t entries = r.spanLine_ - r.Params.LineTerminator.size();
    const bool lineEnds = !r.Params.LineTerminator.empty();
    ReadInto(j);
    const char* bytes = j.input.Data.get();
    std::size_t prev = j.spanPrev;
    for (std::size_t i = 0; i < j.spanLines; ++i) {
      const std::int64_t line = j.firstLine + static_cast<std::int64_t>(i);
      const std::string_view whole(bytes + i * r.spanLine_, entries);
      const std::string_view ahead = whole.substr(0, r.idSpan_);
      const std::size_t cur = r.ids_.Find(prev, ahead);
      auto fail = [&](std::exception_ptr e, bool beforeValues) {
        j.failedItem = i;
        j.failedRecord = cur;
        j.lineError = std::move(e);
        j.beforeValues = beforeValues;
      };
      if (cur == r.ids_.Count())
        return fail(
            std::make_exception_ptr(r.NotFound(line, r.ids_.Bytes(r.ids_.Count() - 1, ahead))),
            false);
      if (lineEnds) {
        const std::size_t at = FindLineEndByte(whole);
        if (at != whole.size())
          return fail(std::make_exception_ptr(r.LineEndError(cur, whole, at, line)), true);
      }
      prev = cur;
      if (j.rows->LineWhole(line, cur, whole, *r.plan_)) continue;
      TConvertResult failure;
      const std::size_t k = r.ConvertLine(cur, whole, s, failure);
      if (k != kNoIndex && TakenByBatch(j, line, cur, k, failure)) continue;
      if (k != kNoIndex) {
        j.failedItem = i;
        j.failedRecord = cur;
        j.failedEntry = k;
        j.failure = std::move(failure);
        j.before.assign(s.bytes.data(), s.used);
        j.beforeEnds = s.ends;
        return;
      }
      j.rows->Line(line, cur, s.Values());
    }
  }

  // The writing thread: the rows of a made batch go to the consumer; false
  // when the run ends in this batch.
  bool Write(Job& j) const {
    if (j.error) return false;
    try {
      reader_.Sink.LineConsumer->Write(*j.rows);
    } catch (...) {
      j.error = std::current_exception();
      return false;
    }
    return j.failedItem == kNoIndex;
  }

  // The reader's thread, once the writing stopped at a batch that failed:
  // the run ends with that failure.
  [[noreturn]] void Raise(std::unique_lock<std::mutex>& lock) {
    raised_ = true;
    Job& j = *failedJob_;
    lock.unlock();
    if (j.error) std::rethrow_exception(j.error);
    const std::int64_t line = j.firstLine + static_cast<std::int64_t>(j.failedItem);
    if (j.lineError) reader_.FailSpanLine(line, j.failedRecord, j.beforeValues, j.lineError);
    reader_.FailLine(line, j.failedRecord, j.failedEntry, j.failure,
                     TLineValues{j.before, j.beforeEnds.data(), j.beforeEnds.size()});
  }

  static constexpr std::uint64_t kGap = 4096;
  TFileReader& reader_;
  const TDataStream& data_;
  bool again_ = false;
  std::size_t maxUnderWay_ = 1;
  int threads_ = 0;                         // workers started
  std::vector<std::unique_ptr<Job>> jobs_;  // every batch, filled or not
  Job* first_ = nullptr;                    // made with the run, before any Reuse
  Job* filling_ = nullptr;                  // the reader's
  std::size_t confirmed_ = 0;               // lines of filling_ read to their end
  bool raised_ = false;                     // the failure was raised: nothing more is written
  Scratch scratch_;                         // the reader's, when it makes a batch

  // Under its lock: the batches under way (queued, being made or made, not
  // yet written), in line order, and what follows.
  TOrderedWork<Job> work_;
  bool writing_ = false;
  bool stopped_ = false;  // the writing stopped at failedJob_
  Job* failedJob_ = nullptr;
};

TFileReader::~TFileReader() = default;

bool TFileReader::Send(TReadEvent event, const TDetailParams& record, std::string_view field,
                       std::string_view value) {
  bool abort = false;
  if (Sink.OnValue) Sink.OnValue(*this, event, 0, IdOf(record), field, value, abort);
  return abort;
}

EDecodeError TFileReader::FieldError(const std::string& detail, const TField& field) const {
  return EDecodeError(DecodeMessage(line_, column_, detail), line_, column_, field.Name, detail);
}

// The one place a failed conversion becomes an error, at the current line and
// column.
EDecodeError TFileReader::ConversionError(const TConvertResult& failure,
                                          const TField& field) const {
  EDecodeError error = FieldError(failure.Message(), field);
  error.Cause = failure.Error;
  return error;
}

EDecodeError TFileReader::CutField(const TField& field, std::size_t got) const {
  return FieldError(W1252("O arquivo termina no meio do campo ") + field.Name + ": " +
                        std::to_string(got) + " de " + std::to_string(field.Size) + " bytes.",
                    field);
}

void TFileReader::EndLine() {
  if (current_->LineClass == 0 || current_->LineClass == 2) {
    Stopped = true;
    return;
  }
  Stopped = Send(frEndLine, *current_, {}, {});
}

void TFileReader::Decode(const std::string& layoutFileName, TDataStream& data) {
  LayoutFileName = layoutFileName;
  std::string bytes = ReadFileBytes(layoutFileName);
  DecodeWithLayout(bytes, data);
}

void TFileReader::DecodeWithLayout(std::string_view layoutBytes, TDataStream& data) {
  cancelled_ = false;
  Stopped = false;
  current_ = &kNoRecord;
  TLoadedLayout layout = LoadFileLayout(layoutBytes);
  Params = std::move(layout.Params);
  TrailerSize = layout.TrailerSize;
  records_ = std::move(layout.Records);
  if (Options.LeaveOutBlankEnd) data.LeaveOutBlankEnd();
  line_ = Options.FirstLine;
  idSpan_ = 0;
  lineBytes_.clear();
  for (const TDetailParams& r : records_) {
    std::uint64_t bytes = 0;
    for (const TField& f : r.Fields) bytes += static_cast<std::uint64_t>(std::max(f.Size, 0));
    lineBytes_.push_back(bytes);
  }
  ids_ = TRecordIds(records_);
  idSpan_ = ids_.Span();
  batches_.reset();
  plan_.reset();
  if (Sink.LineConsumer) {
    Sink.LineConsumer->Start(records_);
    plan_ = std::make_unique<TLinePlan>(Params, records_, Options.Locale);
    // Failures handed on one by one, and lines told as they are read, want
    // each line on the reader's thread. A batch may make its rows straight
    // from the lines' bytes, so even one core gains by them.
    if ((!Sink.OnConvertError || Sink.LineConsumer->BatchesTakeFailures) && !Sink.OnLineRead &&
        !Sink.OnBlankNumber &&
        (Options.Workers != 0 || Options.BatchesWithoutWorkers) && records_.size() <= UINT32_MAX)
      if (std::unique_ptr<TLineBatch> rows = Sink.LineConsumer->NewBatch())
        batches_ = std::make_unique<Batches>(*this, std::move(rows), data);
  }
  spanLine_ = SpanLine(data);
  spansOut_ = false;
  // A stream that waits for its bytes (a pipe) first has the lines it gave
  // written: rows come as their lines do, and a failure is told at once.
  if (batches_) data.SetBeforeWait([this] { batches_->BeforeWait(); });
  struct Unhook {
    TDataStream& data;
    ~Unhook() { data.SetBeforeWait({}); }
  } unhook{data};
  try {
    const std::size_t n = records_.size();
    std::size_t i = 0;
    while (i < n && !cancelled_) {
      const std::int32_t g = records_[i].Group;
      group_ = g;
      current_ = &records_[i];
      Pass(i, data);
      ++i;
      while (i < n && g != -1 && records_[i].Group == g) ++i;
    }
    if (Sink.OnMisread && !cancelled_) TellUnread(data);
    if (batches_) batches_->Drain();
  } catch (...) {
    // The reader stopped at a line whose batched predecessors may not be
    // written yet: they come first, and a field that failed in one of them
    // is the failure of the run.
    try {
      if (batches_) batches_->Drain();
    } catch (...) {
      batches_.reset();
      throw;
    }
    batches_.reset();
    throw;
  }
  batches_.reset();
  current_ = &kNoRecord;
  plan_.reset();
}

void TFileReader::Pass(std::size_t start, TDataStream& data) {
  if (current_->Fields.empty()) return;
  // Below the limit: more bytes follow than the trailer region holds. Asked
  // of the stream, so a pipe whose end is not yet known can answer too.
  const std::int64_t reserved = current_->LineClass == 2 ? 0 : TrailerSize;
  std::size_t cur = start;
  Stopped = Send(frBegin, *current_, {}, {});
  untested_ = true;  // the pass's first line is its type's without a test
  while (!Stopped && data.MoreThan(reserved)) {
    if (cancelled_) return;
    const std::optional<std::size_t> left = ReadLines(cur, data, reserved);
    if (!left) return;
    cur = *left;
    current_ = &records_[cur];
    if (!Stopped) EndLine();
  }
}

// Reads lines from record type cur on while they stay in the pass's group.
// Returns the record type the reading stopped at, or none when the run was
// cancelled at the end of a line.
std::optional<std::size_t> TFileReader::ReadLines(std::size_t cur, TDataStream& data,
                                                  std::int64_t reserved) {
  std::size_t prev = cur;
  for (;;) {
    // A refused frSelect leaves the line to be read as the type it names.
    if (cur != prev && Send(frSelect, records_[cur], {}, {})) return cur;
    prev = cur;
    ReadLine(cur, data);
    if (cancelled_) return std::nullopt;
    if (spanLine_ > 0) {
      cur = ReadSpans(cur, data, reserved);
      prev = cur;
      if (cancelled_) return std::nullopt;
    }
    const bool hadId = records_[cur].IdSize > 0;
    const std::size_t next = NextRecordType(cur, data, reserved);
    if (next == records_.size()) return cur;
    cur = next;
    if (records_[cur].Group != group_) return cur;
    if (records_[cur].Group == -1 && !hadId) return cur;
  }
}

// Whether the body of the data can be cut into batches without looking at
// its lines, and each line's record type found where its batch is made:
// the line length, with its terminator, when it can (0 when not). Every
// record type then has the same length, its identifier within its own
// line, a line plan that reads it whole, and one group, so no line's type
// ends a pass; and nothing of the run looks at a line as it is read
// (events, a consumer without batches).
std::size_t TFileReader::SpanLine(const TDataStream& data) const {
  // A reading that goes on past a line end inside a line takes up the next
  // line where that one ended: lines of one length no longer lie where the
  // spans would cut them.
  const bool readsOnPast = Options.ReadOnPastLineEnds && Sink.OnConvertError;
  if (!batches_ || Sink.OnValue || !Sink.LineConsumer->WantsValues || !data.CanReadAgain() ||
      data.Size() == 0 || records_.empty() || readsOnPast)
    return 0;
  const std::uint64_t entries = lineBytes_[0];
  if (entries == 0 || entries > kIdsInBuffer) return 0;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const TDetailParams& r = records_[k];
    if (lineBytes_[k] != entries || r.IdSize <= 0 || r.Position < 0 ||
        static_cast<std::uint64_t>(r.Position) + static_cast<std::uint64_t>(r.IdSize) > entries ||
        r.Group != records_[0].Group || !plan_->Of(k).Whole)
      return 0;
  }
  return static_cast<std::size_t>(entries) + Params.LineTerminator.size();
}

// After a line of type cur read on its own: the lines that follow it in
// this pass go to the batches a stretch at a time, their record types
// found there, but for the last line of the data (what may follow it is
// told by TellPastFields). Returns the type of the last line handed on
// (cur when none was), the stream at the line after it.
std::size_t TFileReader::ReadSpans(std::size_t cur, TDataStream& data, std::int64_t reserved) {
  const std::uint64_t size = data.Size();
  const std::uint64_t line = spanLine_;
  // Lines start while more than this follows them.
  const std::uint64_t floor = std::max<std::uint64_t>(static_cast<std::uint64_t>(reserved), line);
  const std::size_t most = std::max<std::size_t>(1, Options.BatchBytes / spanLine_);
  std::size_t prev = cur;
  while (!cancelled_) {
    const std::uint64_t at = data.Position();
    if (at >= size || size - at <= floor) break;
    const std::uint64_t left = (size - at - floor - 1) / line + 1;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, most));
    data.Release(at);
    const std::size_t last = LastType(prev, data, at, n);
    batches_->AddSpan(line_, at, n, prev);
    spansOut_ = true;
    data.Seek(at + n * spanLine_);
    const std::int64_t before = line_;
    line_ += static_cast<std::int64_t>(n);
    if (Sink.OnProgress && line_ / kProgressEvery != before / kProgressEvery)
      Sink.OnProgress(data.Position(), data.Size());
    prev = last;
  }
  current_ = &records_[prev];
  return prev;
}

// The record type of the last of the n lines of a span from stream offset
// at, read after a line of type prev, as the batch will find it: that of
// the last line's identifier when no other type has it too (read alone,
// the stream's position kept); else found going through the span.
std::size_t TFileReader::LastType(std::size_t prev, const TDataStream& data, std::uint64_t at,
                                  std::size_t n) {
  spanBytes_.resize(idSpan_);
  data.ReadAgain(at + (n - 1) * spanLine_, idSpan_, spanBytes_.data());
  const std::size_t first = ids_.First(spanBytes_);
  if (first == ids_.Count()) return prev;
  if (ids_.OnlyMatch(first, spanBytes_)) return first;
  spanBytes_.resize(n * spanLine_);
  data.ReadAgain(at, spanBytes_.size(), spanBytes_.data());
  return LastType(prev, spanBytes_, n);
}

// The same over the span's bytes: back from the last line to one whose
// identifier no other type has, then forward again. Any type when a line
// has no type: the batch fails there, and the run with it.
std::size_t TFileReader::LastType(std::size_t prev, std::string_view bytes, std::size_t n) const {
  auto ahead = [&](std::size_t i) { return bytes.substr(i * spanLine_, idSpan_); };
  std::size_t i = n;
  std::size_t type = prev;
  while (i > 0) {
    const std::size_t first = ids_.First(ahead(i - 1));
    if (first == ids_.Count()) return prev;
    if (ids_.OnlyMatch(first, ahead(i - 1))) {
      type = first;
      break;
    }
    --i;
  }
  for (; i < n; ++i) {
    type = ids_.Find(type, ahead(i));
    if (type == ids_.Count()) return prev;
  }
  return type;
}

// Before the reader tells anything of its own after lines it handed on
// unseen: those lines come first, and the run ends at one that fails
// where it would have ended reading them one by one.
void TFileReader::SettleSpans() {
  if (!spansOut_) return;
  spansOut_ = false;
  batches_->Drain();
}

void TFileReader::ReadLine(std::size_t cur, TDataStream& data) {
  const std::uint64_t lineStart = data.Position();
  data.Release(lineStart);
  if (untested_) {
    untested_ = false;
    // An identifier of another size than its text matches no line: such a
    // type is only ever read by its place, and nothing is told.
    const TDetailParams& rec = records_[cur];
    if (Sink.OnMisread && rec.IdSize > 0 &&
        rec.LineId.size() == static_cast<std::size_t>(rec.IdSize))
      TellWrongId(cur, data);
  }
  // Only a line that reaches the end of the data is looked at.
  if (Sink.OnMisread &&
      !data.MoreThan(static_cast<std::int64_t>(lineBytes_[cur] + Params.LineTerminator.size())))
    TellPastFields(cur, data);
  column_ = 1;
  current_ = &records_[cur];
  if (!Params.LineTerminator.empty() && RefuseLineEndInside(cur, data)) return;
  bool batched = false;
  if (Sink.LineConsumer)
    batched = ReadWhole(cur, data, lineStart);
  else
    ReadFields(*current_, data);
  FinishLine(cur, data, lineStart, batched);
}

// A CR or LF among the bytes the line's entries take: the file ends a line
// where the layout does not (a line shorter than declared, or a line break
// inside a value). Read by sizes, the value would hold the line end and
// every line after it would be read shifted, without a word; the run ends
// at the field that holds it, before any of the line is given. A caller
// that reads on past failures (ReadOnPastLineEnds) is told instead, and the
// line ends where the file ends it: true then, with the line read.
bool TFileReader::RefuseLineEndInside(std::size_t cur, TDataStream& data) {
  if (Sink.NoLineEndIn && Sink.NoLineEndIn(data.Position(), lineBytes_[cur])) return false;
  const std::string_view bytes = data.Peek(static_cast<std::size_t>(lineBytes_[cur]));
  const std::size_t at = FindLineEndByte(bytes);
  if (at == bytes.size()) return false;
  const TDetailParams& rec = records_[cur];
  EDecodeError error = LineEndError(cur, bytes, at, line_);
  column_ = error.Column;
  // The rows of the batched lines before it come first.
  if (batches_) batches_->Drain();
  if (!Options.ReadOnPastLineEnds || !Sink.OnConvertError) {
    if (Sink.LineConsumer) Sink.LineConsumer->LineFailed(line_, cur, rec, {});
    throw error;
  }
  Sink.OnConvertError(error);
  // CR LF is one line end; a lone CR or LF is one too.
  const std::string_view around = data.Peek(at + 2);
  const std::size_t ending =
      around.size() == at + 2 && around[at] == '\r' && around[at + 1] == '\n' ? 2 : 1;
  data.Read(at + ending);
  if (Sink.LineConsumer) Sink.LineConsumer->Line(line_, cur, rec, {});
  if (Sink.OnLineRead) Sink.OnLineRead(line_, cur, rec);
  ++line_;
  if (Sink.OnProgress && line_ % kProgressEvery == 0) Sink.OnProgress(data.Position(), data.Size());
  return true;
}

// The failure of a line of type cur whose entries' bytes hold a CR or LF
// at `at`: told at the field that holds it.
EDecodeError TFileReader::LineEndError(std::size_t cur, std::string_view bytes, std::size_t at,
                                       std::int64_t line) const {
  const TDetailParams& rec = records_[cur];
  std::uint64_t end = 0;
  std::size_t k = 0;
  std::int64_t column = 1;
  for (; k + 1 < rec.Fields.size(); ++k) {
    end += static_cast<std::uint64_t>(std::max(rec.Fields[k].Size, 0));
    if (at < end) break;
    column += rec.Fields[k].Size;
  }
  const std::string msg =
      W1252("Fim de linha (") + (bytes[at] == '\r' ? "CR" : "LF") + W1252(") depois de ") +
      std::to_string(at) + W1252(" byte(s), antes do fim dos campos: o tipo de registro \"") +
      EscapeControlBytes(rec.LineId) + W1252("\" declara ") + std::to_string(lineBytes_[cur]) +
      W1252(
          " (esta linha é mais curta, ou a anterior mais longa); lida assim, esta e as "
          "linhas seguintes sairiam deslocadas.");
  return EDecodeError(DecodeMessage(line, column, msg), line, column, rec.Fields[k].Name, msg);
}

void TFileReader::ReadFields(const TDetailParams& rec, TDataStream& data) {
  for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
    const TField& f = rec.Fields[k];
    const auto size = static_cast<std::size_t>(std::max(f.Size, 0));
    const std::string_view raw = data.Read(size);
    if (f.IsField) {
      if (Options.CutFieldFails && raw.size() < size) throw CutField(f, raw.size());
      if (Sink.OnBlankNumber) TellBlankNumber(rec, k, column_, raw);
      const TConvertResult converted =
          ConvertValue(Params, rec, static_cast<int>(k), raw, Options.Locale, value_);
      if (!converted.Ok()) {
        EDecodeError failure = ConversionError(converted, f);
        if (!Sink.OnConvertError) throw failure;
        Sink.OnConvertError(failure);
        value_.clear();
      }
      SendField(rec, f, value_);
    }
    column_ += f.Size;
  }
}

void TFileReader::SendField(const TDetailParams& rec, const TField& field, std::string_view value) {
  bool abort;
  try {
    abort = Send(frField, rec, field.Name, value);
  } catch (const std::exception& e) {
    // What the handler throws is told as a failure of the field it was given.
    throw FieldError(e.what(), field);
  }
  if (abort) throw FieldError("Data error", field);
}

// Returns whether the line went to batches_, whose rows it will be made in.
bool TFileReader::ReadWhole(std::size_t cur, TDataStream& data, std::uint64_t lineStart) {
  const TDetailParams& rec = records_[cur];
  const TLinePlan::Record& plan = plan_->Of(cur);
  // The whole line in the stream's buffer: entries are cut from one view.
  std::string_view whole;
  bool inBuffer = false;
  if (plan.Whole) {
    whole = data.Peek(static_cast<std::size_t>(plan.Size));
    inBuffer = whole.size() == plan.Size;
  }
  const bool wanted = Sink.LineConsumer->WantsValues;
  // A line of no bytes at all ends the run in FinishLine: not batched, so
  // no row is made of it.
  const bool batched =
      batches_ && inBuffer && wanted && plan.Size + Params.LineTerminator.size() > 0;
  if (batched) {
    batches_->Add(line_, cur, whole, lineStart);
  } else {
    // Rows are written in line order: the batched lines before this one
    // first.
    if (batches_) batches_->Drain();
    Scratch& s = lineValues_;
    s.used = 0;
    s.ends.clear();
    // One scan of the numbers' bytes: a line whose numbers are digits only
    // has no blank in them and every number of it reads.
    const bool digits =
        inBuffer && (Sink.OnBlankNumber || !wanted) && plan_->DigitsOnly(cur, whole);
    if (Sink.OnBlankNumber && inBuffer && !digits) TellBlankNumbers(cur, whole);
    if (!wanted && inBuffer && QuietLine(cur, whole, digits)) {
      // Nothing failed and no value is wanted: every value is empty.
      s.ends.assign(plan.Values, 0);
    } else {
      ReadEntries(cur, data, lineStart, whole, inBuffer);
    }
  }
  if (!rec.Fields.empty()) column_ = plan.Entries.back().Column + rec.Fields.back().Size;
  if (inBuffer) data.Seek(lineStart + plan.Size);
  return batched;
}

// Whether every entry of a line in the buffer converts, as far as the plan
// can tell without ConvertValue.
bool TFileReader::QuietLine(std::size_t cur, std::string_view whole, bool digits) const {
  const TLinePlan::Record& plan = plan_->Of(cur);
  if (!digits && !plan_->EachNumberReads(cur, whole)) return false;
  for (std::uint32_t k : plan.MayFail) {
    const TLinePlan::Entry& e = plan.Entries[k];
    if (!plan_->Converts(e, whole.substr(e.Offset, e.Size))) return false;
  }
  return true;
}

void TFileReader::ReadEntries(std::size_t cur, TDataStream& data, std::uint64_t lineStart,
                              std::string_view whole, bool inBuffer) {
  const TDetailParams& rec = records_[cur];
  const TLinePlan::Record& plan = plan_->Of(cur);
  Scratch& s = lineValues_;
  const bool wanted = Sink.LineConsumer->WantsValues;
  if (inBuffer && wanted && !Sink.OnConvertError) {
    TConvertResult failure;
    const std::size_t k = ConvertLine(cur, whole, s, failure);
    if (k != kNoIndex)
      LineFieldFailed(failure, cur, k, data,
                      lineStart + plan.Entries[k].Offset + plan.Entries[k].Size);
    return;
  }
  s.used = 0;
  s.ends.clear();
  for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
    const TLinePlan::Entry& e = plan.Entries[k];
    if (e.How == TLinePlan::Kind::Skip) {
      if (!inBuffer) data.Read(e.Size);
      continue;
    }
    const std::string_view raw = inBuffer ? whole.substr(e.Offset, e.Size) : data.Read(e.Size);
    if (Options.CutFieldFails && raw.size() < e.Size) {
      // As on the event path, the values before the field were given.
      column_ = e.Column;
      Sink.LineConsumer->LineFailed(line_, cur, rec, LineValues());
      throw CutField(rec.Fields[k], raw.size());
    }
    if (Sink.OnBlankNumber && !inBuffer) TellBlankNumber(rec, k, e.Column, raw);
    if (!wanted && plan_->Converts(e, raw)) {
      s.ends.push_back(0);
      continue;
    }
    // Not wanted, the value is made only for its failure, then dropped.
    const std::size_t before = s.used;
    const TConvertResult converted =
        AppendEntryValue(*plan_, e, Params, rec, k, raw, Options.Locale, s);
    if (!wanted) s.used = before;
    if (!converted.Ok())
      LineFieldFailed(converted, cur, k, data,
                      inBuffer ? std::optional(lineStart + e.Offset + e.Size) : std::nullopt);
    s.ends.push_back(s.used);
  }
}

std::size_t TFileReader::ConvertLine(std::size_t cur, std::string_view whole, Scratch& s,
                                     TConvertResult& failure) const {
  return ConvertLineValues(*plan_, cur, Params, records_[cur], whole, Options.Locale, s, failure);
}

// A field of a line read whole failed to convert: handed to OnConvertError
// (the value stays empty), or the run ends with the values before it given
// to LineFailed and the stream at resumeAt, where reading entry by entry
// would have left it.
void TFileReader::LineFieldFailed(const TConvertResult& failure, std::size_t cur, std::size_t k,
                                  TDataStream& data, std::optional<std::uint64_t> resumeAt) {
  const TDetailParams& rec = records_[cur];
  column_ = plan_->Of(cur).Entries[k].Column;
  EDecodeError error = ConversionError(failure, rec.Fields[k]);
  if (Sink.OnConvertError) {
    Sink.OnConvertError(error);
    return;
  }
  if (resumeAt) data.Seek(*resumeAt);
  Sink.LineConsumer->LineFailed(line_, cur, rec, LineValues());
  throw error;
}

// What LineFieldFailed does for a line whose values were made away from the
// reader (the stream is then past that line).
void TFileReader::FailLine(std::int64_t line, std::size_t cur, std::size_t k,
                           const TConvertResult& failure, const TLineValues& before) {
  const TDetailParams& rec = records_[cur];
  line_ = line;
  current_ = &rec;
  column_ = plan_->Of(cur).Entries[k].Column;
  EDecodeError error = ConversionError(failure, rec.Fields[k]);
  Sink.LineConsumer->LineFailed(line_, cur, rec, before);
  throw error;
}

// The terminator, then the line is handed on and counted.
void TFileReader::FinishLine(std::size_t cur, TDataStream& data, std::uint64_t lineStart,
                             bool batched) {
  const TDetailParams& rec = records_[cur];
  data.Read(Params.LineTerminator.size());
  if (data.Position() == lineStart) {
    // Entries and terminator of size 0 would read the same place forever.
    std::string msg = W1252("O tipo de registro \"") + rec.LineId +
                      W1252("\" não ocupa nenhum byte: a leitura não avançaria.");
    // Its values were read, as the event path sent them (none, for a record
    // type without fields).
    if (Sink.LineConsumer && !batched)
      if (const TLineValues values = LineValues(); values.Count > 0)
        Sink.LineConsumer->LineFailed(line_, cur, rec, values);
    throw EDecodeError(msg, line_, 0, {}, msg);
  }
  if (batched)
    batches_->Confirm();
  else if (Sink.LineConsumer)
    Sink.LineConsumer->Line(line_, cur, rec, LineValues());
  if (Sink.OnLineRead) Sink.OnLineRead(line_, cur, rec);
  ++line_;
  if (Sink.OnProgress && line_ % kProgressEvery == 0) Sink.OnProgress(data.Position(), data.Size());
}

// After a line of type cur: the type of the next line, or none when the pass
// ends with this line (Stopped is then set).
std::size_t TFileReader::NextRecordType(std::size_t cur, TDataStream& data, std::int64_t reserved) {
  const TDetailParams& rec = records_[cur];
  if (rec.IdSize == 0 && records_.size() > 1 && rec.LineClass != 1) {
    // Not a detail and no identifier: the next line is of the next type.
    if (cur + 1 >= records_.size()) {
      Stopped = true;  // nothing follows the last type of the layout
      return records_.size();
    }
    if (!data.MoreThan(0)) {
      // The data ends here: there is no next line to read as it (a line of
      // no bytes at all was read, and failed as taking no room).
      EndLine();
      Stopped = true;
      return records_.size();
    }
    untested_ = true;
    return cur + 1;
  }
  if (!data.MoreThan(reserved)) {
    EndLine();
    Stopped = true;
    return records_.size();
  }
  if (rec.IdSize == 0) return cur;  // a detail without identifier repeats
  const std::size_t found = FindRecordType(data);
  if (found == records_.size()) DetailNotFound(data);
  EndLine();
  return found;
}

// The index of the record type whose identifier the line at the stream's
// position has: the current type first, then the first in the layout. The
// position is kept.
std::size_t TFileReader::FindRecordType(TDataStream& data) const {
  if (idSpan_ <= kIdsInBuffer) return ids_.Find(CurrentIndex(), data.Peek(idSpan_));
  TIdsAhead ids(data, idSpan_);
  // Identifiers are a byte or two: compared in line, not by a call.
  auto same = [](std::string_view a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  };
  std::size_t found = records_.size();
  if (same(ids.Of(*current_), current_->LineId)) {
    found = CurrentIndex();
  } else {
    for (std::size_t k = 0; k < records_.size(); ++k)
      if (same(ids.Of(records_[k]), records_[k].LineId)) {
        found = k;
        break;
      }
  }
  data.Seek(ids.LineStart());
  return found;
}

// A line taken as its pass's type without a test: its identifier is looked at
// all the same, only to tell the user.
void TFileReader::TellWrongId(std::size_t cur, TDataStream& data) {
  SettleSpans();
  const TDetailParams& rec = records_[cur];
  TIdsAhead ids(data, idSpan_);
  const std::string found(ids.Of(rec));
  data.Seek(ids.LineStart());
  if (found == rec.LineId) return;
  const std::string_view first = data.Peek(1);
  const bool blank = first.empty() || first[0] == '\r' || first[0] == '\n';
  const std::int64_t column = static_cast<std::int64_t>(std::max(rec.Position, 0)) + 1;
  const std::string msg =
      W1252("O tipo de registro \"") + EscapeControlBytes(rec.LineId) +
      W1252("\" lê esta linha sem conferir o identificador (é o primeiro da sua passagem), e ") +
      (blank ? W1252("ela está em branco.")
             : W1252("ela traz \"") + EscapeControlBytes(found) + W1252("\" no lugar dele."));
  Sink.OnMisread(TMisread::WrongId,
                 EDecodeError(DecodeMessage(line_, column, msg), line_, column, {}, msg));
}

// Terminators are not compared, but at the end of the data what stands
// where the last line's terminator belongs can only be (part of) it: other
// bytes there make the line longer than its record type, and no field reads
// them. Told before the line is read, so no value of it goes anywhere.
void TFileReader::TellPastFields(std::size_t cur, TDataStream& data) {
  SettleSpans();
  const std::uint64_t entries = lineBytes_[cur];
  const std::string& terminator = Params.LineTerminator;
  const std::uint64_t at = data.Position();
  data.Seek(at + entries);
  const std::string extra(data.Read(terminator.size()));
  data.Seek(at);
  if (terminator.starts_with(extra)) return;
  const TDetailParams& rec = records_[cur];
  const auto column = static_cast<std::int64_t>(entries) + 1;
  const std::string msg = W1252("A linha tem ") + std::to_string(extra.size()) +
                          W1252(" byte(s) além dos campos do tipo de registro \"") +
                          EscapeControlBytes(rec.LineId) + W1252("\", que nenhum campo lê (\"") +
                          EscapeControlBytes(extra) +
                          W1252("\"), onde o arquivo deveria terminar a linha.");
  Sink.OnMisread(TMisread::Unread,
                 EDecodeError(DecodeMessage(line_, column, msg), line_, column, {}, msg));
}

// The passes are over: what is left of the data, past line ends and an
// end-of-file mark, is data no pass read. Blanks are data: a line of
// blanks is a line, whose fields are blank.
void TFileReader::TellUnread(TDataStream& data) {
  SettleSpans();
  std::uint64_t skipped = 0;
  for (;;) {
    const std::string_view piece = data.Read(1 << 16);
    if (piece.empty()) return;
    const std::size_t at = piece.find_first_not_of(std::string_view("\r\n\x1A", 3));
    if (at != std::string_view::npos) {
      skipped += at;
      break;
    }
    skipped += piece.size();
  }
  std::string msg = W1252(
      "Os tipos de registro do layout terminaram de ler o arquivo antes do "
      "fim: o que vem daqui em diante não foi lido");
  if (skipped > 0) msg += " (" + std::to_string(skipped) + W1252(" bytes em branco antes)");
  msg += ".";
  Sink.OnMisread(TMisread::Unread, EDecodeError(msg, line_, 0, {}, msg));
}

void TFileReader::TellBlankNumber(const TDetailParams& rec, std::size_t k, std::int64_t column,
                                  std::string_view raw) {
  const TField& f = rec.Fields[k];
  if (f.Format.Kind() != TValueKind::Number || !Params.DecimalSeparator.empty() ||
      !NumberHasBlanks(raw))
    return;
  std::string value;
  if (!ConvertValue(Params, rec, static_cast<int>(k), raw, Options.Locale, value).Ok())
    value.clear();
  Sink.OnBlankNumber(line_, column, f, raw, value);
}

void TFileReader::TellBlankNumbers(std::size_t cur, std::string_view whole) {
  if (!Params.DecimalSeparator.empty()) return;
  const TLinePlan::Record& plan = plan_->Of(cur);
  if (plan.Numbers.empty()) return;
  if (numberBytes_.size() <= cur) numberBytes_.resize(records_.size());
  std::vector<std::uint64_t>& numbers = numberBytes_[cur];
  if (numbers.empty())
    for (std::uint32_t k : plan.Numbers)
      TBlankBytes::AddRange(numbers, plan.Entries[k].Offset, plan.Entries[k].Size);
  blankBytes_.Mark(whole);
  if (!blankBytes_.AnyIn(numbers)) [[likely]]
    return;
  for (std::uint32_t k : plan.Numbers) {
    const TLinePlan::Entry& e = plan.Entries[k];
    if (!blankBytes_.Any(e.Offset, e.Size)) [[likely]]
      continue;
    // Every entry lies within the line: cut without substr's check.
    const std::string_view raw(whole.data() + e.Offset, e.Size);
    if (NumberHasBlanks(raw)) TellBlankNumber(records_[cur], k, e.Column, raw);
  }
}

// No type matched: the message shows what the last type's identifier read.
void TFileReader::DetailNotFound(TDataStream& data) const {
  TIdsAhead ids(data, idSpan_);
  throw NotFound(line_, ids.Of(records_.back()));
}

EDecodeError TFileReader::NotFound(std::int64_t line, std::string_view lastTypesBytes) const {
  const std::string msg = "Detail " + EscapeControlBytes(lastTypesBytes) + " not found";
  return EDecodeError(msg, line, 0, {}, msg);
}

// A line of a span that failed on its own (no record type, a line end
// inside), as the reader would have failed at it; the rows before it are
// written.
void TFileReader::FailSpanLine(std::int64_t line, std::size_t cur, bool beforeValues,
                               const std::exception_ptr& error) {
  line_ = line;
  if (beforeValues) {
    current_ = &records_[cur];
    Sink.LineConsumer->LineFailed(line, cur, records_[cur], {});
  }
  std::rethrow_exception(error);
}

}  // namespace ravelin
