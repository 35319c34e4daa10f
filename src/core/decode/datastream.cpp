#include "decode/datastream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin {

void TMemoryStream::ReadAgain(std::uint64_t position, std::size_t n, char* out) const {
  bytes_.copy(out, n, static_cast<std::size_t>(position));
}

std::string_view TMemoryStream::ReadMore(std::size_t n) {
  if (pos_ >= bytes_.size()) return {};
  std::size_t avail = bytes_.size() - static_cast<std::size_t>(pos_);
  std::size_t take = std::min(n, avail);
  std::string_view out = bytes_.substr(static_cast<std::size_t>(pos_), take);
  pos_ += take;
  return out;
}

namespace {

// The bytes of blank lines and the end-of-file mark, left out at the data's
// end (LeaveOutBlankEnd).
bool BlankEndByte(char c) {
  return c == '\r' || c == '\n' || c == '\x1A';
}

// The file has fewer bytes than it had when opened: what was read of it and
// what is read now are not one file, and no line of it stands.
[[noreturn]] void ChangedWhileRead(const std::string& path, int fd, std::uint64_t opened,
                                   std::uint64_t endsAt) {
  // Where it ends now: bytes read before it was cut may lie past that.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    endsAt = std::min<std::uint64_t>(endsAt, static_cast<std::uint64_t>(st.st_size));
  throw EFileError(W1252("O arquivo "), path,
                   W1252(" mudou durante a leitura: tinha ") + std::to_string(opened) +
                       W1252(" bytes ao ser aberto e agora termina no byte ") +
                       std::to_string(endsAt) + W1252(". Leia-o de novo quando estiver completo."));
}

[[noreturn]] void NotADataFile(const std::string& path, mode_t mode, bool allowStreams) {
  throw EFileError(W1252("O caminho "), path,
                   W1252(S_ISDIR(mode)  ? " é uma pasta, não um arquivo de dados."
                         : allowStreams ? " não é um arquivo comum nem um pipe."
                                        : " não é um arquivo comum."));
}

}  // namespace

