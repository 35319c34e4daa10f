#pragma once

#include <string>
#include <vector>

namespace ravelin::cli {

// ravelin-cli decode LAYOUT.rvl DATA [--format jsonl|csv] [--out FOLDER] [--iso]
int CmdDecode(const std::vector<std::string>& args);

}  // namespace ravelin::cli
