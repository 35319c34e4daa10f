// A whole layout file through the editor's loader, the report and the writer. What the
// writer accepts must load back without error, with every item the editor
// does not know still there, and such an item never makes it refuse; after that one round the bytes
// are stable (a type of the file's own, such as "Nx", is written as its first letter and so may
// become a known type once).
#include <cstddef>
#include <cstdint>
#include <string>

#include "layout/procfile.h"
#include "layout/writer.h"
#include "report/report.h"

namespace {
std::size_t KeptItems(const ravelin::TLayout& l) {
  std::size_t n = l.Format.Extra.size();
  for (const auto& entry : l.Records) {
    n += entry.Regs->Extra.size();
    for (const auto& f : entry.Regs->Fields) n += f.Extra.size();
  }
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ravelin;
  TProcFile file = TProcFile::FromBytes(std::string(reinterpret_cast<const char*>(data), size));
  TLoadResult loaded = LoadLayoutForEditor(file);
  // The report sums sizes into columns; any loaded sizes must do.
  (void)ReportExportText(loaded.Layout.Records);
  std::string written;
  try {
    written = LayoutToBytes(loaded.Layout);
  } catch (const EWriteCheck&) {
    // An item kept from the file is never the reason: it was read from there.
    for (auto& entry : loaded.Layout.Records) {
      entry.Regs->Extra.clear();
      for (auto& f : entry.Regs->Fields) f.Extra.clear();
    }
    loaded.Layout.Format.Extra.clear();
    try {
      (void)LayoutToBytes(loaded.Layout);
    } catch (const EWriteCheck&) {
      return 0;
    }
    __builtin_trap();
  }
  TProcFile again = TProcFile::FromBytes(written);
  TLoadResult reloaded = LoadLayoutForEditor(again);
  if (!reloaded.Ok() || KeptItems(reloaded.Layout) != KeptItems(loaded.Layout)) __builtin_trap();
  const std::string second = LayoutToBytes(reloaded.Layout);
  TProcFile third = TProcFile::FromBytes(second);
  TLoadResult stable = LoadLayoutForEditor(third);
  if (!stable.Ok() || LayoutToBytes(stable.Layout) != second) __builtin_trap();
  return 0;
}
