/*
 * Feeds pasted field tables, as a spreadsheet, a CSV or a manual would give them, to
 * ParseFieldTable and checks either the rows it returns or the line and text of its error. The
 * first test builds its input from known rows with GridCopy and expects the same rows back; the
 * second runs the kCases table, one test per entry; the third checks the spellings of the type
 * column. Inputs are written in UTF-8 and turned into Windows-1252 before parsing, and Fields
 * turns the results back so that failures print legibly. An ErrorLine of 0 stands for success
 * throughout.
 */
#include "layout/fieldtable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "text/cp1252.h"

using namespace ravelin;

namespace {

// These five are built at run time from the model's own type names, and kCases copies them into
// its expected rows. They must stay above kCases: within one source file such objects are
// initialized in the order they are written, so a table placed earlier would copy strings not yet
// built.
const std::string A = TypeAlfabetico();
const std::string N = TypeNumerico();
const std::string D = TypeData();
const std::string L = TypeLogico();
const std::string F = TypeFixo();

// Joins the rows into one string, so a single comparison covers row count, order and all five
// values, and a failure prints both sides whole. A row {"B", N, "", 2, 0} ends in "|2.0|]", the
// empty remark still holding its place.
std::string Fields(const std::vector<TRegFld>& fields) {
  std::string out;
  for (const TRegFld& f : fields)
    out += "[" + Cp1252ToUtf8(f.Name) + "|" + Cp1252ToUtf8(f.FieldType) + "|" +
           std::to_string(f.Size) + "." + std::to_string(f.Decimals) + "|" +
           Cp1252ToUtf8(f.Observ) + "]";
  return out;
}

// The grid's copy of rows: its eight columns, Ini and Fim from the sizes.
std::string GridCopy(const std::vector<TRegFld>& fields, const char* eol) {
  std::string out;
  // Positions count from 1 and the end is inclusive, hence the - 1 below: sizes 1, 3 and 15 give 1
  // to 1, 2 to 4 and 5 to 19.
  int start = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TRegFld& f = fields[i];
    // The decimals cell is filled for numbers alone, so a text or date row has an empty cell
    // there, not a 0.
    const std::string dec = f.FieldType == TypeNumerico() ? std::to_string(f.Decimals) : "";
    out += std::to_string(i + 1) + "\t" + f.Name + "\t" + f.FieldType + "\t" +
           std::to_string(f.Size) + "\t" + dec + "\t" + std::to_string(start) + "\t" +
           std::to_string(start + f.Size - 1) + "\t" + f.Observ + eol;
    // The next row starts right after this one, so the copy has no gap that the parser would fill
    // with a row of blanks.
    start += f.Size;
  }
  return out;
}

TEST(FieldTable, GridCopyRoundTrips) {
  // The rows include names that are easy to lose: "#32" and a name of two blanks, both fixed, must
  // come back unchanged, although a name like "  A  " in a text row is trimmed. Strings with
  // accents are converted here because GridCopy copies bytes as they are.
  const std::vector<TRegFld> fields = {
      {"0", F, "Tipo de registro", 1, 0},
      {"BANCO", N, W1252("Código do banco"), 3, 0},
      {"VALOR", N, "", 15, 2},
      {"VENCIMENTO", D, "ddmmyyyy", 8, 0},
      {"ATIVO", L, "", 1, 0},
      {"#32", F, "", 10, 0},
      {"  ", F, "dois brancos", 2, 0},
      {"NOME", A, W1252("Razão social, com acentos: ÇÃÉ"), 30, 0},
  };
  // A lone CR must end a line just as LF and CRLF do.
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    for (bool titles : {false, true}) {
      std::string text = GridCopy(fields, eol);
      // Just the titles and the line end are added here; the rows in text are already Windows-1252
      // and converting them again would spoil their accents.
      if (titles) text = W1252("Id\tNome\tTipo\tTam\tDec\tIni\tFim\tObservações") + eol + text;
      const TFieldTableResult r = ParseFieldTable(text);
      EXPECT_EQ(r.ErrorLine, 0) << Cp1252ToUtf8(r.Error);
      EXPECT_EQ(Fields(r.Fields), Fields(fields)) << "titles " << titles;
    }
  }
}

