#include "encode.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "commands.h"
#include "decode/datastream.h"
#include "encode/encoder.h"
#include "encode/jsonencode.h"
#include "decode/orderedwork.h"
#include "localesettings.h"
#include "messages.h"
#include "output.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/problem.h"
#include "text/rawbytes.h"

namespace ravelin::cli {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(W1252(what) + W1252(path) + ": " + SystemReason(err));
}

// The data file being written: a temporary file beside the target, renamed
// over it only when every row encoded and read back; removed otherwise, also
// when the run is interrupted (the file writer's own signal handling). "-"
// is standard output, which gets the file on the same terms: held until
// every row encoded and read back, then the whole of it (a reader of the
// pipe never gets the lines before a failure as if they were the file).
class TempOutput {
 public:
  explicit TempOutput(const std::string& target) {
    if (target != "-")
      file_ = std::make_unique<TFileReplacer>(target);
    else
      held_ = std::make_unique<THeldOutput>();
  }
  ~TempOutput() {
    if (file_) file_->Discard();
  }
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  void Write(std::string_view bytes) {
    if (file_)
      file_->Write(bytes);
    else
      held_->Write(bytes);
  }
  void Sync() {
    if (file_) file_->Sync();
  }
  void Commit() {
    if (file_) {
      file_->Commit();
      return;
    }
    held_->PassTo(1, OutFile::kStdoutName);
    OutFile::SyncStdout();
  }

 private:
  std::unique_ptr<TFileReplacer> file_;
  std::unique_ptr<THeldOutput> held_;
};

// Reads the rows input line by line, in blocks.
class RowsInput {
 public:
  explicit RowsInput(const std::string& path) : name_(path) {
    if (path == "-") {
      fd_ = 0;
      name_ = W1252("(entrada padrão)");
    } else {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) Fail("Não foi possível abrir o arquivo ", path, errno);
      own_ = true;
      struct stat st {};
      if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    buf_.resize(1 << 20);
  }
  ~RowsInput() {
    if (own_) ::close(fd_);
  }
  RowsInput(const RowsInput&) = delete;
  RowsInput& operator=(const RowsInput&) = delete;

