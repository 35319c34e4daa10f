// Seekable byte input for the decoder: a buffered reader over a file (seeks
// back within the buffer cost nothing) and a view over bytes in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

class TDataStream {
 public:
  virtual ~TDataStream() = default;
  virtual std::uint64_t Size() const = 0;
  virtual std::uint64_t Position() const = 0;
  virtual void Seek(std::uint64_t position) = 0;
  // Up to n bytes from the position, which advances by what was read. The view
  // stays valid until the next Read or Seek.
  virtual std::string_view Read(std::size_t n) = 0;
};

class TMemoryStream final : public TDataStream {
 public:
  explicit TMemoryStream(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::uint64_t Position() const override { return pos_; }
  void Seek(std::uint64_t position) override { pos_ = position; }
  std::string_view Read(std::size_t n) override;

 private:
  std::string_view bytes_;
  std::uint64_t pos_ = 0;
};

class TBufferedFileStream final : public TDataStream {
 public:
  // Throws std::runtime_error naming the file when it cannot be opened.
  explicit TBufferedFileStream(const std::string& path, std::size_t bufferSize = 1 << 20);
  ~TBufferedFileStream() override;
  TBufferedFileStream(const TBufferedFileStream&) = delete;
  TBufferedFileStream& operator=(const TBufferedFileStream&) = delete;

  std::uint64_t Size() const override { return size_; }
  std::uint64_t Position() const override { return pos_; }
  void Seek(std::uint64_t position) override { pos_ = position; }
  std::string_view Read(std::size_t n) override;

 private:
  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  std::vector<char> buffer_;
  std::uint64_t bufStart_ = 0;  // file offset of buffer_[0]
  std::size_t bufLen_ = 0;
};

}  // namespace ravelin