// One input with its outcome: either Want with ErrorLine left at 0, or an empty Want with the line
// and a piece of the message.
struct TCase {
  const char* Name;
  const char* Text;  // UTF-8 here, pasted as Windows-1252
  // Size counts the decimals too: 9(13)V99 is 13 + 2 = 15 positions with 2 decimals, matching a
  // range of 39 to 53. A gap between ranges is a row of its own: after an end at 3, a start at 10
  // leaves 4 to 9, so a fixed "#32" of size 6 is expected.
  std::vector<TRegFld> Want;
  int ErrorLine = 0;
  const char* ErrorHas = "";  // UTF-8
};

// clang-format off
const TCase kCases[] = {
    {"empty input", "", {}},
    {"only blank lines", "\r\n  \r\n\t\t\r\n", {}},
    {"only titles", "Campo\tInício\tAté\tPicture\tDescrição\r\n", {}},
    {"cnab 240 segment, no titles",
     "Código do Banco\t1\t3\t9(3)\tBanco na compensação\r\n"
     "Lote de Serviço\t4\t7\t9(4)\t\r\n"
     "Tipo de Registro\t8\t8\t9\t'3'\r\n"
     "Nome do Sacado\t9\t38\tX(30)\t\r\n"
     "Valor do Título\t39\t53\t9(13)V99\tValor nominal\r\n"
     "Data de Vencimento\t54\t61\t9(8)\tDDMMAAAA\r\n",
     {{"Código do Banco", N, "Banco na compensação", 3, 0},
      {"Lote de Serviço", N, "", 4, 0},
      {"Tipo de Registro", N, "'3'", 1, 0},
      {"Nome do Sacado", A, "", 30, 0},
      {"Valor do Título", N, "Valor nominal", 15, 2},
      {"Data de Vencimento", N, "DDMMAAAA", 8, 0}}},
    {"semicolon csv",
     "BANCO;1;3;9(03);\nNOME;4;33;X(30);nome do cliente\nFLAG;34;34;X;\n",
     {{"BANCO", N, "", 3, 0}, {"NOME", A, "nome do cliente", 30, 0}, {"FLAG", A, "", 1, 0}}},
    {"titles with accents, columns in their own order",
     "Descrição;Picture;Até;De;Nome\r\n"
     "valor pago;9(10)V99;12;1;VALOR\r\n"
     ";X(5);17;13;CIDADE\r\n",
     {{"VALOR", N, "valor pago", 12, 2}, {"CIDADE", A, "", 5, 0}}},
    {"titles in any case, no accents, with sizes and types",
     "NOME;TIPO;TAMANHO;DECIMAIS;OBSERVACOES\r\nVALOR;N;10;2;x\r\nDT;Data;8;;\r\nOK;l;1;;\r\n",
     {{"VALOR", N, "x", 10, 2}, {"DT", D, "", 8, 0}, {"OK", L, "", 1, 0}}},
    {"a gap becomes blanks",
     "A\t1\t3\tX(3)\nB\t10\t11\t99\nC\t12\t12\tX\n",
     {{"A", A, "", 3, 0}, {"#32", F, "", 6, 0}, {"B", N, "", 2, 0}, {"C", A, "", 1, 0}}},
    {"a table starting past column 1 has no blanks before it",
     "A\t18\t20\tX(3)\nB\t21\t22\t99\n",
     {{"A", A, "", 3, 0}, {"B", N, "", 2, 0}}},
    {"a manual's first line ending at 9 with picture 9 is no grid row",
     "FLAG\t9\t9\t9\nB\t10\t11\tX(2)\n", {{"FLAG", N, "", 1, 0}, {"B", A, "", 2, 0}}},
    {"sizes from start and end alone",
     "A\t1\t3\nB\t4\t10\n", {{"A", A, "", 3, 0}, {"B", A, "", 7, 0}}},
    {"one position column holding ranges",
     "Campo;Posição;Picture\nA;001-003;X(3)\nB;004 a 008;9(5)\nC;9;X\n",
     {{"A", A, "", 3, 0}, {"B", N, "", 5, 0}, {"C", A, "", 1, 0}}},
    {"Nome wins over Campo, which numbers the fields",
     "Campo\tNome\tDe\tAté\tPicture\n01.3P\tBANCO\t1\t3\t9(3)\n",
     {{"BANCO", N, "", 3, 0}}},
    {"repeated titles of a second page are skipped",
     "Nome;De;Até\nA;1;2\nNome;De;Até\nB;3;3\n", {{"A", A, "", 2, 0}, {"B", A, "", 1, 0}}},
    {"a text manual's columns parted by blanks",
     "Código do banco   001   003   9(3)   na compensação\n"
     "Uso exclusivo     004   013   X(10)\n",
     {{"Código do banco", N, "na compensação", 3, 0}, {"Uso exclusivo", A, "", 10, 0}}},
    {"spreadsheet quotes, a line break inside a remark",
     "A\t1\t2\tX(2)\t\"diz \"\"oi\"\"\r\nem duas linhas\"\nB\t3\t3\t9\t\"x\tcom tab\"\n",
     {{"A", A, "diz \"oi\" em duas linhas", 2, 0}, {"B", N, "x\tcom tab", 1, 0}}},
    {"pictures: decimals, repeated nines, date mask, PIC",
     "A;1;9;9(7)V99\nB;10;17;DDMMAAAA\nC;18;20;PIC X(03).\nD;21;24;9999\n",
     {{"A", N, "", 9, 2}, {"B", D, "", 8, 0}, {"C", A, "", 3, 0}, {"D", N, "", 4, 0}}},
    {"a type column holding pictures",
     "Nome;Tipo;Tam\nA;9(5);5\nB;X(2);2\n", {{"A", N, "", 5, 0}, {"B", A, "", 2, 0}}},
    {"a type column says date where the picture says number",
     "Nome;De;Até;Picture;Tipo\nVENC;1;8;9(8);Data\n", {{"VENC", D, "", 8, 0}}},
    {"names and remarks trimmed, trailing blanks and CR gone",
     "  A  \t1\t2\tX(2)\t  livre  \t  \r\n", {{"A", A, "livre", 2, 0}}},
    {"decimals only for numbers",
     "1\tA\tAlfabético\t5\t2\t1\t5\t\n", {{"A", A, "", 5, 0}}},
    {"grid row without a type is fixed, as the grid fills it",
     "1\tX\tFixo\t2\t\t1\t2\t\n2\tY\t\t3\t\t3\t5\t\n", {{"X", F, "", 2, 0}, {"Y", F, "", 3, 0}}},

    {"an overlap names its line", "A\t1\t3\tX(3)\nB\t3\t4\t99\n", {}, 2,
     "Coluna 2 (Início): O campo começa na posição 3, dentro do campo anterior, que vai até a "
     "posição 3."},
    {"a signed picture names its line: the layout keeps no sign",
     "A;1;3;X(3)\nVALOR;4;18;S9(13)V99\n", {}, 2,
     "Coluna 4 (Picture): A picture \"S9(13)V99\" tem sinal (S)"},
    {"a signed picture after PIC, in a type column", "Nome;Tipo;Tam\nA;PIC S9(5);5\n", {}, 2,
     "Coluna 2 (Tipo): A picture \"PIC S9(5)\" tem sinal"},
    {"a bad picture", "A;1;3;X(3)\n\nB;4;5;9(2x)\n", {}, 3, "Coluna 4 (Picture): \"9(2x)\""},
    {"V in a text picture", "A;1;3;X(2)V9\n", {}, 1, "Picture"},
    {"a picture against the range", "A\t1\t3\tX(3)\nB\t4\t16\t9(13)V99\n", {}, 2,
     "Coluna 3 (Fim): De 4 até 16 são 13 posições, mas a picture \"9(13)V99\" dá 15."},
    {"a size against the picture", "Nome;Tam;Picture\nA;4;X(3)\n", {}, 2,
     "Coluna 3 (Picture): A picture \"X(3)\" dá 3 posições, mas o tamanho é 4."},
    {"a size against the range", "Nome;De;Até;Tamanho\nA;1;3;4\n", {}, 2, "Coluna 3 (Até)"},
    {"end before start", "A;5;3\n", {}, 1, "Coluna 3 (Fim): O fim (3) vem antes do início (5)."},
    {"no size at all", "A;;;\n", {}, 1, "tamanho"},
    {"grid row without size", "1\tA\tN\t5\t\t1\t5\t\n2\tB\tN\t\t\t6\t6\t\n", {}, 2,
     "Coluna 4 (Tam): Falta o tamanho"},
    {"grid size not a number", "1\tA\tN\t5x\t\t1\t5\t\n", {}, 1, "Coluna 4 (Tam)"},
    {"an unknown type", "Nome;Tipo;Tam\nA;Moeda;5\n", {}, 2, "Coluna 2 (Tipo): \"Moeda\""},
    {"a start that is no number", "A;um;3;X(3)\n", {}, 1, "Coluna 2 (Início)"},
    {"a position past any line", "Campo;Posição\nA;01-888888888\n", {}, 2, "Coluna 2 (Posição)"},
    {"too many decimals", "Nome;Tipo;Tam;Dec\nA;N;2;3\n", {}, 2, "Coluna 4 (Dec)"},
    {"a name missing", "\t1\t3\tX(3)\n", {}, 1, "Coluna 1 (Nome): Falta o nome"},
    {"titles without a name column", "De;Até;Picture\n1;3;X(3)\n", {}, 1, "nome"},
    {"the line counted across a quoted line break",
     "A\t1\t2\tX(2)\t\"a\nb\"\nB\t3\t4\tZ(2)\n", {}, 3, "Picture"},
};
// clang-format on

