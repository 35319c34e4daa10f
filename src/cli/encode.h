#pragma once

#include <string>
#include <vector>

namespace ravelin::cli {

// ravelin-cli encode LAYOUT.rvl ROWS --out DATA [--iso]
int CmdEncode(const std::vector<std::string>& args);

}  // namespace ravelin::cli
