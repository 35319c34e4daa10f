// How the command line speaks: every message is built from the core's
// Windows-1252 texts and the user's paths as given, and leaves as UTF-8 with
// no control byte that a terminal would act on.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "text/problem.h"

namespace ravelin::cli {

// What every command's exit status means; scripts tell a refused input from a
// mistyped command by it.
enum Exit : int {
  kOk = 0,       // done
  kInvalid = 1,  // the input or an output failed: a message says which and where
  kUsage = 2,    // the command line itself is wrong: a message and the usage
};

// The text of an exception in UTF-8: file errors keep their path as given,
// a lack of memory is said in words.
std::string MessageOf(const std::exception& e);

// Control bytes shown as \xNN (line ends of the decoder's messages become one
// newline), so nothing quoted from a data file can drive the terminal.
std::string Printable(std::string_view utf8);

// "path, linha N, coluna C, campo F: message" in UTF-8, the path as given.
std::string FormatProblem(const Problem& p);

// Writes one message line to standard error.
void PrintError(std::string_view utf8);

}  // namespace ravelin::cli
