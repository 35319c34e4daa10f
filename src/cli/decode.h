#pragma once

#include <string>
#include <vector>

namespace ravelin::cli {

int CmdDecode(const std::vector<std::string>& args);
int CmdCheckData(const std::string& layout, const std::string& data);

}  // namespace ravelin::cli
