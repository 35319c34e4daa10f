// What the editor's command line asks before any window exists: help, the
// version, the file to open, and whether there is a display to open on.
#pragma once

#include <string>
#include <vector>

namespace ravelin {

struct TStartArgs {
  enum TAction { Run, Help, Version };
  TAction Action = Run;
  // The arguments before "--", program name first: Qt takes its own
  // options (-platform, -style, ...) from these.
  std::vector<char*> QtArgs;
  // The arguments after "--": file names, whatever they start with.
  std::vector<std::string> Files;
};

TStartArgs SplitStartArgs(int argc, char** argv);

// "ravelin --help": on standard output.
std::string StartUsage();
// "ravelin 0.1.0".
std::string StartVersion();
// The reason an argument Qt left is refused, or empty: an option of no one.
std::string UnknownOption(const std::string& arg);

// Empty when the platform Qt will start on needs no display or its display
// answers (or it cannot be told); otherwise the message to give instead of
// Qt's abort.
std::string NoDisplayMessage(const std::vector<char*>& qtArgs);

}  // namespace ravelin
