// Whole-file input and output for the core and the command line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ravelin {

// A failure of the system on a named file. The path is kept as given (UTF-8
// on this platform) beside the message, so the command line can print it as
// it is instead of through the code page, which cannot hold every name.
class EFileError : public std::runtime_error {
 public:
  // what(): Before + the path in Windows-1252 + After.
  EFileError(std::string before, std::string path, std::string after);
  std::string Before;  // Windows-1252
  std::string Path;    // as given
  std::string After;   // Windows-1252: ": " and the system's reason, or the rest of a sentence
  // The message for a place that names the file already ("O caminho é uma
  // pasta, não um arquivo.").
  std::string WithoutPath() const;
};

// Throws EFileError: what + path + ": " + strerror(err).
[[noreturn]] void ThrowFileError(std::string_view whatUtf8, const std::string& path, int err);

// Reads a whole file as bytes; throws EFileError naming the file.
// Only plain files are read: a folder, a FIFO or a device is refused at once
// (none of them can hold a layout, and a FIFO would block).
std::string ReadFileBytes(const std::string& path);

// Refuses a path that names a folder, a FIFO or a device (EFileError); a
// missing path passes.
void RefuseIfNotPlainFile(const std::string& path);

// Writes bytes to a temporary file beside path, checks every write and the
// flush, and only then renames it over path, so a failure never leaves a
// half-written or emptied file behind (the temporary file is removed). A
// path that names something other than a plain file is refused. Throws
// EFileError with the system's reason.
void WriteFileReplacing(const std::string& path, std::string_view bytes);

// The streaming form of WriteFileReplacing, for outputs too large to hold:
// bytes go to a temporary file beside the target as they come; Commit makes
// it the target, and a writer destroyed without Commit removes it.
class TFileReplacer {
 public:
  explicit TFileReplacer(std::string path);
  ~TFileReplacer();
  TFileReplacer(const TFileReplacer&) = delete;
  TFileReplacer& operator=(const TFileReplacer&) = delete;

  void Write(std::string_view bytes);
  // Puts every byte on disk (fsync); the target is not yet touched. Several
  // outputs of one command are all synced before any is replaced.
  void Sync();
  // Sync if not done, then the rename over the target.
  void Commit();
  void Discard();
  const std::string& Path() const { return path_; }
  // The temporary file, empty once committed or discarded.
  const std::string& TempPath() const { return tmp_; }

 private:
  std::string path_;
  std::string tmp_;
  int fd_ = -1;
  std::uint64_t written_ = 0;  // bytes in the temporary file
  std::uint64_t queued_ = 0;   // of which the system was asked to start writing
};

// Called first thing in main: a standard descriptor (0, 1, 2) the program
// was started without is taken by /dev/null opened the other way round, so
// its use still fails as on a closed descriptor (EBADF) and no file this
// program opens takes its number (standard output would write into it).
// Also reads the umask, before any thread starts.
void GuardStandardDescriptors();

// Writes every byte to an open descriptor (standard output), retrying short
// writes; throws EFileError naming `name` on failure. Nothing is buffered.
void WriteAllToFd(int fd, std::string_view bytes, const std::string& name);

}  // namespace ravelin
