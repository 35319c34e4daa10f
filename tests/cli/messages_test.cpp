// The command line's words for a problem: the path as given, then the
// parts, line numbers past 2^31 included.
#include "messages.h"

#include <gtest/gtest.h>

namespace ravelin::cli {
namespace {

TEST(FormatProblem, LinesPastTwoToThe31AndFailuresInAField) {
  EXPECT_EQ(FormatProblem(Problem{"dados.ret", 2147483701, 0, {}, "Detail X not found"}),
            "dados.ret, linha 2147483701: Detail X not found");
  Problem field{"dados.ret", 4294967297, 18, "VALOR", "Valor do tipo data inconsistente"};
  field.InField = true;
  EXPECT_EQ(FormatProblem(field),
            "dados.ret: Erro na linha 4294967297, coluna 18:\r\ncampo VALOR: Valor do tipo data "
            "inconsistente");
  // the path stays as given, UTF-8 and all
  EXPECT_EQ(FormatProblem(Problem{"ação.ret", 3000000000, 0, {}, "x"}),
            "ação.ret, linha 3000000000: x");
}

}  // namespace
}  // namespace ravelin::cli
