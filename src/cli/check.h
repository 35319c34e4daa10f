#pragma once

#include <string>
#include <vector>

namespace ravelin::cli {

// ravelin-cli check LAYOUT.rvl [DATA]
int CmdCheck(const std::vector<std::string>& args);

}  // namespace ravelin::cli
