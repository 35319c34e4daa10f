// Seekable byte input for the decoder: a buffered reader over a file (seeks
// back within the buffer cost nothing) and a view over bytes in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

class TDataStream {
 public:
  virtual ~TDataStream() = default;
  // 0 for a stream whose end is not known before it is reached.
  virtual std::uint64_t Size() const = 0;
  // The decoder asks for the position, seeks and reads several times per
  // line: within the bytes a stream has at hand (its window) none of that
  // costs a call.
  std::uint64_t Position() const { return pos_; }
  void Seek(std::uint64_t position) { pos_ = position; }
  // Up to n bytes from the position, which advances by what was read; fewer
  // than n only at the end of the data. The view stays valid until the next
  // Read or Seek. Kept in the caller: inside the window it is a few
  // instructions, and the decoder reads several times a line.
  [[gnu::always_inline]] std::string_view Read(std::size_t n) {
    // Before the window the offset wraps round and is too large.
    const std::uint64_t off = pos_ - windowAt_;
    if (off <= window_.size() && n <= window_.size() - off) {
      pos_ += n;
      return {window_.data() + off, n};
    }
    return ReadMore(n);
  }
  // Whether more than n bytes follow the position (n < 0: always).
  bool MoreThan(std::int64_t n) {
    if (n < 0) return true;
    const std::uint64_t off = pos_ - windowAt_;
    if (off < window_.size() && window_.size() - off > static_cast<std::uint64_t>(n)) return true;
    return MoreThanAhead(n);
  }
  // What Read(n) would give, without moving the position.
  [[gnu::always_inline]] std::string_view Peek(std::size_t n) {
    const std::uint64_t at = Position();
    const std::string_view out = Read(n);
    Seek(at);
    return out;
  }
  // Bytes before position will not be read again: a stream may drop them.
  virtual void Release(std::uint64_t /*position*/) {}
  // Called (on the reading thread) before a read that would wait for
  // bytes still to come, as from an idle pipe, so the caller can first
  // finish what it holds; empty: nothing is called.
  virtual void SetBeforeWait(const std::function<void()>& /*hook*/) {}
  // Whether ReadAgain can be used.
  virtual bool CanReadAgain() const { return false; }
  // n bytes from position that the stream has already given, read again
  // into out from where they are kept, on any thread and leaving the
  // position alone; or bytes not given yet, ahead of the position, as long
  // as they lie within Size() (a file changed meanwhile is told as a read
  // would tell it).
  virtual void ReadAgain(std::uint64_t /*position*/, std::size_t /*n*/, char* /*out*/) const {}
  // On the reading thread: the bytes the stream holds from position up to
  // `end` (a stream offset), kept unchanged for as long as the result is,
  // while the stream reads on into other room. Null when the stream does
  // not hold position (or keeps nothing this way).
  virtual std::shared_ptr<const char> Hold(std::uint64_t /*position*/,
                                           std::uint64_t& /*end*/) const {
    return nullptr;
  }
  // Before any read: the data ends at `end` (a stream offset, at most
  // Size()), and bytes after it are not given. False, and nothing changed,
  // for a stream that cannot (one whose end is not known ahead).
  virtual bool EndAt(std::uint64_t /*end*/) { return false; }
  // Before any read: the data ends at its last byte that is not a CR, an LF
  // or the end-of-file mark 0x1A. The last line's own terminator, blank
  // lines after it (editors and the systems of banks leave them) and the
  // mark are not given, nor counted by MoreThan: a field cannot reach into
  // them (it is cut there), no line starts after them, and none shifts
  // where the trailer region starts. A line of blanks is data. False for a
  // stream that cannot.
  virtual bool LeaveOutBlankEnd();

 protected:
  // A Read that does not fall within the window: the same contract.
  virtual std::string_view ReadMore(std::size_t n) = 0;
  // MoreThan(n), n >= 0, when the window does not tell.
  virtual bool MoreThanAhead(std::int64_t n) {
    const std::uint64_t size = Size();
    return pos_ < size && size - pos_ > static_cast<std::uint64_t>(n);
  }
  // The bytes at stream offset `at` on, as reads from there would give
  // them, until the window is set again (empty: every read is a call).
  void SetWindow(std::uint64_t at, std::string_view bytes) {
    windowAt_ = at;
    window_ = bytes;
  }

  std::uint64_t pos_ = 0;

 private:
  std::string_view window_;
  std::uint64_t windowAt_ = 0;
};

class TMemoryStream final : public TDataStream {
 public:
  explicit TMemoryStream(std::string_view bytes) : bytes_(bytes) { SetWindow(0, bytes); }
  std::uint64_t Size() const override { return bytes_.size(); }
  bool CanReadAgain() const override { return true; }
  void ReadAgain(std::uint64_t position, std::size_t n, char* out) const override;
  bool EndAt(std::uint64_t end) override {
    bytes_ =
        bytes_.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(end, bytes_.size())));
    SetWindow(0, bytes_);
    return true;
  }

 protected:
  std::string_view ReadMore(std::size_t n) override;

 private:
  std::string_view bytes_;
};

