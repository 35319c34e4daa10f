#pragma once

#include <string>
#include <vector>

namespace ravelin::cli {

// ravelin-cli lint LAYOUT.rvl [--format text|json]
int CmdLint(const std::vector<std::string>& args);

}  // namespace ravelin::cli
