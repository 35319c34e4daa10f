// The viewer's and the printer's window: data files from dataAnswer, the
// printer a PDF file, saved reports "report.txt".
#pragma once

#include "windowdriver.h"

namespace ravelin::test {

class WindowFixture : public WindowDriver {
 protected:
  WindowFixture() { saveDefault = Path("report.txt"); }
};

}  // namespace ravelin::test
