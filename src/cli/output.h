// Buffered output of UTF-8 text for the command line's writers.
#pragma once

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/cp1252.h"

namespace ravelin::cli {

class OutFile {
 public:
  OutFile() = default;
  // Takes an open stream; closes it at the end unless it is stdout.
  OutFile(std::FILE* f, std::string name) : f_(f), name_(std::move(name)) {
    buf_.reserve(kFlushAt + 4096);
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    try {
      Close();
    } catch (...) {
    }
  }

  std::string& Buffer() { return buf_; }
  void MaybeFlush() {
    if (buf_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (!f_ || buf_.empty()) return;
    if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
      throw std::runtime_error("Erro ao gravar " + name_);
    buf_.clear();
  }
  void Close() {
    if (!f_) return;
    Flush();
    std::FILE* f = f_;
    f_ = nullptr;
    bool bad = std::fflush(f) != 0;
    if (f != stdout) bad = std::fclose(f) != 0 || bad;
    if (bad) throw std::runtime_error("Erro ao gravar " + name_);
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::FILE* f_ = nullptr;
  std::string name_;
  std::string buf_;
};

namespace detail {
// Byte classes: 0 plain ASCII, 1 a CSV special (, " CR LF), 2 a byte above
// 0x7F (needs UTF-8), 4 a JSON special (" \ control characters).
constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    unsigned char c = 0;
    if (b >= 0x80) c |= 2;
    if (b == ',' || b == '"' || b == '\r' || b == '\n') c |= 1;
    if (b == '"' || b == '\\' || b < 0x20 || b == 0x7F) c |= 4;
    t[static_cast<std::size_t>(b)] = c;
  }
  return t;
}
inline constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

inline unsigned Classes(std::string_view s) {
  unsigned all = 0;
  for (char ch : s) all |= kClasses[static_cast<unsigned char>(ch)];
  return all;
}
}  // namespace detail

// Windows-1252 bytes as a JSON string body (no quotes), in UTF-8.
inline void AppendJson(std::string& out, std::string_view cp1252) {
  const unsigned cls = detail::Classes(cp1252);
  if ((cls & 6) == 0) {
    out.append(cp1252);
    return;
  }
  if ((cls & 4) == 0) {
    AppendCp1252AsUtf8(out, cp1252);
    return;
  }
  for (char ch : cp1252) {
    auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (b < 0x20 || b == 0x7F) {
      static const char* hex = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    } else if (b < 0x80) {
      out.push_back(ch);
    } else {
      AppendCp1252AsUtf8(out, std::string_view(&ch, 1));
    }
  }
}

// One CSV field (RFC 4180): quoted when it holds a comma, quote, CR or LF.
inline void AppendCsv(std::string& out, std::string_view cp1252) {
  const unsigned cls = detail::Classes(cp1252);
  if ((cls & 3) == 0) {
    out.append(cp1252);
    return;
  }
  if ((cls & 1) == 0) {
    AppendCp1252AsUtf8(out, cp1252);
    return;
  }
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < cp1252.size(); ++i) {
    if (cp1252[i] == '"') {
      AppendCp1252AsUtf8(out, cp1252.substr(start, i + 1 - start));
      out.push_back('"');
      start = i + 1;
    }
  }
  AppendCp1252AsUtf8(out, cp1252.substr(start));
  out.push_back('"');
}

}  // namespace ravelin::cli