TBufferedFileStream::TBufferedFileStream(const std::string& path, std::size_t bufferSize)
    : path_(path), blocks_(std::make_shared<Blocks>()) {
  blocks_->Size = std::max<std::size_t>(bufferSize, 1);
  blocks_->Free.reserve(kMostFree);
  // O_NONBLOCK: a FIFO is refused below, not waited on.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    int err = errno;
    if (fd_ >= 0) ::close(fd_);
    ThrowFileError("Não foi possível abrir o arquivo ", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    NotADataFile(path, st.st_mode, false);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  opened_ = size_;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

TBufferedFileStream::TBufferedFileStream(int fd, std::string name, std::size_t bufferSize)
    : fd_(fd), path_(std::move(name)), blocks_(std::make_shared<Blocks>()) {
  blocks_->Size = std::max<std::size_t>(bufferSize, 1);
  blocks_->Free.reserve(kMostFree);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    ThrowFileError("Não foi possível abrir o arquivo ", path_, err);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  opened_ = size_;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

TBufferedFileStream::~TBufferedFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool TBufferedFileStream::EndAt(std::uint64_t end) {
  size_ = std::min(size_, end);
  SetWindow(0, {});
  buffer_.reset();
  bufLen_ = 0;
  return true;
}

std::string_view TBufferedFileStream::ReadMore(std::size_t n) {
  if (pos_ >= size_) return {};
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
  if (!buffer_ || pos_ < bufStart_ || pos_ + n > bufStart_ + bufLen_) {
    if (n > blocks_->Size) {
      // Lines longer than a block: every block from now on holds one.
      std::lock_guard<std::mutex> lock(blocks_->Mutex);
      blocks_->Size = n;
      blocks_->Free.clear();
    }
    // Bytes someone holds stay as they are: the read goes to other room
    // (and none is served from the window until it is filled).
    SetWindow(0, {});
    buffer_.reset();
    buffer_ = TakeBlock();
    bufSize_ = blocks_->Size;
    bufStart_ = pos_;
    bufLen_ = 0;
    // Not past size_: bytes the file gained since, or that EndAt left out,
    // are not the data.
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufSize_, size_ - bufStart_));
    while (bufLen_ < room) {
      ssize_t got = ::pread(fd_, buffer_.get() + bufLen_, room - bufLen_,
                            static_cast<off_t>(bufStart_ + bufLen_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) ThrowFileError("Erro de leitura no arquivo ", path_, errno);
      if (got == 0) ChangedWhileRead(path_, fd_, opened_, bufStart_ + bufLen_);
      bufLen_ += static_cast<std::size_t>(got);
    }
    SetWindow(bufStart_, std::string_view(buffer_.get(), bufLen_));
    n = std::min(n, bufLen_);
  }
  std::string_view out(buffer_.get() + (pos_ - bufStart_), n);
  pos_ += n;
  return out;
}

std::shared_ptr<char> TBufferedFileStream::TakeBlock() {
  std::unique_ptr<char[]> block;
  {
    std::lock_guard<std::mutex> lock(blocks_->Mutex);
    if (!blocks_->Free.empty()) {
      block = std::move(blocks_->Free.back());
      blocks_->Free.pop_back();
    }
  }
  if (!block) block = std::make_unique_for_overwrite<char[]>(blocks_->Size);
  const std::size_t size = blocks_->Size;
  // Whoever lets the block go last, on whatever thread, gives it back
  // (unless blocks have grown meanwhile); the free list has its room
  // already, so giving back cannot fail.
  return std::shared_ptr<char>(block.release(), [blocks = blocks_, size](char* p) {
    std::unique_ptr<char[]> owned(p);
    std::lock_guard<std::mutex> lock(blocks->Mutex);
    if (size == blocks->Size && blocks->Free.size() < kMostFree)
      blocks->Free.push_back(std::move(owned));
  });
}

std::shared_ptr<const char> TBufferedFileStream::Hold(std::uint64_t position,
                                                      std::uint64_t& end) const {
  if (!buffer_ || position < bufStart_ || position >= bufStart_ + bufLen_) return nullptr;
  end = bufStart_ + bufLen_;
  return std::shared_ptr<const char>(buffer_, buffer_.get() + (position - bufStart_));
}

void TBufferedFileStream::ReadAgain(std::uint64_t position, std::size_t n, char* out) const {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(position + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ThrowFileError("Erro de leitura no arquivo ", path_, errno);
    if (r == 0) ChangedWhileRead(path_, fd_, opened_, position + got);
    got += static_cast<std::size_t>(r);
  }
}

TPipeStream::TPipeStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  buffer_.resize(1 << 20);
}

TPipeStream::~TPipeStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool TDataStream::LeaveOutBlankEnd() {
  return CanReadAgain() && EndAt(EndWithoutBlankLines(*this));
}

bool TPipeStream::LeaveOutBlankEnd() {
  leaveOutBlankEnd_ = true;
  lastData_ = pos_;
  FindDataEnd();
  return true;
}

void TPipeStream::FindDataEnd() {
  const std::uint64_t end = bufStart_ + bufLen_;
  if (!leaveOutBlankEnd_) {
    dataEnd_ = end;
    return;
  }
  std::uint64_t i = end;
  const std::uint64_t from = std::max(lastData_, bufStart_);
  while (i > from && BlankEndByte(buffer_[static_cast<std::size_t>(i - 1 - bufStart_)])) --i;
  if (i > from) lastData_ = i;
  // A blank run is data only once data follows it. What was known to be
  // data stays so (its bytes may since have been let go).
  dataEnd_ = std::max(dataEnd_, lastData_);
}

void TPipeStream::Fill(std::uint64_t end) {
  if (eof_ || end <= dataEnd_) return;
  // The buffer moves: no read is served from it until it is in place again
  // (left so when a read fails).
  SetWindow(0, {});
  // Drop what the reader has let go of, then make room for what it asks.
  const std::uint64_t keepFrom = std::min(released_, pos_);
  if (keepFrom > bufStart_) {
    const std::size_t drop =
        static_cast<std::size_t>(std::min<std::uint64_t>(keepFrom - bufStart_, bufLen_));
    std::memmove(buffer_.data(), buffer_.data() + drop, bufLen_ - drop);
    bufLen_ -= drop;
    bufStart_ += drop;
  }
  while (dataEnd_ < end && !eof_) {
    // Grown as bytes really come: a far-off end (a large trailer region) on
    // a short stream costs no more than the stream.
    if (bufLen_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    if (beforeWait_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 0) == 0) beforeWait_();
    }
    ssize_t got = ::read(fd_, buffer_.data() + bufLen_, buffer_.size() - bufLen_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowFileError("Erro de leitura no arquivo ", path_, errno);
    if (got == 0) {
      eof_ = true;
      break;
    }
    bufLen_ += static_cast<std::size_t>(got);
    FindDataEnd();
  }
  SetWindow(bufStart_,
            std::string_view(buffer_.data(), static_cast<std::size_t>(dataEnd_ - bufStart_)));
}

std::string_view TPipeStream::ReadMore(std::size_t n) {
  if (pos_ < bufStart_)
    throw std::logic_error("a stream cannot go back before the last released position");
  Fill(pos_ + n);
  const std::uint64_t end = dataEnd_;
  if (pos_ >= end) return {};
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - pos_));
  std::string_view out(buffer_.data() + (pos_ - bufStart_), take);
  pos_ += take;
  return out;
}