  // The next line without its LF; false at the end.
  bool Line(std::string_view& line) {
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', len_ - pos_));
      if (nl) {
        const std::size_t end = static_cast<std::size_t>(nl - buf_.data());
        line = std::string_view(buf_.data() + pos_, end - pos_);
        consumed_ += end + 1 - pos_;
        pos_ = end + 1;
        return true;
      }
      if (eof_) {
        if (pos_ == len_) return false;
        line = std::string_view(buf_.data() + pos_, len_ - pos_);
        consumed_ += len_ - pos_;
        pos_ = len_;
        return true;
      }
      // Keep the partial line, grow for a line longer than the buffer.
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
      if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);
      ssize_t n = ::read(fd_, buf_.data() + len_, buf_.size() - len_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        throw std::runtime_error(W1252("Erro de leitura em ") + name_ + ": " + SystemReason(errno));
      if (n == 0) eof_ = true;
      len_ += static_cast<std::size_t>(n);
    }
  }
  enum class Got : std::uint8_t { Block, NotYet, End };
  // Whole lines straight from the input, about `want` bytes of them (all
  // that a pipe has at hand, when that is less), the last one's LF included
  // unless the input ends without it. Without mayWait, a pipe that has no
  // whole line at hand gives NotYet (what it gave is kept for the next
  // block). Not mixed with Line.
  Got Block(TRawBytes& block, std::size_t want, bool mayWait) {
    block.Size = 0;
    if (!carry_.empty()) {
      std::memcpy(block.Make(carry_.size(), 0), carry_.data(), carry_.size());
      block.Size = carry_.size();
      carry_.clear();
    }
    const char* nl = nullptr;
    while (!eof_ && (block.Size < want || !(nl = LastLf(block)))) {
      if (!mayWait && !Ready()) {
        nl = LastLf(block);
        if (nl) break;
        carry_.assign(block.Data.get(), block.Size);
        return Got::NotYet;
      }
      if (block.Size >= want) want = 2 * block.Size;  // a line longer than a block
      const ssize_t n = ::read(fd_, block.Make(want, block.Size) + block.Size, want - block.Size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        throw std::runtime_error(W1252("Erro de leitura em ") + name_ + ": " + SystemReason(errno));
      if (n == 0) eof_ = true;
      block.Size += static_cast<std::size_t>(n);
      // A pipe gives what it has: take the lines so far rather than wait.
      if (size_ == 0 && n > 0 && (nl = LastLf(block))) break;
    }
    if (eof_) nl = nullptr;  // every byte left is this block's
    if (nl) {
      const std::size_t end = static_cast<std::size_t>(nl - block.Data.get()) + 1;
      carry_.assign(block.Data.get() + end, block.Size - end);
      block.Size = end;
    }
    consumed_ += block.Size;
    return block.Size > 0 ? Got::Block : Got::End;
  }
  // Whether Block would not wait: a plain file always, a pipe with bytes at
  // hand.
  bool Ready() const {
    if (size_ > 0 || eof_) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  std::uint64_t Consumed() const { return consumed_; }
  std::uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;
  bool own_ = false;
  std::string name_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  std::uint64_t consumed_ = 0, size_ = 0;
  std::string carry_;  // the start of a line the last block did not end

  static const char* LastLf(const TRawBytes& b) {
    return b.Size ? static_cast<const char*>(::memrchr(b.Data.get(), '\n', b.Size)) : nullptr;
  }
};

// Rows encoded on worker threads (and on the caller's, while it would
// otherwise wait), a block of input lines at a time; blocks come back in
// input order, their rows numbered from the block's start.
class EncodedBlocks {
 public:
  struct Block {
    TRawBytes input;
    std::string out;
    std::vector<TReadBackCheck::Line> lines;  // rows from 1 at the block's start
    std::vector<std::size_t> ends;            // where each of their lines ends in out
    // With bank rules: by entry, the fields each line's row left out, the
    // lines one after another.
    std::vector<char> leftOut;
    std::int64_t rows = 0;                    // input lines in the block
    std::exception_ptr error;                 // the first row that failed ends the block
    TWorkState State = TWorkState::Queued;
  };

  // threads > 0 besides the caller's.
  EncodedBlocks(RowsInput& input, const TEncoder& encoder, int threads)
      : input_(input), encoder_(encoder), maxUnderWay_(static_cast<std::size_t>(threads) + 2) {
    work_.Start<std::unique_ptr<Encoder>>(
        threads, [this](Block& b, std::unique_ptr<Encoder>& mine,
                        std::unique_lock<std::mutex>& lock) { Make(b, mine, lock); });
  }
  ~EncodedBlocks() { work_.Stop(); }
  EncodedBlocks(const EncodedBlocks&) = delete;
  EncodedBlocks& operator=(const EncodedBlocks&) = delete;

  // The next block, made; nullptr after the last. Valid until the next call.
  Block* Next() {
    if (given_) {
      const std::lock_guard<std::mutex> lock(work_.Mutex());
      work_.GiveBack(*given_);
      given_ = nullptr;
    }
    // Input is read only where it would not wait while a block is ready to
    // be written: a full disk is told while the rows still come.
    while (!inputDone_ && UnderWay() < maxUnderWay_ && Read(UnderWay() == 0)) {
    }
    std::unique_lock<std::mutex> lock(work_.Mutex());
    std::deque<Block*>& underWay = work_.InOrder();
    if (underWay.empty()) return nullptr;
    Block* front = underWay.front();
    while (front->State != TWorkState::Made) {
      // The caller helps rather than waits.
      if (Block* next = work_.Take())
        Make(*next, mine_, lock);
      else
        work_.Wait(lock);
    }
    underWay.pop_front();
    given_ = front;
    return front;
  }

 private:
  struct Encoder {
    TEncoder encoder;
    TJsonEncoder json;
    std::vector<char> leftOut;
    explicit Encoder(const TEncoder& e) : encoder(e), json(encoder) {}
  };

  std::size_t UnderWay() {
    const std::lock_guard<std::mutex> lock(work_.Mutex());
    return work_.InOrder().size();
  }

  // Queues the next block of input; false when there is none (yet).
  bool Read(bool mayWait) {
    Block* b = work_.Reuse();
    if (!b) {
      blocks_.push_back(std::make_unique<Block>());
      b = blocks_.back().get();
    }
    const RowsInput::Got got = input_.Block(b->input, kBlock, mayWait);
    const std::lock_guard<std::mutex> lock(work_.Mutex());
    if (got != RowsInput::Got::Block) {
      inputDone_ = got == RowsInput::Got::End;
      work_.GiveBack(*b);
      return false;
    }
    work_.Queue(*b);
    return true;
  }

  // Any thread, with the lock held on entry and return: encodes a block
  // taken, up to its first row that fails.
  void Make(Block& b, std::unique_ptr<Encoder>& mine, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    b.out.clear();
    b.lines.clear();
    b.ends.clear();
    b.leftOut.clear();
    b.rows = 0;
    b.error = nullptr;
    try {
      if (!mine) mine = std::make_unique<Encoder>(encoder_);
      const char* p = b.input.Data.get();
      const char* end = p + b.input.Size;
      while (p < end) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = nl ? nl : end;
        std::size_t record = 0;
        if (mine->json.Encode(++b.rows, std::string_view(p, static_cast<std::size_t>(stop - p)),
                              b.out, record)) {
          b.lines.push_back({b.rows, static_cast<std::uint32_t>(record)});
          b.ends.push_back(b.out.size());
          if (!encoder_.Rules().Empty()) {
            mine->json.LeftOut(record, mine->leftOut);
            b.leftOut.insert(b.leftOut.end(), mine->leftOut.begin(), mine->leftOut.end());
          }
        }
        p = nl ? nl + 1 : end;
      }
    } catch (...) {
      b.error = std::current_exception();
    }
    lock.lock();
    work_.Made(b);
  }

  static constexpr std::size_t kBlock = 512 << 10;
  RowsInput& input_;
  const TEncoder& encoder_;
  const std::size_t maxUnderWay_;
  std::vector<std::unique_ptr<Block>> blocks_;  // the caller's to add to
  bool inputDone_ = false;
  Block* given_ = nullptr;
  std::unique_ptr<Encoder> mine_;  // the caller's, when it makes a block

  // Under its lock: the blocks under way (queued, being made or made), in
  // input order.
  TOrderedWork<Block> work_;
};

