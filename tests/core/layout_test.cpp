/*
 * Checks that a layout survives the way between memory and its .rvl text in both directions.
 * Writer tests build a layout by hand and compare the produced bytes, or expect EWriteCheck for
 * texts that would not read back as themselves. Loader tests pass bytes through
 * LoadLayoutForEditor, from a temporary file or a TProcFile, and look at the records, the
 * formatting and the error with its line. Several tests close the circle by saving a loaded layout
 * again and comparing bytes, which also covers values that have no check of their own.
 * WorkedExample and kWorkedBytes are the same layout as objects and as file content, so a change
 * to one needs the same change in the other.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "formats/filelay.h"
#include "layout/procfile.h"
#include "layout/writer.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/linereader.h"
#include "text/problem.h"

using namespace ravelin;

namespace {

// The running test's name goes into the path, so two tests may use the same file name without
// touching each other's file; a second call with that name inside one test overwrites the first.
// Call it only from a running test, because current_test_info() is null outside one.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
  std::string path = ::testing::TempDir() +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
  // Binary mode keeps CR and LF as given, which the line-end tests depend on. The stream is a
  // temporary, so it is flushed and closed at the end of this statement, before the caller opens
  // the path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Builds a new layout on each call, so a test may change its copy freely. The record has three
// fields, and tests rely on that count: a field pushed onto it is reported as "campo 4".
TLayout WorkedExample() {
  TLayout l;
  l.Format.DecimalSeparator = ",";
  l.Format.TrueText = "S";
  l.Format.FalseText = "N";
  auto r = std::make_unique<TRegs>("1", "DETALHE", "1", 0, 30, 1);
  r->Fields.push_back(TRegFld::Create("1", TypeFixo(), "Tipo do registro", 1, 0));
  r->Fields.push_back(TRegFld::Create("NOME", TypeAlfabetico(), "", 20, 0));
  r->Fields.push_back(TRegFld::Create("VALOR", TypeNumerico(), "Valor com centavos", 9, 2));
  // Taken before the record is moved into the list; after the move r is null.
  std::string text = r->DisplayText();
  l.Records.push_back({text, std::move(r)});
  return l;
}

// Read during static initialization, before a test runs, so an exception here would end the
// program instead of failing one test.
const std::string kWorkedBytes = ReadFileBytes(RAVELIN_TEST_DATA "/worked.rvl");

TEST(Writer, WorkedExampleByteForByte) {
  EXPECT_EQ(LayoutToBytes(WorkedExample()), kWorkedBytes);
}

// A layout without records still writes its formatting line, closed by CRLF. The expected values
// are also the defaults that a failed load falls back to.
TEST(Writer, NewLayoutIsOneLine) {
  EXPECT_EQ(LayoutToBytes(TLayout{}),
            "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\","
            "LINETERMINATOR=\"CRLF\"\r\n");
}

// FORMAT is the first letter of the type, except that the logical type gives B, which leaves L for
// a type literally named "L". Only the numeric type writes decimals, even when they are zero: 10
// and 0 give SIZE=10.0, while 9 and 2 on an alphabetic field give SIZE=9. Fixed text becomes a
// TEXT group without FORMAT, and a name such as #48 is written without quotes. Negative numbers go
// out unchanged, so -3 and -1 give SIZE=-3.-1.
TEST(Writer, FieldGroups) {
  struct {
    TRegFld field;
    std::string text;
  } cases[] = {
      {{"V", TypeNumerico(), "", 10, 0}, "FIELD=V;SIZE=10.0;FORMAT=N;OBSERV=\"\""},
      {{"V", TypeAlfabetico(), "o", 9, 2}, "FIELD=V;SIZE=9;FORMAT=A;OBSERV=\"o\""},
      {{"ATIVO", TypeLogico(), "", 1, 0}, "FIELD=ATIVO;SIZE=1;FORMAT=B;OBSERV=\"\""},
      {{"DT", TypeData(), "", 8, 0}, "FIELD=DT;SIZE=8;FORMAT=D;OBSERV=\"\""},
      {{"X", "L", "", 2, 0}, "FIELD=X;SIZE=2;FORMAT=L;OBSERV=\"\""},
      {{"X", "Qualquer", "", 2, 0}, "FIELD=X;SIZE=2;FORMAT=Q;OBSERV=\"\""},
      {{"", TypeFixo(), "", 4, 0}, "TEXT=\"\";SIZE=4;OBSERV=\"\""},
      {{"#48", TypeFixo(), "zeros", 3, 0}, "TEXT=#48;SIZE=3;OBSERV=\"zeros\""},
      {{"-5", TypeNumerico(), "", -3, -1}, "FIELD=-5;SIZE=-3.-1;FORMAT=N;OBSERV=\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldToText(c.field), c.text);
}

// The comma after LINESIZE is written even when no field follows it. The constructor takes group,
// position, size and class in that order, while the line has position, class, group and size.
TEST(Writer, RecordWithoutFieldsEndsInComma) {
  TRegs r("0", "HEADER", "", 0, 240, 0);
  EXPECT_EQ(RecordLine(r),
            "LINEID=\"0\",LINENAME=\"HEADER\",POSITION=0,CLASS=0,GROUP=\"\",LINESIZE=240,");
}

// Texts the loaders could not read back are refused before anything is written.
TEST(Writer, RefusesWhatCannotBeReadBack) {
  // The fragment is a piece of the expected message that tells one refusal from another, so a case
  // cannot pass merely because some other check fired. The NUL case passes an explicit length of
  // 3, since a string built from the bare literal would stop after "a".
  struct {
    const char* name;
    TRegFld field;
    const char* fragment;
  } cases[] = {
      {"blank in name", {"NO ME", TypeAlfabetico(), "", 1, 0}, "NO ME"},
      {"empty name", {"", TypeAlfabetico(), "", 1, 0}, "vazio"},
      {"accented name", {"A\xC7\xC3O", TypeAlfabetico(), "", 1, 0}, "palavra"},
      {"empty type", {"N", "", "", 1, 0}, "tipo"},
      {"quote in remark", {"N", TypeAlfabetico(), "a\"b", 1, 0}, "aspas"},
      {"CR in remark", {"N", TypeAlfabetico(), "a\rb", 1, 0}, "CR"},
      {"ctrl-Z in fixed text", {"a\x1a", TypeFixo(), "", 1, 0}, "26"},
      {"NUL in remark", {"N", TypeAlfabetico(), std::string("a\0b", 3), 1, 0}, "byte 0"},
      {"hash text not one identifier", {"#3 2", TypeFixo(), "", 1, 0}, "#32"},
      {"second hash", {"#3#2", TypeFixo(), "", 1, 0}, "#32"},
  };
  for (const auto& c : cases) {
    // A fresh example for each case leaves the pushed field as the only possible cause of the
    // refusal.
    TLayout l = WorkedExample();
    l.Records[0].Regs->Fields.push_back(c.field);
    try {
      LayoutToBytes(l);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EWriteCheck& e) {
      std::string msg = e.what();
      // Fields are counted from 1 in the message: three from the example, then the added one.
      EXPECT_NE(msg.find("Registro \"1 DETALHE\", campo 4"), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.fragment), std::string::npos) << c.name << ": " << msg;
    }
  }
  // The formatting texts and the record's own texts are checked as well as the fields.
  TLayout l = WorkedExample();
  l.Format.DateFormat = "dd\"mm";
  EXPECT_THROW(LayoutToBytes(l), EWriteCheck);
  l = WorkedExample();
  // BOOLFORMAT is split at its first bar, so "a|b" with "N" would be written as a|b|N and come
  // back as "a" and "b|N".
  l.Format.TrueText = "a|b";
  EXPECT_THROW(LayoutToBytes(l), EWriteCheck);
  l = WorkedExample();
  l.Records[0].Regs->LineName = "X\"Y";
  EXPECT_THROW(LayoutToBytes(l), EWriteCheck);
}

// An LF inside a quoted remark is accepted although a CR is refused, because only CRLF ends a line
// for the loader. A name made of digits and a fixed text with a byte above 127 must also come back
// unchanged.
TEST(Writer, AcceptsNumbersAndLfAsTheyReadBack) {
  TLayout l = WorkedExample();
  l.Records[0].Regs->Fields.push_back({"123", TypeAlfabetico(), "linha\ncom LF", 1, 0});
  l.Records[0].Regs->Fields.push_back({"#32", TypeFixo(), "", 1, 0});
  l.Records[0].Regs->Fields.push_back({"texto com \xE1", TypeFixo(), "", 1, 0});
  std::string path = WriteTemp("numbers.rvl", LayoutToBytes(l));
  TLoadResult back = LoadLayoutForEditor(path);
  ASSERT_TRUE(back.Ok()) << back.Error;
  EXPECT_EQ(LayoutToBytes(back.Layout), LayoutToBytes(l));
}

TEST(Loader, WorkedExampleLoadsAndSavesToSameBytes) {
  TLoadResult r = LoadLayoutForEditor(RAVELIN_TEST_DATA "/worked.rvl");
  ASSERT_TRUE(r.Ok()) << r.Error;
  ASSERT_EQ(r.Layout.Records.size(), 1u);
  EXPECT_EQ(r.Layout.Records[0].Text, "1 DETALHE");
  const TRegs& regs = *r.Layout.Records[0].Regs;
  EXPECT_EQ(regs.LineClass, 1);
  EXPECT_EQ(regs.LineSize, 30);
  ASSERT_EQ(regs.Fields.size(), 3u);
  EXPECT_EQ(regs.Fields[0].FieldType, TypeFixo());
  EXPECT_EQ(regs.Fields[1].Observ, "");
  EXPECT_EQ(regs.Fields[2].Decimals, 2);
  EXPECT_EQ(r.Layout.Format.TrueText, "S");
  EXPECT_EQ(r.Layout.Format.FalseText, "N");
  EXPECT_EQ(LayoutToBytes(r.Layout), kWorkedBytes);
}

// Reuses one file name, so each call within a test replaces the file of the call before.
TLoadResult Load(const std::string& bytes) {
  return LoadLayoutForEditor(WriteTemp("case.rvl", bytes));
}

// The first bar separates the two texts and later bars belong to the second: "a|b|c" gives "a" and
// "b|c". Without a bar the value is not used and T and F stand in, whereas a lone bar is a valid
// pair of empty texts.
TEST(Loader, BoolFormatSplitting) {
  struct {
    const char* value;
    const char* t;
    const char* f;
  } cases[] = {{"S|N", "S", "N"},
               {"SN", "T", "F"},
               {"|", "", ""},
               {"a|b|c", "a", "b|c"},
               {"Sim|Nao", "Sim", "Nao"}};
  for (const auto& c : cases) {
    TLoadResult r = Load(std::string("BOOLFORMAT=\"") + c.value + "\"\r\n");
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.Layout.Format.TrueText, c.t) << c.value;
    EXPECT_EQ(r.Layout.Format.FalseText, c.f) << c.value;
  }
}

// Keys missing from a file that loads are left empty; they do not take the values of a new layout,
// such as ddmmyyyy.
TEST(Loader, AbsentHeaderKeysGiveEmptyTexts) {
  TLoadResult r = Load("BOOLFORMAT=\"T|F\"\r\n");
  EXPECT_EQ(r.Layout.Format.DateFormat, "");
  EXPECT_EQ(r.Layout.Format.LineTerminator, "");
  EXPECT_EQ(r.Layout.Format.DecimalSeparator, "");
  EXPECT_TRUE(r.Layout.Records.empty());
}

// The FORMAT letter is matched by case: A is the alphabetic type, but a stays the type "a". L is
// likewise kept as its own type, since B is the logical one. Decimals are read for other types
// than the numeric one, so 9.2 on an A field loads as 9 and 2 although the writer would drop the
// 2. OBSERV may be absent, and #32 is kept in its coded form.
TEST(Loader, FieldTypesAndSizes) {
  TLoadResult r = Load(
      "LINEID=\"1\",FIELD=A1;SIZE=9.2;FORMAT=A,FIELD=B1;SIZE=1;FORMAT=B,FIELD=C1;SIZE=1;FORMAT=L,"
      "FIELD=D1;SIZE=8;FORMAT=D,FIELD=E1;SIZE=3;FORMAT=a,TEXT=#32;SIZE=5;OBSERV=\"\","
      "FIELD=F1;SIZE=5;FORMAT=N\r\n");
  ASSERT_TRUE(r.Ok()) << r.Error;
  const auto& f = r.Layout.Records[0].Regs->Fields;
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0].FieldType, TypeAlfabetico());
  EXPECT_EQ(f[0].Size, 9);
  EXPECT_EQ(f[0].Decimals, 2);
  EXPECT_EQ(f[1].FieldType, TypeLogico());
  EXPECT_EQ(f[2].FieldType, "L");
  EXPECT_EQ(f[3].FieldType, TypeData());
  EXPECT_EQ(f[4].FieldType, "a");
  EXPECT_EQ(f[5].FieldType, TypeFixo());
  EXPECT_EQ(f[5].Name, "#32");
  EXPECT_EQ(f[6].FieldType, TypeNumerico());
  EXPECT_EQ(f[6].Decimals, 0);
}

// Keys are found whatever their case, as the lower-case line shows.
TEST(Loader, RecordDefaultsAndCarryOver) {
  TLoadResult r = Load(
      "DATEFORMAT=\"ddmmyy\"\r\n"
      "lineid=\"0\",linename=\"H\",GROUP=\"7\",LINESIZE=abc,field=A;size=1;format=A;observ="
      "\"x\"\r\n"
      "LINEID=\"1\",FIELD=B;SIZE=2;FORMAT=A\r\n"
      "LINEID=\"2\",LINESIZE=5\r\n"
      "DATEFORMAT=\"yyyy\"\r\n");
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(r.Layout.Format.DateFormat, "yyyy");  // the last occurrence wins
  ASSERT_EQ(r.Layout.Records.size(), 2u);         // a line without fields makes no record
  const TRegs& h = *r.Layout.Records[0].Regs;
  EXPECT_EQ(h.LineName, "H");
  // LINESIZE=abc does not stop the load and the size becomes 1, unlike a SIZE or POSITION that is
  // not a number.
  EXPECT_EQ(h.LineSize, 1);
  EXPECT_EQ(h.Position, 0);
  EXPECT_EQ(h.LineClass, 0);
  const TRegs& d = *r.Layout.Records[1].Regs;
  EXPECT_EQ(d.Group, "7");             // group carried from the line before
  EXPECT_EQ(d.Fields[0].Observ, "x");  // remark carried from the field before
  // LINENAME is not carried over as GROUP is: the text is the id, a blank and an empty name, not
  // "1 H".
  EXPECT_EQ(r.Layout.Records[1].Text, "1 ");
}

// A LINENAME that comes after the first field has no effect on the record. A second LINEID starts
// the record over: id 2 and the field read for it are gone, and the line yields one record with id
// 3 and one field.
TEST(Loader, RecordKeysAfterFirstFieldAndSecondLineId) {
  TLoadResult r = Load(
      "LINEID=\"1\",FIELD=A;SIZE=1;FORMAT=A,LINENAME=\"LATE\",FIELD=B;SIZE=1;FORMAT=A\r\n"
      "LINEID=\"2\",FIELD=C;SIZE=1;FORMAT=A,LINEID=\"3\",FIELD=D;SIZE=1;FORMAT=A\r\n");
  ASSERT_TRUE(r.Ok()) << r.Error;
  ASSERT_EQ(r.Layout.Records.size(), 2u);
  EXPECT_EQ(r.Layout.Records[0].Regs->LineName, "");
  EXPECT_EQ(r.Layout.Records[0].Regs->Fields.size(), 2u);
  EXPECT_EQ(r.Layout.Records[1].Text, "3 ");
  EXPECT_EQ(r.Layout.Records[1].Regs->Fields.size(), 1u);
}

TEST(Loader, ErrorsStopWithLineNumberAndKeepEarlierRecords) {
  // FIELD needs both SIZE and FORMAT, and TEXT needs SIZE. The last case shows that the record id
  // does not carry over from the good line before it.
  struct {
    const char* name;
    std::string bad;
    std::string message;
  } cases[] = {
      {"blank in name", "LINEID=\"2\",FIELD=NO ME;SIZE=1;FORMAT=A", "Syntax error in command line"},
      {"no FORMAT", "LINEID=\"2\",FIELD=A;SIZE=1", "Parameter not found"},
      {"no SIZE in TEXT", "LINEID=\"2\",TEXT=\"x\"", "Parameter not found"},
      {"two items in LINEID", "LINEID=\"2\";SIZE=1,FIELD=A;SIZE=1;FORMAT=A", "Parameter not found"},
      {"bad size", "LINEID=\"2\",FIELD=A;SIZE=x;FORMAT=A", "'x' is not a valid integer value"},
      {"bad decimals", "LINEID=\"2\",FIELD=A;SIZE=10.x;FORMAT=A", "Syntax error in command line"},
      {"bad position", "LINEID=\"2\",POSITION=a,FIELD=A;SIZE=1;FORMAT=A",
       "'a' is not a valid integer value"},
      {"field before LINEID", "FIELD=A;SIZE=1;FORMAT=A", W1252("Campo sem tipo de registro")},
  };
  for (const auto& c : cases) {
    // The bad line is the third, between two good records. Finding only record 1 afterwards proves
    // that loading stops at the error instead of skipping the line and going on to record 3.
    TLoadResult r =
        Load("DATEFORMAT=\"yy\",BOOLFORMAT=\"S|N\"\r\nLINEID=\"1\",FIELD=A;SIZE=1;FORMAT=A\r\n" +
             c.bad + "\r\nLINEID=\"3\",FIELD=A;SIZE=1;FORMAT=A\r\n");
    EXPECT_FALSE(r.Ok()) << c.name;
    EXPECT_EQ(r.ErrorLine, 3) << c.name;
    // With start position 0, rfind can match only at the beginning, so this is a prefix test that
    // allows more text after the message.
    EXPECT_EQ(r.Error.rfind(c.message, 0), 0u) << c.name << ": " << r.Error;
    ASSERT_EQ(r.Layout.Records.size(), 1u) << c.name;
    EXPECT_EQ(r.Layout.Records[0].Text, "1 ");
    // formatting of a new layout, as the failed open leaves the window
    EXPECT_EQ(r.Layout.Format.DateFormat, "ddmmyyyy");
    EXPECT_EQ(r.Layout.Format.TrueText, "T");
  }
}

TEST(Loader, LfOnlyFileIsOneLineAndFails) {
  TLoadResult r = Load("DATEFORMAT=\"x\"\nLINEID=\"1\",FIELD=A;SIZE=1;FORMAT=A\n");
  // A lone LF is whitespace inside the one line, so LINEID is read as an item
  // separator of the DATEFORMAT group and the line does not parse.
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.ErrorLine, 1);
  EXPECT_TRUE(r.Layout.Records.empty());
}

// Both layout readers say when line breaks of LF alone are the cause of a
// failing line; an LF inside a quoted value is no line break and is not blamed.
TEST(Loader, LineEndsOfLfAloneAreNamedAsTheCause) {
  // Neither constant has a line end, so each case chooses its own; kRec ends in a comma, ready for
  // a field.
  const std::string kHead =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"";
  const std::string kRec = "LINEID=\"1\",LINENAME=\"D\",CLASS=1,LINESIZE=1,";
  struct {
    const char* name;
    std::string bytes;
    int line;
    std::string starts;  // of the message, UTF-8
  } cases[] = {
      {"a file of LF line ends", kHead + "\n" + kRec + "FIELD=A;SIZE=1;FORMAT=A\n", 1,
       "o arquivo tem as linhas terminadas só em LF"},
      {"one line of two joined by an LF",
       kHead + "\r\n" + kRec + "FIELD=A;SIZE=1;FORMAT=A\n" + kRec + "FIELD=B;SIZE=1;FORMAT=A\r\n",
       2, "a linha tem quebras só em LF"},
      {"an LF inside a quoted value",
       kHead + "\r\n" + kRec + "FIELD=A;SIZE=x;FORMAT=A;OBSERV=\"a\nb\"\r\n", 2,
       "'x' is not a valid integer value"},
  };
  // The two readers report differently: LoadLayoutForEditor returns the error and its line in the
  // result, while LoadFileLayout throws ELineError. Both must give the same line and the same
  // start of the message.
  for (const auto& c : cases) {
    TProcFile file = TProcFile::FromBytes(c.bytes);
    TLoadResult editor = LoadLayoutForEditor(file);
    EXPECT_EQ(editor.ErrorLine, c.line) << c.name;
    // Messages are in code page 1252 and the expected texts in UTF-8, so the message is converted
    // before the accented ones can match.
    EXPECT_EQ(Cp1252ToUtf8(editor.Error).rfind(c.starts, 0), 0u) << c.name << ": " << editor.Error;
    try {
      LoadFileLayout(c.bytes);
      ADD_FAILURE() << c.name << ": the reader accepted it";
    } catch (const ELineError& e) {
      EXPECT_EQ(e.Line, c.line) << c.name;
      EXPECT_EQ(Cp1252ToUtf8(e.what()).rfind(c.starts, 0), 0u) << c.name << ": " << e.what();
    }
  }
}

// A file that cannot be opened raises an exception, whereas a line that cannot be read is reported
// in the result.
TEST(Loader, MissingFileRaises) {
  EXPECT_THROW(LoadLayoutForEditor(::testing::TempDir() + "/does-not-exist.rvl"),
               std::runtime_error);
}

// What the writer makes of a loaded layout loads back to the same bytes.
TEST(Loader, SavedBytesLoadBackToTheSameBytes) {
  for (const char* file :
       {RAVELIN_TEST_DATA "/worked.rvl", RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"}) {
    TLoadResult first = LoadLayoutForEditor(file);
    ASSERT_TRUE(first.Ok()) << file;
    // The first save is the reference, not the file itself, because a file may order or write its
    // items differently from the writer.
    const std::string bytes = LayoutToBytes(first.Layout);
    TProcFile again = TProcFile::FromBytes(bytes);
    TLoadResult second = LoadLayoutForEditor(again);
    ASSERT_TRUE(second.Ok()) << file;
    EXPECT_EQ(second.Layout.Records.size(), first.Layout.Records.size()) << file;
    EXPECT_EQ(LayoutToBytes(second.Layout), bytes) << file;
  }
}

// Cells 1 to 4 hold name, type, size and decimals, and cell 7 the remark; a shorter row is
// accepted. An empty or unreadable size becomes 1 and unreadable decimals become 0. Decimals count
// only for the numeric type, so "20" and "2" on an alphabetic field give 20 and 0.
TEST(Model, CreateFromGrid) {
  struct {
    std::vector<std::string> cells;
    int size;
    int decimals;
  } cases[] = {
      {{"1", "VALOR", W1252("Numérico"), "9", "2", "1", "9", "obs"}, 9, 2},
      {{"1", "NOME", W1252("Alfabético"), "20", "2", "", "", ""}, 20, 0},
      {{"1", "X", W1252("Numérico"), "", "x"}, 1, 0},
      {{"1", "X", "Data", "abc"}, 1, 0},
  };
  for (const auto& c : cases) {
    TRegFld f = TRegFld::CreateFromGrid(c.cells);
    EXPECT_EQ(f.Size, c.size);
    EXPECT_EQ(f.Decimals, c.decimals);
    EXPECT_EQ(f.Name, c.cells[1]);
  }
  EXPECT_EQ(TRegFld::CreateFromGrid({"1", "V", "Data", "8", "", "", "", "obs"}).Observ, "obs");
}

}  // namespace

namespace {

// Keys and groups the editor has no box for come back where they stood, as
// written; what the editor writes itself is written its own way.
TEST(Loader, UnknownItemsAreKeptInTheirPlace) {
  const std::string kHead =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"";
  // Has the writer's six record keys in the writer's order, so a line starting with it is saved
  // unchanged. One case cuts the last two characters, "9,", and puts "1," there, because a line
  // without LINESIZE is saved with size 1.
  const std::string kRec = "LINEID=\"1\",LINENAME=\"D\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=9,";
  // Within a field the first of two equal keys is the one read, and the repeat is kept as an extra
  // item. When the writer moves its own item, the repeat must stay behind it:
  // TEXT="a";OBSERV="x";SIZE=1;OBSERV="y" is saved with SIZE first, then x, then y. With y ahead
  // of x, the next load would take y as the remark.
  struct {
    const char* name;
    std::string in;   // the file
    std::string out;  // what a save writes ("" the same bytes)
  } cases[] = {
      {"field item",
       kHead + "\r\n" + kRec + "FIELD=NN;SIZE=8.0;FORMAT=N;CHECK=MOD11;OBSERV=\"\"\r\n", ""},
      {"quoted, coded and bracketed values",
       kHead + "\r\n" + kRec +
           "FIELD=A;CHECK='x y';SIZE=1;FORMAT=A;OBSERV=\"\";PAD=#32;K=[a=b],"
           "TEXT=#48;SIZE=1;OBSERV=\"\";FILL=\"0\"\r\n",
       ""},
      {"item without a key",
       kHead + "\r\n" + kRec + "FIELD=A;SIZE=1;FORMAT=A;OBSERV=\"\";\"t\"\r\n", ""},
      {"a repeated key is kept after the one read",
       kHead + "\r\n" + kRec + "FIELD=A;SIZE=1;FORMAT=A;SIZE=2;OBSERV=\"\"\r\n", ""},
      {"a repeat stays after the one read where the editor writes that later",
       kHead + "\r\n" + kRec + "TEXT=\"a\";OBSERV=\"x\";SIZE=1;OBSERV=\"y\"\r\n",
       kHead + "\r\n" + kRec + "TEXT=\"a\";SIZE=1;OBSERV=\"x\";OBSERV=\"y\"\r\n"},
      {"in the editor's order of its own items",
       kHead + "\r\n" + kRec + "FIELD=A;OBSERV=\"o\";CHECK=1;FORMAT=A;SIZE=1\r\n",
       kHead + "\r\n" + kRec + "FIELD=A;SIZE=1;FORMAT=A;OBSERV=\"o\";CHECK=1\r\n"},
      {"groups of a record line",
       kHead + "\r\n" + "BANK=341," + kRec +
           "ALG=MOD11;W=2,FIELD=A;SIZE=1;FORMAT=A;OBSERV=\"\",Z=1\r\n",
       ""},
      {"after the fields of a record line without fields now",
       kHead +
           "\r\nLINEID=\"1\",LINENAME=\"D\",CLASS=1,FIELD=A;SIZE=1;FORMAT=A;OBSERV=\"\",Z=1\r\n",
       kHead + "\r\n" + kRec.substr(0, kRec.size() - 2) +
           "1,FIELD=A;SIZE=1;FORMAT=A;OBSERV=\"\",Z=1\r\n"},
      {"a quote left open up to an LF would take what follows it: left out",
       kHead + ",K='x y\n\r\n", kHead + "\r\n"},
      {"groups of the formatting line",
       "DATEFORMAT=\"ddmmyyyy\",VERSION=\"2\";BY=x,DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\","
       "LINETERMINATOR=\"CRLF\",END=1\r\n",
       ""},
  };
  for (const auto& c : cases) {
    TProcFile file = TProcFile::FromBytes(c.in);
    TLoadResult r = LoadLayoutForEditor(file);
    ASSERT_TRUE(r.Ok()) << c.name << ": " << r.Error;
    const std::string saved = LayoutToBytes(r.Layout);
    EXPECT_EQ(saved, c.out.empty() ? c.in : c.out) << c.name;
    // and what was saved loads and saves to the same bytes
    TProcFile again = TProcFile::FromBytes(saved);
    // A second round must change nothing, even where the first one reordered items.
    TLoadResult back = LoadLayoutForEditor(again);
    ASSERT_TRUE(back.Ok()) << c.name;
    EXPECT_EQ(LayoutToBytes(back.Layout), saved) << c.name;
  }
  TProcFile file = TProcFile::FromBytes(cases[0].in);
  const TLoadResult first = LoadLayoutForEditor(file);
  const TRegFld& f = first.Layout.Records[0].Regs->Fields[0];
  // Must hold before Extra[0] is used, so it stops the test instead of only recording a failure.
  ASSERT_EQ(f.Extra.size(), 1u);
  EXPECT_EQ(f.Extra[0].Key, "CHECK");
  EXPECT_EQ(f.Extra[0].Value, "MOD11");
}

// A kept item moved by the editor (fields deleted) still goes after the
// writer's last part; one that would not read back as itself is refused.
TEST(Writer, KeptItems) {
  TLayout l = WorkedExample();
  TRegs& r = *l.Records[0].Regs;
  // The third member says how many of the writer's own parts come before the item. 100 is more
  // than the line has, so Z=1 goes to the very end.
  r.Extra.push_back({"Z", "1", 100});
  // Three parts, FIELD, SIZE and FORMAT, precede the item, which puts CHECK just before OBSERV.
  r.Fields[1].Extra.push_back({"CHECK", "\"a b\"", 3});
  EXPECT_EQ(RecordLine(r),
            "LINEID=\"1\",LINENAME=\"DETALHE\",POSITION=0,CLASS=1,GROUP=\"1\",LINESIZE=30,"
            "TEXT=\"1\";SIZE=1;OBSERV=\"Tipo do registro\",FIELD=NOME;SIZE=20;FORMAT=A;CHECK=\"a "
            "b\";OBSERV=\"\",FIELD=VALOR;SIZE=9.2;FORMAT=N;OBSERV=\"Valor com centavos\",Z=1");
  // An unquoted blank or comma would split the value on reading. An item without a key is refused
  // only as a group of its own; inside a field it is kept. LINEID is a key the loader acts on
  // itself, so it cannot stand as a kept group. SIZE at place 1 would give
  // FIELD=NOME;SIZE=3;SIZE=20, and since the first one is read, the field would come back with
  // size 3.
  struct {
    const char* name;
    TExtraItem item;
    bool group;
  } refused[] = {
      {"two tokens", {"K", "a b", 1}, false},
      {"a comma", {"K", "a,b", 1}, false},
      {"a CR", {"K", "\"a\rb\"", 1}, false},
      {"no key as a group", {"", "1", 0}, true},
      {"a key the loader reads", {"LINEID", "\"2\"", 0}, true},
      {"an own key before the own one", {"SIZE", "3", 1}, false},
      {"an open quote", {"K", "\"a", 1}, false},
  };
  for (const auto& c : refused) {
    TLayout bad = WorkedExample();
    // The flag chooses between the record's list, whose items are groups of the line, and a
    // field's list, whose items stay inside that field's group.
    if (c.group)
      bad.Records[0].Regs->Extra.push_back(c.item);
    else
      bad.Records[0].Regs->Fields[1].Extra.push_back(c.item);
    EXPECT_THROW(LayoutToBytes(bad), EWriteCheck) << c.name;
  }
}

}  // namespace
