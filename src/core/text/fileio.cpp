#include "text/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "text/cp1252.h"

namespace ravelin {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(W1252(what) + W1252(path) + ": " + std::strerror(err));
}

[[noreturn]] void NotAFile(const std::string& path, mode_t mode) {
  throw std::runtime_error(
      W1252("O caminho ") + W1252(path) +
      W1252(S_ISDIR(mode) ? " é uma pasta, não um arquivo." : " não é um arquivo comum."));
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  // O_NONBLOCK: a FIFO given as a file must not hang the program waiting for a
  // writer; it is refused below like any other file that is not a plain file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail("Não foi possível abrir o arquivo ", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    Fail("Não foi possível abrir o arquivo ", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    NotAFile(path, st.st_mode);
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      Fail("Erro de leitura no arquivo ", path, err);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void WriteFileReplacing(const std::string& path, const std::string& bytes) {
  struct stat target {};
  // Renaming over a device or a FIFO would replace it with a plain file.
  if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
    NotAFile(path, target.st_mode);
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) Fail("Não foi possível criar o arquivo ", path, errno);
  struct stat st {};
  // Keep the permissions of a file that is replaced.
  fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      std::remove(tmp.c_str());
      Fail("Erro ao gravar o arquivo ", path, err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  int syncResult = ::fsync(fd);
  int syncErr = errno;
  if (::close(fd) != 0 && syncResult == 0) {
    syncResult = -1;
    syncErr = errno;
  }
  if (syncResult != 0) {
    int err = syncErr;
    std::remove(tmp.c_str());
    Fail("Erro ao gravar o arquivo ", path, err);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::remove(tmp.c_str());
    Fail("Não foi possível substituir o arquivo ", path, err);
  }
}

}  // namespace ravelin
