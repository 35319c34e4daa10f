/*
 * Hands out views of bytes already in memory: the caller's own for one stream, a window of the
 * file in buffer_ for the other. Seek only moves pos_, so Read is where a position past the end is
 * met, with an empty result, and where the file stream refills its window.
 */
#include "datafile/datastream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "text/cp1252.h"

namespace ravelin {

std::string_view TMemoryStream::Read(std::size_t n) {
  if (pos_ >= bytes_.size()) return {};
  std::size_t avail = bytes_.size() - static_cast<std::size_t>(pos_);
  std::size_t take = std::min(n, avail);
  std::string_view out = bytes_.substr(static_cast<std::size_t>(pos_), take);
  pos_ += take;
  return out;
}

TBufferedFileStream::TBufferedFileStream(const std::string& path, std::size_t bufferSize)
    : path_(path), buffer_(std::max<std::size_t>(bufferSize, 4096)) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    // errno is kept before close can change it; the descriptor is closed here because a
    // constructor that throws runs no destructor.
    int err = errno;
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error(W1252("Não foi possível abrir o arquivo ") + W1252(path) + ": " +
                             std::strerror(err));
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

TBufferedFileStream::~TBufferedFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::string_view TBufferedFileStream::Read(std::size_t n) {
  if (pos_ >= size_) return {};
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
  // With bytes 0 to 4095 buffered, 200 bytes at 4000 would end at 4200, so the window is refilled
  // from 4000.
  if (pos_ < bufStart_ || pos_ + n > bufStart_ + bufLen_) {
    if (n > buffer_.size()) buffer_.resize(n);
    bufStart_ = pos_;
    bufLen_ = 0;
    while (bufLen_ < buffer_.size()) {
      ssize_t got = ::pread(fd_, buffer_.data() + bufLen_, buffer_.size() - bufLen_,
                            static_cast<off_t>(bufStart_ + bufLen_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0)
        throw std::runtime_error("Erro de leitura no arquivo " + W1252(path_) + ": " +
                                 std::strerror(errno));
      if (got == 0) break;
      bufLen_ += static_cast<std::size_t>(got);
    }
    // Fewer than n bytes are in the buffer only if the file has shrunk since size_ was taken.
    n = std::min(n, bufLen_);
  }
  std::string_view out(buffer_.data() + (pos_ - bufStart_), n);
  pos_ += n;
  return out;
}

}  // namespace ravelin