constexpr std::size_t kFlushAt = 1 << 20;

// The data file as it is written, read back by the decoder from memory while
// the rows are encoded: the bytes are made when the reader asks for them,
// each block written out as it would be without the reader, and dropped once
// the reader has moved past them, so memory stays flat and the file is never
// read again. The end is known only when the rows end, as for a pipe.
class EncodedStream final : public TDataStream {
 public:
  // blocks: rows encoded on other threads (rows is then not used).
  EncodedStream(RowsInput& input, TempOutput& out, TJsonEncoder& rows, EncodedBlocks* blocks,
                TRuleFiller& filler, std::size_t terminatorSize, bool showProgress,
                bool& progressShown)
      : input_(input),
        out_(out),
        rows_(rows),
        blocks_(blocks),
        filler_(filler),
        terminatorSize_(terminatorSize),
        showProgress_(showProgress),
        progressShown_(progressShown) {
    buffer_.reserve(2 * kFlushAt + 4096);
  }

  std::uint64_t Size() const override { return 0; }
  void Release(std::uint64_t position) override { released_ = std::max(released_, position); }

  // The record type of each line written and not yet read back, in order.
  bool NextLine(TReadBackCheck::Line& l) {
    if (lines_.empty()) return false;
    l = lines_.front();
    lines_.pop_front();
    return true;
  }

  // Lines written so far: 0 after Finish means the input held no row.
  std::int64_t Rows() const { return rowsOut_; }

  // Encodes and writes every row left, then puts the file on disk: all of it
  // is written before anything the reader found is told.
  void Finish() {
    draining_ = true;
    SetWindow(0, {});
    while (Produce()) {
    }
    out_.Sync();
  }

