#include "encode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "commands.h"
#include "datafile/datastream.h"
#include "datafile/encoder.h"
#include "datafile/jsonencode.h"
#include "localesettings.h"
#include "messages.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/problem.h"

namespace ravelin::cli {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(W1252(what) + W1252(path) + ": " + std::strerror(err));
}

// An interrupted run (Ctrl+C, a closed terminal) leaves no temporary file
// behind: the handler may only use async-signal-safe calls, so the path is
// kept in a fixed buffer.
char g_tempPath[4096];
volatile std::sig_atomic_t g_tempArmed = 0;

extern "C" void RemoveTempAndDie(int sig) {
  if (g_tempArmed) ::unlink(g_tempPath);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void ArmTemp(const std::string& path) {
  if (path.size() >= sizeof g_tempPath) return;
  std::memcpy(g_tempPath, path.c_str(), path.size() + 1);
  g_tempArmed = 1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemoveTempAndDie);
}

void DisarmTemp() {
  g_tempArmed = 0;
}

// The data file being written: a temporary file beside the target, renamed
// over it only when every row encoded and read back; removed otherwise, also
// when the run is interrupted.
class TempOutput {
 public:
  explicit TempOutput(const std::string& target) : file_(target) { ArmTemp(file_.TempPath()); }
  ~TempOutput() {
    file_.Discard();
    DisarmTemp();
  }
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  void Write(std::string_view bytes) { file_.Write(bytes); }
  void Sync() { file_.Sync(); }
  void Commit() {
    file_.Commit();
    DisarmTemp();
  }

 private:
  TFileReplacer file_;
};

// Reads the rows input line by line, in blocks.
class RowsInput {
 public:
  explicit RowsInput(const std::string& path) : name_(path) {
    if (path == "-") {
      fd_ = 0;
      name_ = W1252("a entrada padrão");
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
        throw std::runtime_error(W1252("Erro de leitura em ") + name_ + ": " +
                                 std::strerror(errno));
      if (n == 0) eof_ = true;
      len_ += static_cast<std::size_t>(n);
    }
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
};

constexpr std::size_t kFlushAt = 1 << 20;

// The data file as it is written, read back by the decoder from memory while
// the rows are encoded: the bytes are made when the reader asks for them,
// each block written out as it would be without the reader, and dropped once
// the reader has moved past them, so memory stays flat and the file is never
// read again. The end is known only when the rows end, as for a pipe.
class EncodedStream final : public TDataStream {
 public:
  EncodedStream(RowsInput& input, TempOutput& out, TJsonEncoder& rows, bool showProgress,
                bool& progressShown)
      : input_(input),
        out_(out),
        rows_(rows),
        showProgress_(showProgress),
        progressShown_(progressShown) {
    buffer_.reserve(2 * kFlushAt + 4096);
  }

  std::uint64_t Size() const override { return 0; }
  std::uint64_t Position() const override { return pos_; }
  void Seek(std::uint64_t position) override { pos_ = position; }
  std::string_view Read(std::size_t n) override {
    Fill(pos_ + n);
    const std::uint64_t end = bufStart_ + buffer_.size();
    if (pos_ >= end) return {};
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - pos_));
    std::string_view got(buffer_.data() + (pos_ - bufStart_), take);
    pos_ += take;
    return got;
  }
  bool MoreThan(std::int64_t n) override {
    if (n < 0) return true;
    Fill(pos_ + static_cast<std::uint64_t>(n) + 1);
    const std::uint64_t end = bufStart_ + buffer_.size();
    return pos_ < end && end - pos_ > static_cast<std::uint64_t>(n);
  }
  void Release(std::uint64_t position) override { released_ = std::max(released_, position); }

  // The record type of each line written and not yet read back, in order.
  bool NextLine(TReadBackCheck::Line& l) {
    if (lines_.empty()) return false;
    l = lines_.front();
    lines_.pop_front();
    return true;
  }

  // Encodes and writes every row left, then puts the file on disk: all of it
  // is written before anything the reader found is told.
  void Finish() {
    draining_ = true;
    while (Produce()) {
    }
    out_.Sync();
  }

 private:
  void Fill(std::uint64_t end) {
    if (pos_ < bufStart_)
      throw std::logic_error("a stream cannot go back before the last released position");
    while (bufStart_ + buffer_.size() < end && Produce()) {
    }
  }

  // One block: rows until kFlushAt bytes wait, written out; false at the end
  // of the rows.
  bool Produce() {
    if (done_) return false;
    // What the reader will not come back to goes (all of it once draining).
    const std::uint64_t keep = draining_ ? bufStart_ + buffer_.size() : std::min(released_, pos_);
    if (keep > bufStart_) {
      buffer_.erase(0, static_cast<std::size_t>(keep - bufStart_));
      bufStart_ = keep;
    }
    const std::size_t from = buffer_.size();
    std::string_view line;
    while (buffer_.size() - from < kFlushAt) {
      if (!input_.Line(line)) {
        done_ = true;
        break;
      }
      std::size_t record = 0;
      if (!rows_.Encode(++number_, line, buffer_, record)) continue;
      // Once the reader has stopped, only the line it would be asked about
      // next is kept.
      if (!draining_ || lines_.empty())
        lines_.push_back({number_, static_cast<std::uint32_t>(record)});
    }
    out_.Write(std::string_view(buffer_).substr(from));
    if (!done_) ShowProgress();
    return true;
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
  const bool showProgress_;
  bool& progressShown_;
  std::string buffer_;  // the file's bytes from bufStart_ on
  std::uint64_t bufStart_ = 0, pos_ = 0, released_ = 0;
  std::deque<TReadBackCheck::Line> lines_;
  std::int64_t number_ = 0;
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
    EncodedStream written(input, out, rows, showProgress, progressShown);
    TReadBackCheck check(encoder);
    check.Run(
        layoutBytes, written, [&](TReadBackCheck::Line& l) { return written.NextLine(l); }, {},
        [&] { written.Finish(); });
    out.Commit();
  } catch (const EEncodeError& e) {
    if (progressShown) std::fprintf(stderr, "\r%40s\r", "");
    const std::string place = e.Place();
    const std::string message = place.empty() ? e.Detail : place + ": " + e.Detail;
    if (e.Row > 0)
      PrintError(FormatProblem(Problem{rowsName, static_cast<int>(e.Row), 0, {}, message}));
    else
      PrintError(FormatProblem(Problem{outPath, 0, 0, {}, message}));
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