class Cases : public ::testing::TestWithParam<TCase> {};

TEST_P(Cases, Read) {
  const TCase& c = GetParam();
  const TFieldTableResult r = ParseFieldTable(W1252(c.Text));
  EXPECT_EQ(r.ErrorLine, c.ErrorLine) << Cp1252ToUtf8(r.Error);
  if (c.ErrorLine == 0) {
    EXPECT_EQ(r.Error, "");
    // The parameter is const and shared, so the expected rows are converted in a copy.
    std::vector<TRegFld> want = c.Want;
    for (TRegFld& f : want) {
      // A fixed row's name is left as written in kCases; those there, such as "#32" and "X", are
      // plain ASCII, which reads the same in both charsets.
      if (f.FieldType != F) f.Name = W1252(f.Name);
      f.Observ = W1252(f.Observ);
    }
    EXPECT_EQ(Fields(r.Fields), Fields(want));
  } else {
    EXPECT_TRUE(r.Fields.empty());
    // A piece of the message is enough, and both sides are compared as Windows-1252 bytes.
    EXPECT_NE(r.Error.find(W1252(c.ErrorHas)), std::string::npos) << Cp1252ToUtf8(r.Error);
  }
}

INSTANTIATE_TEST_SUITE_P(FieldTable, Cases, ::testing::ValuesIn(kCases), [](const auto& p) {
  std::string name;
  // GoogleTest takes letters, digits and underscores in a test name and refuses duplicates, so
  // "empty input" becomes empty_input, and two cases must differ in more than punctuation. The
  // cast keeps a byte above 0x7F from reaching isalnum as a negative value.
  for (char ch : std::string(p.param.Name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// Single letters in lower case and whole words in any case, accents included, must all come back
// as the model's own spelling, not as pasted.
TEST(FieldTable, TypeNamesAreTheModels) {
  const TFieldTableResult r =
      ParseFieldTable(W1252("Nome;Tipo;Tam\na;a;1\nb;n;1\nc;d;1\nd;l;1\ne;f;1\n"
                            "f;Alfabético;1\ng;NUMÉRICO;1\nh;Lógico;1\n"));
  ASSERT_EQ(r.ErrorLine, 0) << Cp1252ToUtf8(r.Error);
  const std::vector<std::string> want = {A, N, D, L, F, A, N, L};
  // Stops the test on a wrong count, since the loop below indexes r.Fields by the expected size.
  ASSERT_EQ(r.Fields.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r.Fields[i].FieldType, want[i]) << i;
}

}  // namespace
