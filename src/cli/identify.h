#pragma once

#include <string>
#include <vector>

namespace ravelin::cli {

// ravelin-cli identify DATA LAYOUT.rvl|FOLDER...
int CmdIdentify(const std::vector<std::string>& args);

}  // namespace ravelin::cli