class TBufferedFileStream final : public TDataStream {
 public:
  // bufferSize: how much is read at once (at least a byte; a longer Read
  // makes every later read as long). Small sizes let tests meet every
  // refill. The default: batches of lines keep a few of these blocks
  // alive, so they are kept small enough for memory to stay low.
  static constexpr std::size_t kBlockSize = 256 << 10;
  // Throws EFileError naming the file when it cannot be opened or is not a
  // plain file (a FIFO is refused without waiting for a writer).
  explicit TBufferedFileStream(const std::string& path, std::size_t bufferSize = kBlockSize);
  // Takes an open plain file; name is used in messages.
  TBufferedFileStream(int fd, std::string name, std::size_t bufferSize = kBlockSize);
  ~TBufferedFileStream() override;
  TBufferedFileStream(const TBufferedFileStream&) = delete;
  TBufferedFileStream& operator=(const TBufferedFileStream&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool CanReadAgain() const override { return true; }
  void ReadAgain(std::uint64_t position, std::size_t n, char* out) const override;
  std::shared_ptr<const char> Hold(std::uint64_t position, std::uint64_t& end) const override;
  bool EndAt(std::uint64_t end) override;

 protected:
  std::string_view ReadMore(std::size_t n) override;

 private:
  // Room for reads; a block still held when the stream reads on is left to
  // its holders, and comes back here when they let it go.
  struct Blocks {
    std::mutex Mutex;
    std::vector<std::unique_ptr<char[]>> Free;  // room for kMostFree, made at once
    std::size_t Size = 0;                       // of every block, the same for all
  };
  // Blocks come back only while a few batches hold them: more than this many
  // free ones are let go rather than kept.
  static constexpr std::size_t kMostFree = 16;
  std::shared_ptr<char> TakeBlock();

  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
  std::uint64_t opened_ = 0;  // the file's size when opened
  std::shared_ptr<Blocks> blocks_;
  std::shared_ptr<char> buffer_;
  std::size_t bufSize_ = 0;     // of buffer_
  std::uint64_t bufStart_ = 0;  // file offset of buffer_[0]
  std::size_t bufLen_ = 0;
};

// A pipe or FIFO, read once from start to end. Seeks go back only as
// far as the last Release; the end is known when it is reached, so Size() is
// 0 and MoreThan reads ahead.
class TPipeStream final : public TDataStream {
 public:
  TPipeStream(int fd, std::string path);
  ~TPipeStream() override;
  TPipeStream(const TPipeStream&) = delete;
  TPipeStream& operator=(const TPipeStream&) = delete;

  std::uint64_t Size() const override { return 0; }
  void Release(std::uint64_t position) override { released_ = position; }
  void SetBeforeWait(const std::function<void()>& hook) override { beforeWait_ = hook; }
  // Its end is not known ahead: a blank run is read on until data follows
  // it, or the end shows it was the blank end.
  bool LeaveOutBlankEnd() override;

 protected:
  std::string_view ReadMore(std::size_t n) override;
  bool MoreThanAhead(std::int64_t n) override;

 private:
  // Holds the bytes up to `end` (exclusive), or to the end of the data.
  void Fill(std::uint64_t end);
  // Where the bytes known to be data end, after bytes came or the end did.
  void FindDataEnd();

  int fd_ = -1;
  std::string path_;
  std::uint64_t released_ = 0;
  std::vector<char> buffer_;
  std::uint64_t bufStart_ = 0;
  std::size_t bufLen_ = 0;
  bool eof_ = false;
  std::function<void()> beforeWait_;
  // With LeaveOutBlankEnd: the end of the last byte seen that is not blank;
  // and what is known to be data, which reads and MoreThan go by (the
  // buffer's end without it).
  bool leaveOutBlankEnd_ = false;
  std::uint64_t lastData_ = 0;
  std::uint64_t dataEnd_ = 0;
};

// Where the data ends without its blank end (see LeaveOutBlankEnd), for a
// stream that can read again; Size() otherwise.
std::uint64_t EndWithoutBlankLines(const TDataStream& data);

// Standard input as the data: a file from its current position, or a pipe
// read as a stream; anything else refused with EFileError naming `name`.
std::unique_ptr<TDataStream> OpenStandardInput(const std::string& name);

// Opens a data file: a plain file, or with allowStreams also a pipe or FIFO
// (standard input as /dev/stdin) read as a stream. Folders and devices
// are refused with EFileError.
std::unique_ptr<TDataStream> OpenDataFile(const std::string& path, bool allowStreams);

}  // namespace ravelin