 protected:
  std::string_view ReadMore(std::size_t n) override {
    Fill(pos_ + n);
    const std::uint64_t end = bufStart_ + buffer_.size();
    if (pos_ >= end) return {};
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - pos_));
    std::string_view got(buffer_.data() + (pos_ - bufStart_), take);
    pos_ += take;
    return got;
  }
  bool MoreThanAhead(std::int64_t n) override {
    Fill(pos_ + static_cast<std::uint64_t>(n) + 1);
    const std::uint64_t end = bufStart_ + buffer_.size();
    return pos_ < end && end - pos_ > static_cast<std::uint64_t>(n);
  }

 private:
  void Fill(std::uint64_t end) {
    if (pos_ < bufStart_)
      throw std::logic_error("a stream cannot go back before the last released position");
    if (bufStart_ + buffer_.size() >= end) return;
    // Rows coming in move the buffer: nothing is read from it until it is
    // in place again (left so when a row fails).
    SetWindow(0, {});
    while (bufStart_ + buffer_.size() < end && Produce()) {
    }
    SetWindow(bufStart_, buffer_);
  }

  // One block: rows until kFlushAt bytes wait, written out; false at the end
  // of the rows.
  bool Produce() {
    if (done_) return false;
    // What the reader will not come back to goes (all of it once draining).
    std::uint64_t keep = draining_ ? bufStart_ + buffer_.size() : std::min(released_, pos_);
    if (blocks_) keep = std::min(keep, written_);  // not yet written, and so still needed
    if (keep > bufStart_) {
      buffer_.erase(0, static_cast<std::size_t>(keep - bufStart_));
      bufStart_ = keep;
    }
    const std::size_t from = buffer_.size();
    if (blocks_) return TakeBlock();
    std::string_view line;
    while (buffer_.size() - from < kFlushAt) {
      if (!input_.Line(line)) {
        done_ = true;
        break;
      }
      std::size_t record = 0;
      const std::size_t at = buffer_.size();
      if (!rows_.Encode(++number_, line, buffer_, record)) continue;
      if (filler_.Active()) {
        rows_.LeftOut(record, leftOut_);
        filler_.Line(number_, record, buffer_.data() + at, buffer_.size() - at - terminatorSize_,
                     leftOut_);
      }
      ++rowsOut_;
      // Once the reader has stopped, only the line it would be asked about
      // next is kept.
      if (!draining_ || lines_.empty())
        lines_.push_back({number_, static_cast<std::uint32_t>(record)});
    }
    out_.Write(std::string_view(buffer_).substr(from));
    if (!done_) ShowProgress();
    return true;
  }

  // Produce's step for rows encoded in blocks.
  bool TakeBlock() {
    EncodedBlocks::Block* b = blocks_->Next();
    if (!b) {
      done_ = true;
      WriteUpTo(bufStart_ + buffer_.size());
      return false;
    }
    const std::uint64_t from = bufStart_ + buffer_.size();
    const std::size_t at = buffer_.size();
    buffer_ += b->out;
    // The rules run in file order, here: what they compute depends on the
    // lines before.
    if (filler_.Active()) {
      std::size_t start = 0, flags = 0;
      for (std::size_t i = 0; i < b->lines.size(); ++i) {
        const std::uint32_t record = b->lines[i].Record;
        const std::size_t entries = filler_.Entries(record);
        leftOut_.assign(b->leftOut.begin() + static_cast<std::ptrdiff_t>(flags),
                        b->leftOut.begin() + static_cast<std::ptrdiff_t>(flags + entries));
        flags += entries;
        filler_.Line(b->lines[i].Row + number_, record, buffer_.data() + at + start,
                     b->ends[i] - start - terminatorSize_, leftOut_);
        start = b->ends[i];
      }
    }
    // Written in pieces of kFlushAt bytes or more that end with a row, as
    // rows encoded one by one are: whether a bad row or a full disk is told
    // does not depend on the threads.
    for (const std::size_t end : b->ends)
      if (from + end - written_ >= kFlushAt) WriteUpTo(from + end);
    if (b->error) {
      try {
        std::rethrow_exception(b->error);
      } catch (const EEncodeError& e) {
        // Rows were numbered from the block's start.
        throw EEncodeError(e.Row > 0 ? e.Row + number_ : 0, e.Record, e.Field, e.Value, e.Detail);
      }
    }
    rowsOut_ += static_cast<std::int64_t>(b->lines.size());
    for (TReadBackCheck::Line l : b->lines) {
      l.Row += number_;
      if (!draining_ || lines_.empty()) lines_.push_back(l);
    }
    number_ += b->rows;
    ShowProgress();
    return true;
  }
  // Writes the bytes from written_ to end (stream positions).
  void WriteUpTo(std::uint64_t end) {
    if (end <= written_) return;
    out_.Write(std::string_view(buffer_).substr(static_cast<std::size_t>(written_ - bufStart_),
                                                static_cast<std::size_t>(end - written_)));
    written_ = end;
  }

  void ShowProgress() {
    if (showProgress_ && input_.Size() > (64u << 20)) {
      std::fprintf(stderr, "\rcodificando: %3d%%",
                   static_cast<int>(input_.Consumed() * 100 / input_.Size()));
      progressShown_ = true;
    } else if (showProgress_ && input_.Size() == 0 && input_.Consumed() > (64u << 20)) {
      // A pipe has no size to measure against: count the rows.
      std::fprintf(stderr, "\rcodificando: %lld linhas", static_cast<long long>(number_));
      progressShown_ = true;
    }
  }

  RowsInput& input_;
  TempOutput& out_;
  TJsonEncoder& rows_;
  EncodedBlocks* blocks_;
  TRuleFiller& filler_;
  const std::size_t terminatorSize_;
  std::vector<char> leftOut_;
  const bool showProgress_;
  bool& progressShown_;
  std::string buffer_;  // the file's bytes from bufStart_ on
  std::uint64_t bufStart_ = 0, released_ = 0;
  std::uint64_t written_ = 0;  // rows encoded in blocks: what out_ has
  std::deque<TReadBackCheck::Line> lines_;
  std::int64_t number_ = 0;
  std::int64_t rowsOut_ = 0;  // rows that became lines of the file
  bool done_ = false, draining_ = false;
};

}  // namespace

