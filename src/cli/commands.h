// What each command of ravelin-cli takes: its forms, its options, how many
// files, its help and its usage errors, all from one table. Every command
// parses its own arguments here, with QCommandLineParser.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin::cli {

// A command's arguments once parsed: the bytes exactly as they were given,
// names that are not UTF-8 included.
struct ParsedArgs {
  std::vector<std::string> Files;
  std::map<std::string, std::string, std::less<>> Options;  // a flag given: ""

  bool Has(std::string_view option) const { return Options.find(option) != Options.end(); }
  std::string Value(std::string_view option, const std::string& fallback = {}) const {
    auto it = Options.find(option);
    return it == Options.end() ? fallback : it->second;
  }
};

// Parses the arguments that follow the command's name. nullopt: go on with
// `out`. Otherwise the command is over with that exit code: its help was
// written (kOk) or a usage error was said (kUsage).
std::optional<int> ParseArgs(std::string_view command, const std::vector<std::string>& args,
                             ParsedArgs& out);

// "ravelin-cli: why" and the command's usage on standard error; kUsage.
int Usage(std::string_view command, const std::string& why);

// Runs ravelin-cli with the arguments after the program's name.
int RunCli(const std::vector<std::string>& args);

}  // namespace ravelin::cli
