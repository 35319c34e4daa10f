#include "text/problem.h"

#include "text/cp1252.h"

namespace ravelin {

std::string Problem::Format() const {
  std::string out = W1252(File);
  auto part = [&out](const std::string& text) { out += (out.empty() ? "" : ", ") + text; };
  if (Line > 0) part("linha " + std::to_string(Line));
  if (Column > 0) part("coluna " + std::to_string(Column));
  if (!Field.empty()) part("campo " + Field);
  if (!out.empty()) out += ": ";
  return out + Message;
}

}  // namespace ravelin
