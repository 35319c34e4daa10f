// Whole-file input and output for the core and the command line.
#pragma once

#include <string>

namespace ravelin {

// Reads a whole file as bytes; throws std::runtime_error naming the file.
std::string ReadFileBytes(const std::string& path);

// Writes bytes to a temporary file beside path, checks every write and the
// flush, and only then renames it over path, so a failure never leaves a
// half-written or emptied file behind. Throws std::runtime_error.
void WriteFileReplacing(const std::string& path, const std::string& bytes);

}  // namespace ravelin
