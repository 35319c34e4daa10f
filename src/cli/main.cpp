// ravelin-cli: the layout and data file tools without a window.
#include <string>
#include <vector>

#include "commands.h"
#include "text/fileio.h"

int main(int argc, char** argv) {
  ravelin::GuardStandardDescriptors();
  // Arguments stay bytes: file names need not be UTF-8.
  return ravelin::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
