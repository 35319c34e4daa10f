// One layout line through the scanner and the command list parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmdparse/cmdlistparser.h"
#include "cmdparse/scanner.h"

// Feeds arbitrary bytes to the scanner and the parser, trapping when a token reaches past the line
// or a group has no items. ESyntaxError is an accepted outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  ravelin::TScanner scanner;
  ravelin::ConfigureLayoutScanner(scanner);
  scanner.Scan(line);
  for (int i = 0; i < scanner.TokenCount(); ++i) {
    const ravelin::TToken* t = scanner.Token(i);
    if (t->Start + t->Len > line.size()) __builtin_trap();
    (void)scanner.TokenText(i);
  }
  ravelin::TcmdListParser parser;
  try {
    parser.Parse(line);
  } catch (const ravelin::ESyntaxError&) {
  }
  // Runs after a syntax error too, so groups left by a failed parse must also hold items.
  for (int g = 0; g < parser.Count(); ++g) {
    const auto& group = parser.Groups(g);
    if (group.Items.empty()) __builtin_trap();
    (void)group.ValueDef("", "");
    (void)group.IndexOf("SIZE");
  }
  return 0;
}
