// Runs `ravelin-cli decode` as a user does, through the shell, and gives
// everything the run leaves as one text: the exit code, standard output,
// standard error and every file of its output folder (the CSV files), so
// two runs compare byte for byte. One helper for the command line's tests
// of its decoding paths.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ravelin::clirun {

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// cli: the program; env: assignments or a command to run it under, each
// followed by a blank (or empty); args: what follows "decode", quoted as the
// shell needs. events: every value through its own event
// (RAVELIN_FIELD_EVENTS=1) rather than the whole-line path. A "--format csv"
// run writes its files into the run's own folder under dir.
inline std::string RunDecode(const std::string& cli, const std::filesystem::path& dir,
                             const std::string& env, const std::string& args, bool events) {
  namespace fs = std::filesystem;
  const fs::path out = dir / (events ? "ev" : "whole");
  fs::remove_all(out);
  fs::create_directories(out);
  // --out names the folder of the CSV files; JSON Lines go to standard output.
  const std::string outArg =
      args.find("--format csv") != std::string::npos ? " --out '" + out.string() + "'" : "";
  const std::string command = std::string(events ? "RAVELIN_FIELD_EVENTS=1 " : "") + env + "'" +
                              cli + "' decode " + args + outArg + " >'" +
                              (out / "stdout").string() + "' 2>'" + (out / "stderr").string() + "'";
  const int status = std::system(command.c_str());
  std::string all = "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(out)) files[e.path().filename()] = Slurp(e.path());
  for (const auto& [name, bytes] : files) all += "== " + name + "\n" + bytes + "\n";
  return all;
}

}  // namespace ravelin::clirun
