// The commands that read a layout as the editor opens it.
#pragma once

#include <string>
#include <vector>

#include "layout/procfile.h"

namespace ravelin::cli {

// Reads a layout as the editor opens it; says the first error, with file and
// line, and returns false.
bool LoadForEditor(const std::string& path, TLoadResult& out);

// ravelin-cli resave IN.rvl OUT.rvl
int CmdResave(const std::vector<std::string>& args);
// ravelin-cli report LAYOUT.rvl [--out FILE]
int CmdReport(const std::vector<std::string>& args);

}  // namespace ravelin::cli
