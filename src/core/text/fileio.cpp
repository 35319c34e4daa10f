#include "text/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "text/cp1252.h"

namespace ravelin {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(W1252(what) + W1252(path) + ": " + std::strerror(err));
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("Não foi possível abrir o arquivo ", path, errno);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) Fail("Erro de leitura no arquivo ", path, errno);
  return ss.str();
}

void WriteFileReplacing(const std::string& path, const std::string& bytes) {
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