int CmdEncode(const std::vector<std::string>& args) {
  ParsedArgs in;
  if (auto done = ParseArgs("encode", args, in)) return *done;
  const std::string outPath = in.Value("out");
  const bool iso = in.Has("iso");
  if (outPath.empty()) return Usage("encode", "encode precisa de --out DADOS");
  const std::string& layoutPath = in.Files[0];
  const std::string& rowsPath = in.Files[1];
  const std::string rowsName = rowsPath == "-" ? "(entrada padrão)" : rowsPath;
  // The target may not be an input: it is replaced once the rows are read.
  MarkInput(layoutPath);
  if (rowsPath == "-")
    MarkInputDescriptor(0);
  else
    MarkInput(rowsPath);

  TEncoder encoder;
  encoder.Locale = iso ? TLocaleSettings::Iso() : LocaleSettingsFrom(QLocale::system());
  std::string layoutBytes;
  try {
    layoutBytes = ReadFileBytes(layoutPath);
    encoder.Load(layoutBytes);
  } catch (const ELineError& e) {
    PrintError(FormatProblem(Problem{layoutPath, e.Line, 0, {}, e.what()}));
    return kInvalid;
  } catch (const std::exception& e) {
    PrintError(MessageOf(e));
    return kInvalid;
  }

  const bool showProgress = isatty(2);
  bool progressShown = false;
  try {
    RowsInput input(rowsPath);
    TempOutput out(outPath);
    TJsonEncoder rows(encoder);
    // Rows are encoded on the other cores, a block at a time; a machine of
    // one core (or RAVELIN_WORKERS=0, for comparisons) encodes them here.
    const char* asked = std::getenv("RAVELIN_WORKERS");
    const int workers = WorkerThreads(asked ? std::atoi(asked) : -1);
    std::unique_ptr<EncodedBlocks> blocks;
    if (workers > 0) blocks = std::make_unique<EncodedBlocks>(input, encoder, workers);
    TRuleFiller filler(encoder);
    EncodedStream written(input, out, rows, blocks.get(), filler,
                          encoder.Params().LineTerminator.size(), showProgress, progressShown);
    TReadBackCheck check(encoder);
    check.Run(
        layoutBytes, written, [&](TReadBackCheck::Line& l) { return written.NextLine(l); }, {},
        [&] { written.Finish(); });
    // A data file of no lines is no remittance (check refuses it): an empty
    // or blank input must not empty the target.
    if (written.Rows() == 0) {
      PrintError(
          rowsName + ": a entrada não tem nenhuma linha a gravar; " +
          (outPath == "-" ? std::string("nada foi gravado") : outPath + " ficou como estava."));
      return kInvalid;
    }
    out.Commit();
  } catch (const EEncodeError& e) {
    if (progressShown) std::fprintf(stderr, "\r%40s\r", "");
    const std::string place = e.Place();
    const std::string message = place.empty() ? e.Detail : place + ": " + e.Detail;
    if (e.Row > 0)
      PrintError(FormatProblem(Problem{rowsName, static_cast<int>(e.Row), 0, {}, message}));
    else
      PrintError(FormatProblem(Problem{
          outPath == "-" ? std::string(OutFile::kStdoutName) : outPath, 0, 0, {}, message}));
    return kInvalid;
  } catch (const std::exception& e) {
    if (progressShown) std::fprintf(stderr, "\r%40s\r", "");
    PrintError(MessageOf(e));
    return kInvalid;
  }
  if (progressShown) std::fprintf(stderr, "\r%40s\r", "");
  return kOk;
}

}  // namespace ravelin::cli