bool TPipeStream::MoreThanAhead(std::int64_t n) {
  Fill(pos_ + static_cast<std::uint64_t>(n) + 1);
  const std::uint64_t end = dataEnd_;
  return pos_ < end && end - pos_ > static_cast<std::uint64_t>(n);
}

std::uint64_t EndWithoutBlankLines(const TDataStream& data) {
  const std::uint64_t start = data.Position(), size = data.Size();
  if (!data.CanReadAgain() || size <= start) return size;
  std::uint64_t end = size;  // [end, size) is all blank
  std::string piece;
  while (end > start) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - start, 1 << 16));
    piece.resize(n);
    data.ReadAgain(end - n, n, piece.data());
    std::size_t k = n;
    while (k > 0 && BlankEndByte(piece[k - 1])) --k;
    end -= n - k;
    if (k > 0) break;
  }
  return end;
}

std::unique_ptr<TDataStream> OpenStandardInput(const std::string& name) {
  struct stat st {};
  if (::fstat(0, &st) != 0) ThrowFileError("Não foi possível abrir ", name, errno);
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
    NotADataFile(name, st.st_mode, true);
  const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) ThrowFileError("Não foi possível abrir ", name, errno);
  if (!S_ISREG(st.st_mode)) return std::make_unique<TPipeStream>(fd, name);
  // A file given with <: from where the shell (or whoever read before) left
  // it, as any program reading its standard input does.
  const off_t at = ::lseek(0, 0, SEEK_CUR);
  auto file = std::make_unique<TBufferedFileStream>(fd, name);
  if (at > 0) file->Seek(static_cast<std::uint64_t>(at));
  return file;
}

std::unique_ptr<TDataStream> OpenDataFile(const std::string& path, bool allowStreams) {
  struct stat st {};
  if (allowStreams && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    // A pipe is read as it comes; a FIFO waits here for its writer, as any
    // program reading one does.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowFileError("Não foi possível abrir o arquivo ", path, errno);
    return std::make_unique<TPipeStream>(fd, path);
  }
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    NotADataFile(path, st.st_mode, allowStreams);
  return std::make_unique<TBufferedFileStream>(path);
}

}  // namespace ravelin
