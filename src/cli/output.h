// Buffered output of UTF-8 text for the command line's writers: the row
// formats' output file and text escapes, under the names the commands use.
#pragma once

#include <string_view>

#include "export/outfile.h"
#include "text/fileio.h"

namespace ravelin::cli {

using OutFile = ::ravelin::TOutFile;
using ::ravelin::AppendCsv;
using ::ravelin::AppendJson;
namespace detail = ::ravelin::rowtext;

// Writes a whole text to standard output, checked, as the last thing a
// command does.
inline void WriteStdout(std::string_view text) {
  WriteAllToFd(1, text, OutFile::kStdoutName);
  OutFile::SyncStdout();
}

}  // namespace ravelin::cli
