#include "encode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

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
// over it only when every row encoded and read back; removed otherwise.
class TempOutput {
 public:
  explicit TempOutput(const std::string& target) : target_(target) {
    struct stat st {};
    // Renaming over a device or a FIFO would replace it with a plain file.
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw std::runtime_error(W1252("O caminho ") + W1252(target) +
                               W1252(S_ISDIR(st.st_mode) ? " é uma pasta, não um arquivo."
                                                         : " não é um arquivo comum."));
    path_ = target + ".XXXXXX";
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) Fail("Não foi possível criar o arquivo ", target, errno);
    ArmTemp(path_);
    ::fchmod(fd_, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  }
  ~TempOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) std::remove(path_.c_str());
    DisarmTemp();
  }
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  const std::string& Path() const { return path_; }

  void Write(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("Erro ao gravar o arquivo ", target_, n < 0 ? errno : ENOSPC);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  void Sync() {
    if (::fsync(fd_) != 0) Fail("Erro ao gravar o arquivo ", target_, errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("Erro ao gravar o arquivo ", target_, errno);
  }

  void Commit() {
    if (std::rename(path_.c_str(), target_.c_str()) != 0)
      Fail("Não foi possível substituir o arquivo ", target_, errno);
    committed_ = true;
    DisarmTemp();
  }

 private:
  std::string target_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

// Which record type each written line is for, kept on disk so that memory
// stays flat whatever the number of rows.
class LineLog {
 public:
  LineLog() : f_(std::tmpfile()) {
    if (!f_) throw std::runtime_error(W1252("Não foi possível criar um arquivo temporário"));
  }
  ~LineLog() { std::fclose(f_); }
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  void Add(std::int64_t row, std::size_t record) {
    TReadBackCheck::Line l{row, static_cast<std::uint32_t>(record)};
    if (std::fwrite(&l, sizeof l, 1, f_) != 1) Broken();
  }
  void Rewind() {
    if (std::fflush(f_) != 0) Broken();
    std::rewind(f_);
  }
  bool Next(TReadBackCheck::Line& l) { return std::fread(&l, sizeof l, 1, f_) == 1; }

 private:
  [[noreturn]] static void Broken() {
    throw std::runtime_error(W1252("Erro ao gravar um arquivo temporário"));
  }
  std::FILE* f_;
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
    LineLog log;
    TJsonEncoder rows(encoder);
    std::string buf;
    buf.reserve(kFlushAt + 4096);
    std::string_view line;
    std::int64_t number = 0;
    while (input.Line(line)) {
      std::size_t record = 0;
      if (!rows.Encode(++number, line, buf, record)) continue;
      log.Add(number, record);
      if (buf.size() >= kFlushAt) {
        out.Write(buf);
        buf.clear();
        if (showProgress && input.Size() > (64u << 20)) {
          std::fprintf(stderr, "\rcodificando: %3d%%",
                       static_cast<int>(input.Consumed() * 100 / input.Size()));
          progressShown = true;
        } else if (showProgress && input.Size() == 0 && input.Consumed() > (64u << 20)) {
          // A pipe has no size to measure against: count the rows.
          std::fprintf(stderr, "\rcodificando: %lld linhas", static_cast<long long>(number));
          progressShown = true;
        }
      }
    }
    out.Write(buf);
    out.Sync();

    // Every line was written on its own; the decoder reads them by passes.
    log.Rewind();
    TBufferedFileStream written(out.Path());
    const bool bigOutput = written.Size() > (64u << 20);
    TReadBackCheck check(encoder);
    check.Run(
        layoutBytes, written, [&](TReadBackCheck::Line& l) { return log.Next(l); },
        [&](std::uint64_t pos, std::uint64_t size) {
          if (showProgress && bigOutput) {
            std::fprintf(stderr, "\rconferindo: %3d%%  ", static_cast<int>(pos * 100 / size));
            progressShown = true;
          }
        });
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
