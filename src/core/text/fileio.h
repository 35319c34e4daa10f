// Whole-file input and output for the core and the command line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// Throws EFileError: what + path + ": " + the system's reason for err.
[[noreturn]] void ThrowFileError(std::string_view whatUtf8, const std::string& path, int err);

// The system's reason for err in Windows-1252. strerror speaks the locale's
// language in the locale's charset (UTF-8 under pt_BR.UTF-8): its bytes are
// converted here, the one place a reason enters the core's text. A reason the
// code page cannot hold is given as the untranslated one.
std::string SystemReason(int err);
// The same from a reason already in hand, in the charset named (as
// nl_langinfo(CODESET) names it), for tests of every charset.
std::string SystemReasonFrom(std::string_view reason, std::string_view charset,
                             std::string_view untranslated);

// Reads a whole file as bytes; throws EFileError naming the file.
// Only plain files are read: a folder, a FIFO or a device is refused at once
// (none of them can hold a layout, and a FIFO would block).
std::string ReadFileBytes(const std::string& path);

// Refuses a path that names a folder, a FIFO or a device (EFileError); a
// missing path passes.
void RefuseIfNotPlainFile(const std::string& path);

// The files a command reads (the same file by device and inode, through
// links): no output of this process replaces one of them, which would lose
// the input (`report L.rvl --out L.rvl`). A missing path is skipped.
void MarkInput(const std::string& path);
void MarkInputDescriptor(int fd);

// Writes bytes to a temporary file beside path, checks every write and the
// flush, and only then renames it over path, so a failure never leaves a
// half-written or emptied file behind (the temporary file is removed). A
// path that names something other than a plain file is refused. Throws
// EFileError with the system's reason.
void WriteFileReplacing(const std::string& path, std::string_view bytes);

struct TCleanup;
class TFileSet;

// Temporary files are named `.TARGET.ravelin-HOST-BOOT-PID-N.tmp` in the
// target's folder (HOST and BOOT: six hex digits of the host's name and of
// the boot), or `.ravelin-HOST-BOOT-PID-N.tmp` where the target's name is too
// long for that, so a target of 255 bytes has one too. SIGINT,
// SIGTERM and SIGHUP remove them (and undo a set of files half replaced);
// one left by SIGKILL or a power loss is removed by the next writer in that
// folder, once its writer is known to be gone (the same host, and another
// boot or no such process). Files of other hosts are never touched.
//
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
  // The path as given (a symbolic link is replaced through: see ThroughLinks).
  const std::string& Path() const { return shown_; }
  // The file replaced: the path through its symbolic links.
  const std::string& Target() const { return path_; }
  // The temporary file, empty once committed or discarded.
  const std::string& TempPath() const { return tmp_; }

 private:
  friend void CommitTogether(const std::vector<TFileReplacer*>& files);
  friend class TFileSet;
  std::string path_;   // the file replaced: the given path through its links
  std::string shown_;  // the path as given, in messages
  std::string tmp_;
  std::string backup_;           // CommitTogether's copy of the old target
  TCleanup* cleanup_ = nullptr;  // what a signal undoes
  int fd_ = -1;
  std::uint64_t written_ = 0;  // bytes in the temporary file
  std::uint64_t queued_ = 0;   // of which the system was asked to start writing
};

// Replaces every target at once, all in one folder: after a failure or an
// interruption the folder holds the whole old set or the whole new set. Each
// file is synced and its old version kept under a second name; a journal
// naming them is put on disk before the first rename and removed after the
// last. A rename that fails undoes those before it; a journal left by a power
// loss or SIGKILL is undone by the next writer in that folder (TidyFolder).
void CommitTogether(const std::vector<TFileReplacer*>& files);

// Undoes the half-done replacements and removes the temporary files that a
// writer now gone left in dir (see TFileReplacer). Done once per folder by
// the first writer of a process; errors are not this run's and are passed
// over.
void TidyFolder(const std::string& dir);

// Called first thing in main: a standard descriptor (0, 1, 2) the program
// was started without is taken by /dev/null opened the other way round, so
// its use still fails as on a closed descriptor (EBADF) and no file this
// program opens takes its number (standard output would write into it).
// Also reads the umask, before any thread starts.
void GuardStandardDescriptors();

// Writes every byte to an open descriptor (standard output), retrying short
// writes; throws EFileError naming `name` on failure. Nothing is buffered.
void WriteAllToFd(int fd, std::string_view bytes, const std::string& name);

// An output that a descriptor (standard output) must get whole or not at
// all: what a run writes is held in an unnamed temporary file (in TMPDIR, or
// /tmp), which no failure or signal can leave behind, and handed over by
// PassTo only once the run has succeeded. A pipe's reader so never takes the
// lines before a failure for the whole file. Throws EFileError with the
// system's reason (a full disk where it is held, too).
class THeldOutput {
 public:
  THeldOutput();
  ~THeldOutput();
  THeldOutput(const THeldOutput&) = delete;
  THeldOutput& operator=(const THeldOutput&) = delete;

  void Write(std::string_view bytes);
  // Every byte held, in order, to fd; `name` names fd in a failure.
  void PassTo(int fd, const std::string& name);

 private:
  std::string dir_;  // where it is held, for the messages
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace ravelin
