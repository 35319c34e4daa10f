/*
 * Stands in for the C library's write, sync and rename calls so that tests can make them fail on
 * demand. Each wrapper looks up the real function once and calls it unless a failure is due.
 * Writes and syncs share one armed state, set from the environment at load or by
 * ravelin_fail_writes, and ShouldFail judges them by the path behind the descriptor. Renames are
 * counted apart and fail by their number, not by path.
 */
#include "failwrite.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// lock guards part, err and allowance; the two atomics are read without it.
struct Arming {
  std::mutex lock;
  std::string part;
  int err = ENOSPC;
  long allowance = 0;
  std::atomic<bool> armed{false};
  std::atomic<long> failed{0};
};

// Built on first use, so it is ready even for the load-time constructor below.
Arming& State() {
  static Arming a;
  return a;
}

// RTLD_NEXT skips this object's own definition; a plain lookup could find the wrapper again and
// recurse.
template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Decides whether this call on fd fails; a call that passes is charged
// against the allowance of good bytes.
bool ShouldFail(int fd, std::size_t bytes) {
  Arming& a = State();
  if (!a.armed.load(std::memory_order_relaxed)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  // readlink adds no NUL, hence the byte kept free for it.
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  std::lock_guard<std::mutex> g(a.lock);
  if (a.part.empty() || !std::strstr(target, a.part.c_str())) return false;
  // A call passes whole or fails whole. With 100 bytes allowed, a write of 60 passes, one of 50
  // then fails and leaves the 40 untouched. Calls of 0 bytes, as the syncs pass, fail whatever is
  // left.
  if (a.allowance >= static_cast<long>(bytes) && bytes > 0) {
    a.allowance -= static_cast<long>(bytes);
    return false;
  }
  a.failed.fetch_add(1);
  errno = a.err;
  return true;
}

// Reads part[:errno[:bytes]]: "report:5:4096" fails files with "report" in their path with error 5
// after 4096 good bytes. The part itself can hold no colon.
__attribute__((constructor)) void ArmFromEnvironment() {
  const char* env = std::getenv("RAVELIN_FAIL_WRITES");
  if (!env || !*env) return;
  std::string pathPart = env;
  int err = ENOSPC;
  long after = 0;
  const auto c1 = pathPart.find(':');
  if (c1 != std::string::npos) {
    err = std::atoi(pathPart.c_str() + c1 + 1);
    const auto c2 = pathPart.find(':', c1 + 1);
    if (c2 != std::string::npos) after = std::atol(pathPart.c_str() + c2 + 1);
    pathPart.resize(c1);
  }
  ravelin_fail_writes(pathPart.c_str(), err, after);
}

}  // namespace

extern "C" {

// Null or an empty part disarms. Each call also restarts the failure count, and err 0 means
// ENOSPC.
void ravelin_fail_writes(const char* path_part, int err, long after_bytes) {
  Arming& a = State();
  std::lock_guard<std::mutex> g(a.lock);
  a.part = path_part ? path_part : "";
  a.err = err ? err : ENOSPC;
  a.allowance = after_bytes;
  a.failed = 0;
  a.armed = path_part != nullptr && *path_part;
}

long ravelin_failed_writes(void) {
  return State().failed.load();
}

namespace {
std::atomic<long> g_renameAt{0}, g_renames{0};
std::atomic<int> g_renameErr{0};
}  // namespace

// nth counts from 1; 0 only counts. The next call returns the number seen, so a counting run tells
// how many renames there are to fail in turn.
long ravelin_fail_renames(long nth, int err) {
  const long seen = g_renames.exchange(0);
  g_renameErr = err;
  g_renameAt = nth;
  return seen;
}

// Just the nth rename is hit; later ones pass. An err of -1 ends the process on the spot, without
// exit handlers; -17 raises signal 15, since -2 + 17 = 15.
int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  const long at = g_renameAt.load();
  if (at > 0 && g_renames.fetch_add(1) + 1 == at) {
    if (g_renameErr.load() == -1) _exit(137);
    // -2 - sig: the signal arrives as the rename is asked for, which then
    // goes on if the process lives.
    if (g_renameErr.load() < -1) {
      raise(-2 - g_renameErr.load());
      return real(from, to);
    }
    errno = g_renameErr.load();
    return -1;
  }
  if (at <= 0) g_renames.fetch_add(1);
  return real(from, to);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (ShouldFail(fd, n)) return -1;
  return real(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (ShouldFail(fd, n)) return -1;
  return real(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (ShouldFail(fd, n)) return -1;
  return real(fd, buf, n, off);
}

// The buffers are charged as one sum, so the call is never split.
ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  std::size_t n = 0;
  for (int i = 0; i < count; ++i) n += iov[i].iov_len;
  if (ShouldFail(fd, n)) return -1;
  return real(fd, iov, count);
}

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  if (ShouldFail(fd, 0)) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = Next<int (*)(int)>("fdatasync");
  if (ShouldFail(fd, 0)) return -1;
  return real(fd);
}

}  // extern "C"
