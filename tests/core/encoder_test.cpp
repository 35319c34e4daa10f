/*
 * Checks the encoder from one field up to whole files, mostly by reading back what it wrote.
 * Table-driven tests call EncodeValue, TEncoder::Encode and ParseJsonRow with hand-written cases,
 * where a refusal is matched by a piece of its message. Seeded generators then build layouts and
 * rows: Gen feeds EncodeAll, DecodeAll and RowsOf for byte-for-byte round trips, and DiffGen feeds
 * AsTheReference, which runs the quick and the reference JSON paths on one line and compares
 * bytes, record and error. The encoders append to the caller's string, so many tests put known
 * text there first to see that a refused row leaves it alone.
 */
#include "encode/encoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "decode/filereader.h"
#include "encode/jsonencode.h"
#include "encode/jsonrow.h"
#include "roundtrip.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/problem.h"

using namespace ravelin;

namespace {

// The current year is fixed because it sets the century of two-digit years: with 2026, a ddmmyy
// layout holds 2000 to 2099, the range the d_short_year_other_century message names. With a year
// taken from the clock, those expectations would change with time.
TLocaleSettings PtBr() {
  TLocaleSettings s;
  s.DecimalSeparator = ',';
  s.ShortDateFormat = "dd/MM/yyyy";
  s.CurrentYear = 2026;
  return s;
}

// --- equality as the round trip defines it: tests/support/roundtrip.h ----

bool SameValue(char format, const TParams& p, const std::string& given,
               const std::string& decoded) {
  return roundtrip::Same(p, format, given, decoded);
}

// --- one field -------------------------------------------------------------

struct FieldCase {
  // Becomes the last part of the test's name through the generator passed to
  // INSTANTIATE_TEST_SUITE_P, so it must be unique in the table and made of letters, digits and
  // underscores, as GoogleTest demands.
  const char* name;
  char format;
  int size;
  int decimals;
  std::string value;
  std::string expected;  // the raw field, or a piece of the message when error
  bool error = false;
  // The rows are filled by position and these defaults let most of them stop early. A case that
  // sets a later member has to spell out those before it: a dateFormat needs false and "" in front
  // of it.
  std::string separator{};              // layout's DECIMALSEPARATOR
  std::string dateFormat = "ddmmyyyy";  // layout's DATEFORMAT
  std::string boolFormat = "S|N";
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failures.
// Without it the struct would be dumped as raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

// Texts are Windows-1252 bytes, the expected messages too. In a numeric field the fraction is
// filled to the decimals and the whole padded with zeros: "152.5" with size 8 and 2 decimals gives
// 15250, then 00015250. A minus takes the first place: "-12,50" gives -0001250, and with size 4
// the digits 1250 leave no room for it. Zeros in front may be dropped to fit, so 000042 in size 3
// is 042. With dmyy, 09/09/2009 would be 9909, whose parts are all nine, which stands for no date.
const FieldCase kFieldCases[] = {
    // alphabetic: left-aligned, blank-padded, never cut
    {"a_pads", 'A', 6, 0, "AB", "AB    "},
    {"a_full", 'A', 3, 0, "ABC", "ABC"},
    {"a_keeps_blanks", 'A', 4, 0, " A ", " A  "},
    {"a_empty", 'A', 3, 0, "", "   "},
    {"a_too_long", 'A', 3, 0, "ABCD", "tem 4 caracteres e o campo comporta 3", true},
    {"a_cp1252_bytes", 'A', 3, 0, "\xC7\xC3O", "\xC7\xC3O"},
    // control bytes: a line break would end the line inside the field
    {"a_line_feed", 'A', 5, 0, "a\nb", "caractere de controle (0x0A, na posi\xE7\xE3o 2)", true},
    {"a_carriage_return", 'A', 5, 0, "ab\r", "caractere de controle (0x0D", true},
    {"a_tab", 'A', 5, 0, "\tab", "caractere de controle (0x09", true},
    {"a_delete", 'A', 5, 0, "a\x7F", "caractere de controle (0x7F", true},
    {"lower_letter_is_text", 'n', 4, 0, "ab", "ab  "},
    // numeric, implied decimals
    {"n_integer", 'N', 6, 0, "42", "000042"},
    {"n_keeps_leading_zeros_value", 'N', 6, 0, "000042", "000042"},
    {"n_leading_zeros_beyond_width", 'N', 3, 0, "000042", "042"},
    {"n_implied_comma", 'N', 8, 2, "152,50", "00015250"},
    {"n_implied_point", 'N', 8, 2, "152.5", "00015250"},
    {"n_implied_no_fraction", 'N', 8, 2, "152", "00015200"},
    {"n_implied_only_fraction", 'N', 5, 2, ",5", "00050"},
    {"n_implied_empty_fraction", 'N', 5, 2, "12,", "01200"},
    {"n_full_width_decoded_form", 'N', 15, 2, "0000000000150.00", "000000000015000"},
    {"n_negative", 'N', 8, 2, "-12,50", "-0001250"},
    {"n_negative_full", 'N', 5, 2, "-1,25", "-0125"},
    {"n_negative_no_room", 'N', 4, 2, "-12,50", "o sinal \"-\" n\xE3o cabe", true},
    {"n_blank_around", 'N', 4, 0, " 12 ", "0012"},
    {"n_empty_is_blanks", 'N', 5, 2, "", "     "},
    {"n_blanks_is_empty", 'N', 3, 0, "   ", "   "},
    {"n_too_many_decimals", 'N', 8, 2, "1,234", "3 casas decimais e o campo tem 2", true},
    {"n_decimals_in_integer_field", 'N', 8, 0, "1,5", "n\xE3o tem casas decimais", true},
    {"n_too_long", 'N', 3, 0, "1234", "ocupa 4 caracteres e o campo comporta 3", true},
    {"n_letter", 'N', 5, 0, "12a", "n\xE3o \xE9 um n\xFAmero", true},
    {"n_thousands", 'N', 8, 2, "1.234,50", "n\xE3o \xE9 um n\xFAmero", true},
    {"n_plus", 'N', 5, 0, "+12", "n\xE3o \xE9 um n\xFAmero", true},
    {"n_minus_inside", 'N', 5, 0, "1-2", "n\xE3o \xE9 um n\xFAmero", true},
    {"n_separator_alone", 'N', 5, 2, ",", "n\xE3o \xE9 um n\xFAmero", true},
    {"n_two_separators", 'N', 8, 2, "1,2,3", "n\xE3o \xE9 um n\xFAmero", true},
    // numeric with the layout's separator
    {"n_layout_separator", 'N', 8, 2, "12,5", "00012,50", false, ","},
    {"n_layout_separator_point", 'N', 8, 2, "12,5", "00012.50", false, "."},
    {"n_layout_separator_integer", 'N', 5, 0, "12", "00012", false, ","},
    {"n_layout_separator_too_long", 'N', 4, 2, "12,5", "comporta 4", true, ","},
    {"n_layout_separator_two_chars", 'N', 8, 2, "1", "n\xE3o seria lido de volta", true, ",,"},
    {"n_layout_separator_digit", 'N', 8, 2, "1", "n\xE3o seria lido de volta", true, "0"},
    // dates
    {"d_pt_br", 'D', 8, 0, "25/12/2020", "25122020"},
    {"d_iso", 'D', 8, 0, "2020-12-25", "25122020"},
    {"d_single_digits", 'D', 8, 0, "5/1/2026", "05012026"},
    {"d_layout_separators", 'D', 10, 0, "2026-01-05", "05/01/2026", false, "", "dd/mm/yyyy"},
    {"d_year_first", 'D', 8, 0, "25/12/2020", "20201225", false, "", "yyyymmdd"},
    {"d_short_year", 'D', 6, 0, "25/12/2020", "251220", false, "", "ddmmyy"},
    {"d_short_year_other_century", 'D', 6, 0, "25/12/1999", "s\xF3 comporta os anos de 2000 a 2099",
     true, "", "ddmmyy"},
    {"d_wider_field", 'D', 10, 0, "25/12/2020", "25122020  "},
    {"d_empty_is_zeros", 'D', 8, 0, "", "00000000"},
    {"d_empty_keeps_separators", 'D', 10, 0, "", "00/00/0000", false, "", "dd/mm/yyyy"},
    {"d_no_such_day", 'D', 8, 0, "31/02/2026", "a data n\xE3o existe", true},
    {"d_month_13", 'D', 8, 0, "2026-13-01", "a data n\xE3o existe", true},
    {"d_not_a_date", 'D', 8, 0, "amanh\xE3", "n\xE3o \xE9 uma data", true},
    {"d_iso_short_parts", 'D', 8, 0, "2026-1-5", "n\xE3o \xE9 uma data", true},
    {"d_narrow_field", 'D', 6, 0, "25/12/2020", "n\xE3o cabe nos 6 caracteres", true},
    {"d_day_one_letter", 'D', 6, 0, "25/12/2020", "o dia 25 n\xE3o cabe", true, "", "dmyyyy"},
    {"d_reads_as_nines", 'D', 4, 0, "09/09/2009", "seria lida de volta como data vazia", true, "",
     "dmyy"},
    {"d_format_without_year", 'D', 4, 0, "09/09/2009", "n\xE3o tem dia, m\xEAs e ano", true, "",
     "ddmm"},
    {"d_format_without_year_empty", 'D', 4, 0, "", "0000", false, "", "ddmm"},
    {"d_empty_format", 'D', 4, 0, "09/09/2009", "n\xE3o tem formato de data", true, "", ""},
    {"d_empty_format_empty", 'D', 4, 0, "", "    ", false, "", ""},
    {"d_unknown_format", 'D', 8, 0, "", "Formato de data desconhecido (dd mm)", true, "", "dd mm"},
    // logical
    {"b_one", 'B', 1, 0, "1", "S"},
    {"b_zero", 'B', 1, 0, "0", "N"},
    {"b_true_word", 'B', 1, 0, "true", "S"},
    {"b_false_word", 'B', 1, 0, "FALSE", "N"},
    {"b_layout_texts", 'B', 1, 0, "N", "N"},
    {"b_true_padded", 'B', 3, 0, "1", "SIM", false, "", "ddmmyyyy", "SIM|NAO"},
    {"b_true_shorter", 'B', 3, 0, "1", "S  ", false, "", "ddmmyyyy", "S|NAO"},
    {"b_false_shorter_than_field", 'B', 2, 0, "0", "falso n\xE3o seria lido de volta", true},
    {"b_true_reads_false", 'B', 2, 0, "1", "seria lido de volta como falso", true, "", "ddmmyyyy",
     "|  "},
    {"b_empty", 'B', 1, 0, "", "campo l\xF3gico sem valor", true},
    {"b_other", 'B', 1, 0, "x", "n\xE3o \xE9 um valor l\xF3gico", true},
};

class EncodeField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EncodeField, Value) {
  const FieldCase& c = GetParam();
  TParams params;
  params.DateFormat = c.dateFormat;
  params.DecimalSeparator = c.separator;
  // The text before the bar is the true one and goes to index 1, the text after it is the false
  // one and goes to index 0. For "|  " the true text is empty; padded to a field of two it equals
  // the false text, which is why that case must be refused.
  auto bar = c.boolFormat.find('|');
  params.BoolText[1] = c.boolFormat.substr(0, bar);
  params.BoolText[0] = c.boolFormat.substr(bar + 1);
  TDetailParams rec;
  TField f;
  f.Name = "F";
  f.Format = c.format;
  f.Size = c.size;
  f.Decimals = c.decimals;
  f.IsField = true;
  rec.Fields.push_back(f);
  // EncodeValue has to append to what the string already holds. The six letters of the prefix show
  // that it does, and substr(6) below takes them off again before the field is read back.
  std::string out = "prefix";
  if (c.error) {
    try {
      EncodeValue(params, rec, 0, c.value, PtBr(), out);
      FAIL() << "wrote \"" << out << "\"";
    } catch (const std::runtime_error& e) {
      // Only a piece of the message is asked for, so the rest of the wording can change without
      // touching the table. The message itself is shown when the piece is not found.
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    return;
  }
  EncodeValue(params, rec, 0, c.value, PtBr(), out);
  ASSERT_EQ(out, "prefix" + c.expected);
  // What was written reads back as what was given.
  std::string decoded;
  // ConvertValue gets the bytes of the field alone, with the same params, record and locale that
  // wrote them. The value it returns may be spelled otherwise than the one given, so the next
  // check compares by the field's format and not as plain text.
  ASSERT_TRUE(ConvertValue(params, rec, 0, out.substr(6), PtBr(), decoded).Ok());
  EXPECT_TRUE(SameValue(c.format, params, c.value, decoded)) << "decoded \"" << decoded << "\"";
}

INSTANTIATE_TEST_SUITE_P(Encoder, EncodeField, ::testing::ValuesIn(kFieldCases),
                         [](const auto& param) { return std::string(param.param.name); });

// TEST derives from the plain GoogleTest fixture, while the cases above run as
// Encoder/EncodeField, so sharing the name in the source does not mix the two suites at run time.
TEST(EncodeField, FixedTexts) {
  TParams params;
  TDetailParams rec;
  // A fixed entry keeps its text in Name and is not marked IsField, so the value passed in must
  // have no effect: "ignored" may not show up in the result. Fields is replaced on each call,
  // which keeps the entry at index 0.
  auto fixed = [&](std::string text, int size) {
    TField f;
    f.Name = std::move(text);
    f.Size = size;
    rec.Fields = {f};
    std::string out;
    EncodeValue(params, rec, 0, "ignored", PtBr(), out);
    return out;
  };
  EXPECT_EQ(fixed("000", 3), "000");  // #48 with SIZE=3, as the loader expands it
  EXPECT_EQ(fixed("7", 3), "7  ");
  // A text longer than its entry would be written cut: refused.
  EXPECT_THROW(fixed("ABCD", 2), std::runtime_error);
  // A negative size must be refused as well. Turned into an unsigned length, -1 would become a
  // huge width instead of a small one.
  EXPECT_THROW(fixed("A", -1), std::runtime_error);
}

// --- rows and record types ------------------------------------------------

const std::string kTwoDetails =
    "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n"
    "LINEID=\"0\",LINENAME=\"HEADER\",POSITION=0,CLASS=0,LINESIZE=5,TEXT=\"0\";SIZE=1,"
    "FIELD=DATA;SIZE=8;FORMAT=D\r\n"
    "LINEID=\"1\",LINENAME=\"PAGAMENTO\",POSITION=0,CLASS=1,LINESIZE=9,TEXT=\"1\";SIZE=1,"
    "FIELD=VALOR;SIZE=8.2;FORMAT=N\r\n"
    "LINEID=\"1\",LINENAME=\"NOME\",POSITION=0,CLASS=1,LINESIZE=9,TEXT=\"1\";SIZE=1,"
    "FIELD=NOME;SIZE=8;FORMAT=A\r\n"
    "LINEID=\"1\",LINENAME=\"NOME\",POSITION=0,CLASS=1,LINESIZE=9,TEXT=\"1\";SIZE=1,"
    "FIELD=NOME;SIZE=8;FORMAT=A,FIELD=NOME;SIZE=2;FORMAT=A\r\n"
    "LINEID=\"9\",LINENAME=\"TRAILER\",POSITION=0,CLASS=2,LINESIZE=7,TEXT=\"9\";SIZE=1,"
    "FIELD=QTD;SIZE=6;FORMAT=N\r\n";

// A success is judged by the index alone, not by the bytes written. The index counts the LINEID
// lines of kTwoDetails from 0: the header is 0, PAGAMENTO 1, the two NOME records 2 and 3, the
// trailer 4.
struct SelectCase {
  const char* name;
  std::string json;
  int record;             // expected index, or -1 for an error
  std::string message{};  // piece of the error
};

void PrintTo(const SelectCase& c, std::ostream* os) {
  *os << c.name;
}

// Identifier "1" belongs to three records, so something else must decide. A field VALOR exists
// just in record 1, and so does the name PAGAMENTO, either of which is enough. The name NOME still
// leaves two candidates and is refused. VALOR together with NOME is refused too, because no single
// candidate has both.
const SelectCase kSelectCases[] = {
    {"unique_id", R"({"record": "0", "fields": {"DATA": "01/02/2026"}})", 0},
    {"unknown_id", R"({"record": "7"})", -1, "n\xE3o tem tipo de registro com este identificador"},
    {"fields_tell_apart", R"({"record": "1", "fields": {"VALOR": "1,00"}})", 1},
    {"name_picks", R"({"record": "1", "name": "PAGAMENTO"})", 1},
    {"name_unknown", R"({"record": "1", "name": "OUTRO"})", -1, "tem o nome (LINENAME) \"OUTRO\""},
    {"same_name_same_fields", R"({"record": "1", "name": "NOME", "fields": {"NOME": "X"}})", -1,
     "mais de um tipo de registro (\"NOME\", \"NOME\")"},
    {"no_fields_ambiguous", R"({"record": "1"})", -1, "diga qual em \"name\""},
    {"no_candidate_has_fields", R"({"record": "1", "fields": {"X": "1"}})", -1,
     "tem todos os campos da linha: nenhum deles tem o campo X"},
    {"no_candidate_has_both", R"({"record": "1", "fields": {"VALOR": "1", "NOME": "A"}})", -1,
     "(\"PAGAMENTO\", \"NOME\", \"NOME\") tem todos os campos da linha"},
    {"field_not_in_record", R"({"record": "0", "fields": {"X": "1"}})", -1,
     "campo X, valor \"1\": o tipo de registro n\xE3o tem este campo"},
    {"field_twice", R"({"record": "9", "fields": {"QTD": "1", "QTD": "2"}})", -1, "campo repetido"},
};

class EncodeSelect : public ::testing::TestWithParam<SelectCase> {};

TEST_P(EncodeSelect, Record) {
  const SelectCase& c = GetParam();
  TEncoder enc;
  enc.Locale = PtBr();
  enc.Load(kTwoDetails);
  TEncodeRow row;
  // The row number belongs to the caller: it is set before the parse and has to survive it, since
  // the error is expected to carry 4 both in e.Row and in the text "linha 4 da entrada".
  row.Row = 4;
  ASSERT_TRUE(ParseJsonRow(c.json, row));
  // Known text that a refused row must leave as it was, even when the fault is found after part of
  // the line has been built.
  std::string out = "x";
  if (c.record >= 0) {
    EXPECT_EQ(enc.Encode(row, out), static_cast<std::size_t>(c.record));
    return;
  }
  try {
    enc.Encode(row, out);
    FAIL() << "encoded " << out;
  } catch (const EEncodeError& e) {
    EXPECT_EQ(out, "x");  // nothing of the line stays
    EXPECT_EQ(e.Row, 4);
    std::string what = e.what();
    // rfind with position 0 can match only at the start, so this asks that the message begin with
    // the row and the record's identifier. The piece that explains the refusal may stand anywhere
    // after it.
    EXPECT_EQ(what.rfind("linha 4 da entrada, registro \"" + row.Record + "\"", 0), 0u) << what;
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Encoder, EncodeSelect, ::testing::ValuesIn(kSelectCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Where the user's short date has two digits of year, the whole year is
// taken too; two digits go only to a layout that writes two, and are not
// given a century for one that writes four.
TEST(EncodeField, YearsOfAShortDateWithTwoDigits) {
  TLocaleSettings us;
  us.DecimalSeparator = '.';
  us.ShortDateFormat = "M/d/yy";
  us.CurrentYear = 2026;
  const struct {
    const char* value;
    const char* format;
    const char* expected;  // the bytes, or a piece of the message
    bool error;
  } cases[] = {
      {"1/1/99", "ddmmyyyy",
       "o ano tem 2 d\xEDgitos e o formato de data do layout (ddmmyyyy) grava 4", true},
      {"1/1/1999", "ddmmyyyy", "01011999", false},
      {"12/15/2026", "yyyymmdd", "20261215", false},
      {"12/15/26", "ddmmyy", "151226", false},
      {"12/15/2026", "ddmmyy", "151226", false},
      {"1/1/199", "ddmmyyyy", "n\xE3o \xE9 uma data", true},
      {"1999-01-01", "ddmmyyyy", "01011999", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.format);
    TParams params;
    params.DateFormat = c.format;
    TDetailParams rec;
    TField f;
    f.Name = "F";
    f.Format = 'D';
    // The field is exactly as wide as its format, so the expected bytes carry no padding.
    f.Size = static_cast<std::int32_t>(std::string(c.format).size());
    f.IsField = true;
    rec.Fields.push_back(f);
    std::string out;
    // Both ways out check c.error, so a value written that should be refused, or the reverse, is
    // reported with its text. EXPECT is used and not ASSERT, so the remaining cases still run.
    try {
      EncodeValue(params, rec, 0, c.value, us, out);
      EXPECT_FALSE(c.error) << "wrote " << out;
      EXPECT_EQ(out, c.expected);
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(c.error) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

// The decoder reports one value for a name a record type uses twice: a row
// that gives it is refused (which field the value was is not guessed); one
// that leaves it out writes both empty.
TEST(Encoder, NameUsedTwiceIsNotGuessed) {
  const std::string layout =
      "DATEFORMAT=\"ddmmyyyy\",LINETERMINATOR=\"LF\"\r\n"
      "LINEID=\"D\",CLASS=1,TEXT=\"D\";SIZE=1,FIELD=X;SIZE=3;FORMAT=A,FIELD=X;SIZE=3.0;FORMAT=N,"
      "FIELD=Y;SIZE=1;FORMAT=A\r\n";
  TEncoder enc;
  enc.Load(layout);
  TEncodeRow row;
  ASSERT_TRUE(ParseJsonRow(R"({"record": "D", "fields": {"X": "123"}})", row));
  std::string out;
  try {
    enc.Encode(row, out);
    ADD_FAILURE() << "encoded: " << out;
  } catch (const EEncodeError& e) {
    EXPECT_EQ(e.Field, "X");
    EXPECT_NE(std::string(e.what()).find("2 campos com este nome"), std::string::npos) << e.what();
  }
  EXPECT_EQ(out, "");
  ASSERT_TRUE(ParseJsonRow(R"({"record": "D", "fields": {"Y": "y"}})", row));
  enc.Encode(row, out);
  // Six blanks stand between the identifier and y: three for the empty text X and three for the
  // empty number X, since an empty number is written as blanks and not as zeros.
  EXPECT_EQ(out, "D      y\n");
  // Of record types that share an identifier, the one with the name twice
  // cannot be told from the other.
  TEncoder two;
  two.Load(kTwoDetails);
  ASSERT_TRUE(ParseJsonRow(R"({"record": "1", "name": "NOME", "fields": {"NOME": "AB"}})", row));
  EXPECT_THROW(two.Encode(row, out), EEncodeError);
}

TEST(Encoder, LineWithoutItsIdentifierIsRefused) {
  const std::string layout =
      "DATEFORMAT=\"ddmmyyyy\",LINETERMINATOR=\"LF\"\r\n"
      "LINEID=\"X\",POSITION=2,CLASS=1,FIELD=A;SIZE=2;FORMAT=A,FIELD=ID;SIZE=1;FORMAT=A\r\n";
  // This layout has no fixed text that would write the identifier, so it must come from the row's
  // own field ID. POSITION counts from 0: A fills bytes 0 and 1, and the identifier is looked for
  // at byte 2, which the message calls column 3.
  TEncoder enc;
  enc.Load(layout);
  TEncodeRow row;
  ASSERT_TRUE(ParseJsonRow(R"({"record": "X", "fields": {"A": "ab", "ID": "X"}})", row));
  std::string out;
  enc.Encode(row, out);
  EXPECT_EQ(out, "abX\n");
  ASSERT_TRUE(ParseJsonRow(R"({"record": "X", "fields": {"A": "ab"}})", row));
  try {
    enc.Encode(row, out);
    FAIL();
  } catch (const EEncodeError& e) {
    EXPECT_NE(std::string(e.what()).find("n\xE3o traz o identificador \"X\" na coluna 3"),
              std::string::npos)
        << e.what();
  }
  // The line encoded first is still there and nothing of the refused one follows it. The check on
  // the identifier needs the whole line, so bytes already appended have to be taken back.
  EXPECT_EQ(out, "abX\n");
}

TEST(Encoder, BadLayoutFailsAsForTheDecoder) {
  TEncoder enc;
  try {
    enc.Load("LINETERMINATOR=\"XX\"\r\n");
    FAIL();
  } catch (const ELineError& e) {
    // The layout's own error comes out of Load as it is, with the line of the layout counted from
    // 1, and not wrapped in the error used for rows.
    EXPECT_EQ(e.Line, 1);
    EXPECT_STREQ(e.what(), kTerminatorNotSupported);
  }
}

// --- JSON lines ------------------------------------------------------------

struct JsonCase {
  const char* name;
  std::string line;
  std::string expected;  // record|name|F=v;F=v  or a piece of the message
  bool error = false;
};

void PrintTo(const JsonCase& c, std::ostream* os) {
  *os << c.name;
}

// In raw literals the backslashes reach the JSON reader untouched; cases with chosen bytes use
// ordinary literals. A number keeps its spelling, so -0 stays "-0", and null becomes an empty
// value. The pair D83D DE00 is one character: 10000 + (3D << 10) + 200 in hexadecimal is 1F600,
// which the message must name. E0 80 AF would decode to "/" but is longer than that character
// needs, so it is invalid UTF-8. In 01 the number ends after the 0, and the 1 is where a comma or
// brace belongs.
const JsonCase kJsonCases[] = {
    {"decode_shape", R"({"line": 3, "record": "T", "fields": {"A": "x", "B": ""}})", "T||A=x;B="},
    {"name", R"({"record":"1","name":"NOME","fields":{}})", "1|NOME|"},
    {"no_fields", R"({"record": "1"})", "1||"},
    {"utf8_to_cp1252", "{\"record\": \"1\", \"fields\": {\"N\": \"Jos\xC3\xA9 \xE2\x82\xAC\"}}",
     "1||N=Jos\xE9 \x80"},
    {"escapes", R"({"record": "1", "fields": {"N": "a\"b\\c\u00e7\r\n"}})", "1||N=a\"b\\c\xE7\r\n"},
    {"surrogate_pair_refused", R"({"record": "1", "fields": {"N": "\ud83d\ude00"}})",
     "campo N: o caractere U+1F600 n\xE3o existe em Windows-1252", true},
    {"snowman_refused", "{\"record\": \"1\", \"fields\": {\"N\": \"\xE2\x98\x83\"}}",
     "campo N: o caractere U+2603", true},
    {"scalars", R"({"record": "1", "fields": {"A": 12.5, "B": true, "C": null, "D": -0}})",
     "1||A=12.5;B=true;C=;D=-0"},
    {"bom_and_crlf", "\xEF\xBB\xBF{\"record\": \"1\"}\r", "1||"},
    {"missing_record", R"({"fields": {}})", "falta \"record\"", true},
    {"unknown_key", R"({"record": "1", "campos": {}})", "chave desconhecida \"campos\"", true},
    {"key_twice", R"({"record": "1", "record": "2"})", "\"record\" repetido", true},
    {"record_not_text", R"({"record": 1})", "\"record\" deve ser um texto", true},
    {"nested_value", R"({"record": "1", "fields": {"A": [1]}})", "esperado um texto", true},
    {"trailing_text", R"({"record": "1"} x)", "sobra texto", true},
    {"not_closed", R"({"record": "1")", "esperado \"}\"", true},
    {"bad_utf8", "{\"record\": \"\xC3\"}", "UTF-8 inv\xE1lido", true},
    {"overlong_utf8", "{\"record\": \"\xE0\x80\xAF\"}", "UTF-8 inv\xE1lido", true},
    {"raw_control", "{\"record\": \"a\tb\"}", "caractere de controle", true},
    {"bad_number", R"({"record": "1", "fields": {"A": 01}})", "esperado", true},
};

class JsonRow : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonRow, Parse) {
  const JsonCase& c = GetParam();
  TEncodeRow row;
  // Three leftovers, more than the cases themselves put in, so a parser that overwrites entries
  // but forgets to shrink the list is caught. The case "no_fields" has to end with none of them.
  row.Fields = {{"stale", "stale"}, {"stale2", "x"}, {"s3", "y"}};  // reused storage
  if (c.error) {
    try {
      ParseJsonRow(c.line, row);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    return;
  }
  ASSERT_TRUE(ParseJsonRow(c.line, row));
  // Name is read only when HasName says the row gave one. A caller that reuses a row must do the
  // same, as nothing here asks that Name be emptied.
  std::string got = row.Record + "|" + (row.HasName ? row.Name : "") + "|";
  for (std::size_t i = 0; i < row.Fields.size(); ++i)
    got += (i ? ";" : "") + row.Fields[i].first + "=" + row.Fields[i].second;
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Encoder, JsonRow, ::testing::ValuesIn(kJsonCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A blank line is not an error: the parser returns false and the caller passes over it, whereas
// malformed text throws. The "\r" is what stays of a CRLF ending when lines are split at the LF.
TEST(JsonRow, BlankLinesAreSkipped) {
  TEncodeRow row;
  EXPECT_FALSE(ParseJsonRow("", row));
  EXPECT_FALSE(ParseJsonRow("  \r", row));
}

// --- round trips -------------------------------------------------------------

struct Decoded {
  // The index of each line's record in the layout. It runs in step with values: values[i] holds
  // the fields of line i in layout order, without the fixed texts.
  std::vector<std::size_t> records;
  std::vector<std::vector<std::string>> values;
};

Decoded DecodeAll(const std::string& layout, const std::string& data, const TLocaleSettings& loc) {
  Decoded d;
  TFileReader reader;
  reader.Options.Locale = loc;
  std::vector<std::string> cur;
  // Values arrive one by one before their line is reported, so they gather in cur until OnLineRead
  // closes the line. Just frField events are kept; fixed texts would shift every later index into
  // values.
  reader.Sink.OnValue = [&](TFileReader&, TReadEvent ev, std::int32_t, const std::string&,
                            std::string_view, std::string_view value, bool&) {
    if (ev == frField) cur.emplace_back(value);
  };
  reader.Sink.OnLineRead = [&](std::int64_t, std::size_t record, const TDetailParams&) {
    d.records.push_back(record);
    d.values.push_back(std::move(cur));
    // A vector that was moved from is valid but its content is unspecified, so it is emptied here
    // before the next line's values go in.
    cur.clear();
  };
  TMemoryStream stream(data);
  reader.DecodeWithLayout(layout, stream);
  return d;
}

// Encodes every row and checks the whole as the command line does.
std::string EncodeAll(TEncoder& enc, const std::string& layout,
                      const std::vector<TEncodeRow>& rows) {
  std::string out;
  // The row number and record index of each line written, in the order of out. The read-back check
  // needs them to know which record each line was meant to be and which input row to name if it is
  // read otherwise.
  std::vector<TReadBackCheck::Line> lines;
  for (const TEncodeRow& r : rows)
    lines.push_back({r.Row, static_cast<std::uint32_t>(enc.Encode(r, out))});
  TMemoryStream written(out);
  std::size_t k = 0;
  // Each call hands the check the next expected line, and false tells it that there are no more.
  // The index k lives outside the lambda because it has to keep its place between calls. A refusal
  // comes out as an exception, so out is returned only after the whole text has been read back.
  TReadBackCheck(enc).Run(layout, written, [&](TReadBackCheck::Line& l) {
    if (k == lines.size()) return false;
    l = lines[k++];
    return true;
  });
  return out;
}

std::vector<TEncodeRow> RowsOf(const std::string& layout, const std::string& data,
                               const TLocaleSettings& loc) {
  // This encoder is loaded just for its record table, which turns the indexes from DecodeAll back
  // into identifiers and field names. It writes nothing, so its locale does not matter.
  TEncoder names;
  names.Load(layout);
  Decoded d = DecodeAll(layout, data, loc);
  std::vector<TEncodeRow> rows;
  for (std::size_t i = 0; i < d.records.size(); ++i) {
    TEncodeRow r;
    r.Row = static_cast<std::int64_t>(i + 1);
    const TDetailParams& rec = names.Records()[d.records[i]];
    r.Record = rec.LineId;
    // Counts fields only, because the decoded values leave out the fixed texts while rec.Fields
    // has them too. With a field, a filler and a field, the third entry takes value 1.
    std::size_t v = 0;
    for (const TField& f : rec.Fields)
      if (f.IsField) r.Fields.emplace_back(f.Name, d.values[i][v++]);
    rows.push_back(std::move(r));
  }
  return rows;
}

TEST(EncoderRoundTrip, SampleFileComesBackByteForByte) {
  const std::string layout = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string data = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  // Values pass through the user's form on the way, so one file is tried with two spellings of
  // dates and decimals. Reading and writing share the locale, and the bytes must come out equal
  // under both.
  for (const TLocaleSettings& loc : {PtBr(), TLocaleSettings::Iso()}) {
    TEncoder enc;
    enc.Locale = loc;
    enc.Load(layout);
    EXPECT_EQ(EncodeAll(enc, layout, RowsOf(layout, data, loc)), data);
  }
}

// Random layouts of a header, details told apart by identifier and trailers
// sized to their lines; random rows, some of them wrong, in the decoder's
// order or shuffled. A row that encodes reads back as the same record type
// and values; a row that does not leaves nothing behind.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}
  // Value looks at it only for the form of valid dates. Commas in numbers are turned into points
  // by the test's own loop, according to the locale's separator.
  bool iso = false;  // ISO dates and points only
  // Both ends are included and lo may not exceed hi. The draws are made in sequence, so one added
  // or removed changes what follows for the same seed. The standard fixes the output of mt19937
  // but not that of the distribution, so another library may build other cases from a seed.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    // The list may not be empty, or the range would be 0 to -1. The reference points into the
    // caller's vector, often a temporary that ends with the full expression, so callers copy the
    // element at once. An element listed twice is drawn twice as often.
    return v[static_cast<std::size_t>(Int(0, static_cast<int>(v.size()) - 1))];
  }

  struct FieldPlan {
    std::string name;
    char format;
    int size, decimals;
  };
  // cls is the CLASS written to the layout: 0 for the header, 1 for details and 2 for trailers.
  // The test uses it to find where the trailers begin.
  struct RecordPlan {
    std::string id;
    int cls;
    std::vector<FieldPlan> fields;
  };

  std::string Layout(std::vector<RecordPlan>& recs, TParams& p) {
    p.DateFormat = Pick<std::string>({"ddmmyyyy", "dd/mm/yyyy", "yyyymmdd", "ddmmyy", "yy-mm-dd"});
    p.DecimalSeparator = Pick<std::string>({"", "", ",", "."});
    std::string bools = Pick<std::string>({"S|N", "1|0", "T|F", "SIM|NAO", "Y|N"});
    std::string term = Pick<std::string>({"CRLF", "LF", "CR", "LFCR"});
    std::string text = "DATEFORMAT=\"" + p.DateFormat + "\",DECIMALSEPARATOR=\"" +
                       p.DecimalSeparator + "\",BOOLFORMAT=\"" + bools + "\",LINETERMINATOR=\"" +
                       term + "\"\r\n";
    auto bar = bools.find('|');
    p.BoolText[1] = bools.substr(0, bar);
    p.BoolText[0] = bools.substr(bar + 1);
    const int details = Int(1, 3), trailers = Int(0, 2);
    recs.clear();
    // One header H, details A to C and trailers 7 and 8: each identifier is used once, so the
    // identifier alone tells the record type and no LINENAME is needed.
    recs.push_back({"H", 0, {}});
    for (int i = 0; i < details; ++i) recs.push_back({std::string(1, char('A' + i)), 1, {}});
    for (int i = 0; i < trailers; ++i) recs.push_back({std::string(1, char('7' + i)), 2, {}});
    for (auto& r : recs) {
      int n = Int(0, 5);
      std::string fields;
      for (int k = 0; k < n; ++k) {
        FieldPlan f{"F" + std::to_string(k), "ANDBa"[Int(0, 4)], Int(1, 12), 0};
        if (f.format == 'N' && Int(0, 1)) f.decimals = Int(1, 3);
        // A date field is at least as wide as its format, with up to two blanks behind it. A
        // logical field takes the false text's exact length, since a false text shorter than its
        // field would not read back and is refused.
        if (f.format == 'D') f.size = static_cast<int>(p.DateFormat.size()) + Int(0, 2);
        if (f.format == 'B') f.size = static_cast<int>(p.BoolText[0].size());
        fields += ",FIELD=" + f.name + ";SIZE=" + std::to_string(f.size) +
                  (f.decimals ? "." + std::to_string(f.decimals) : "") + ";FORMAT=" + f.format;
        // Now and then a filler of blanks follows a field. It is an entry without being a field,
        // so it makes reading and writing step over entries that carry no value.
        if (Int(0, 3) == 0) fields += ",TEXT=#32;SIZE=" + std::to_string(Int(1, 3));
        r.fields.push_back(f);
      }
      text += "LINEID=\"" + r.id + "\",POSITION=0,CLASS=" + std::to_string(r.cls) +
              ",LINESIZE=@,TEXT=\"" + r.id + "\";SIZE=1" + fields + "\r\n";
    }
    // Trailers measure the trailer region by LINESIZE: give each its width.
    TEncoder probe;
    // The widths are not known while the text is being built, so each record line carries one "@".
    // A copy with zeros in those places is loaded first to let the layout code measure its own
    // entries: identifier A with one field of size 8 and no filler gives 9.
    std::string probeText = text;
    for (std::size_t at; (at = probeText.find('@')) != std::string::npos;)
      probeText.replace(at, 1, "0");
    probe.Load(probeText);
    std::size_t r = 0;
    // The marks are replaced from the front and each record line has exactly one, so the r-th mark
    // found belongs to record r. No other part of the text may hold an "@".
    for (std::size_t at; (at = text.find('@')) != std::string::npos; ++r)
      text.replace(at, 1, std::to_string(probe.Records()[r].EntriesSize()));
    return text;
  }

  std::string Value(const FieldPlan& f, const TParams& p, bool valid) {
    if (!valid) {
      switch (f.format) {
        case 'N':
          return Pick<std::string>({"12a", "1,2345", std::string(20, '9'), "--1"});
        case 'D':
          // Wrong is a matter of layout as well: 01/01/1899 is a real date that a four-digit year
          // has room for. The flag only makes refusals likely, and the test goes by what the
          // encoder answers.
          return Pick<std::string>({"31/02/2026", "2026-13-01", "ontem", "01/01/1899"});
        case 'B':
          return "talvez";
        default:
          return std::string(static_cast<std::size_t>(f.size + 1), 'x');
      }
    }
    switch (f.format) {
      case 'N': {
        if (Int(0, 5) == 0) return "";
        // Two places are kept for a sign and for a separator the layout may write: size 8 with 2
        // decimals allows 4 digits, and -1234,56 fills the 8 exactly. The max keeps the range
        // valid for narrow fields, where it gives no digits at all.
        int intDigits = Int(0, std::max(0, f.size - f.decimals - 2));
        std::string v = Int(0, 3) == 0 && intDigits > 0 ? "-" : "";
        for (int i = 0; i < intDigits; ++i) v += char('0' + Int(0, 9));
        if (f.decimals && Int(0, 1)) {
          v += Pick<std::string>({",", "."});
          for (int i = Int(0, f.decimals); i > 0; --i) v += char('0' + Int(0, 9));
        }
        // Without a digit this would not be a number, and the encoder refuses a separator alone,
        // so it becomes 0.
        if (v.empty() || v == "-" || v == "," || v == "." || v == "-," || v == "-.") v = "0";
        return v;
      }
      case 'D': {
        if (Int(0, 5) == 0) return "";
        // A layout with two digits of year holds 2000 to 2099 while the current year is 2026, so
        // other years are drawn only for four digits. Days stop at 28 to exist in every month.
        int y = p.DateFormat.find("yyyy") != std::string::npos ? Int(1900, 2099) : Int(2000, 2099);
        char buf[32];
        if (iso || Int(0, 1))
          std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, Int(1, 12), Int(1, 28));
        else
          std::snprintf(buf, sizeof buf, "%d/%d/%04d", Int(1, 28), Int(1, 12), y);
        std::string v = buf;
        // 09/09/2009 in a short year format is a no-date; leave it out here.
        if ((v == "2009-09-09" || v == "9/9/2009") &&
            p.DateFormat.find("yyyy") == std::string::npos)
          v = "";
        return v;
      }
      case 'B':
        return Pick<std::string>({"1", "0", "true", "false", p.BoolText[1], p.BoolText[0]});
      default: {
        std::string v;
        // The range includes 0x7F, which the encoder refuses as a control character, so even a
        // text meant to be valid leads to a refusal now and then.
        for (int i = Int(0, f.size); i > 0; --i) v += static_cast<char>(Int(32, 255));
        return v;
      }
    }
  }

 private:
  std::mt19937 rng_;
};

TEST(EncoderRoundTrip, GeneratedLayoutsAndRows) {
  int encodedFiles = 0, refusedRows = 0, refusedOrders = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Gen g(seed);
    std::vector<Gen::RecordPlan> recs;
    TParams p;
    const std::string layout = g.Layout(recs, p);
    TEncoder enc;
    g.iso = g.Int(0, 1);
    enc.Locale = g.iso ? TLocaleSettings::Iso() : PtBr();
    // Set for both locales, because Value draws years for two-digit layouts on the assumption that
    // the century is 2000.
    enc.Locale.CurrentYear = 2026;
    enc.Load(layout);
    // header, details, trailers in layout order: what the decoder reads
    std::vector<std::size_t> order = {0};
    // Finds the first record past the details. Layout makes at least one detail, so this ends at 2
    // or more and the draw below has a range that is not empty.
    std::size_t firstTrailer = 1;
    while (firstTrailer < recs.size() && recs[firstTrailer].cls == 1) ++firstTrailer;
    for (int n = g.Int(0, 8); n > 0; --n)
      order.push_back(static_cast<std::size_t>(g.Int(1, static_cast<int>(firstTrailer) - 1)));
    for (std::size_t t = firstTrailer; t < recs.size(); ++t) order.push_back(t);
    const bool shuffled = g.Int(0, 4) == 0;
    // The shuffle has a generator of its own, so the rows drawn from g afterwards do not depend on
    // how many draws a shuffle takes. A shuffle may still leave an order the decoder accepts, and
    // such a file goes on to the full comparison.
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(seed));

    std::vector<TEncodeRow> rows;
    for (std::size_t r : order) {
      TEncodeRow row;
      row.Row = static_cast<std::int64_t>(rows.size() + 1);
      row.Record = recs[r].id;
      for (const auto& f : recs[r].fields)
        if (g.Int(0, 6)) {
          const bool valid = g.Int(0, 40) != 0;
          std::string v = g.Value(f, p, valid);
          if (enc.Locale.DecimalSeparator == '.' && f.format == 'N')
            for (char& ch : v)
              if (ch == ',') ch = '.';
          row.Fields.emplace_back(f.name, v);
        }
      rows.push_back(std::move(row));
    }

    std::string data;
    try {
      data = EncodeAll(enc, layout, rows);
    } catch (const EEncodeError& e) {
      // An error without a field concerns a line or the order of lines, as when a shuffled header
      // is read as something else; one with a field concerns a value. The first refusal drops the
      // whole file, so both counters count files, not rows.
      if (e.Field.empty())
        ++refusedOrders;
      else
        ++refusedRows;
      continue;
    }
    ++encodedFiles;
    // What the encoder wrote is in the form it writes: decoded and encoded
    // again, it comes back byte for byte.
    EXPECT_EQ(EncodeAll(enc, layout, RowsOf(layout, data, enc.Locale)), data);
    Decoded d = DecodeAll(layout, data, enc.Locale);
    // Fatal on purpose: the loop uses the same index for rows, order and the decoded lines, and a
    // missing line would make it read past their ends.
    ASSERT_EQ(d.records.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(d.records[i], order[i]);
      std::size_t v = 0;
      for (const auto& f : recs[order[i]].fields) {
        // Stays empty when the row left the field out, which is just what the decoded value must
        // then amount to.
        std::string given;
        for (const auto& [name, value] : rows[i].Fields)
          if (name == f.name) given = value;
        EXPECT_TRUE(SameValue(f.format, p, given, d.values[i][v]))
            << "row " << i + 1 << " field " << f.name << " (" << f.format << f.size << "."
            << f.decimals << ") given \"" << given << "\" decoded \"" << d.values[i][v] << "\"";
        ++v;
      }
    }
  }
  // The generator must exercise all three outcomes.
  EXPECT_GT(encodedFiles, 100);
  EXPECT_GT(refusedRows, 10);
  EXPECT_GT(refusedOrders, 5);
}


// --- the quick way against the reference way --------------------------------

// Layouts with what the quick way must notice and leave to the reference:
// shared identifiers told apart by LINENAME, names used twice, dates formats it cannot read, separators the reader would not take,
// true texts that read back as false. Rows are JSON text with every escape,
// accents, \u, numbers and words, keys out of order, repeated or unknown,
// values valid or not.
class DiffGen {
 public:
  explicit DiffGen(std::uint32_t seed) : rng_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  T Pick(std::initializer_list<T> v) {
    // Returned by value, since the array behind the list is gone once the caller's expression
    // ends. As in Gen, the list may not be empty and repeated entries weigh more.
    return *(v.begin() + Int(0, static_cast<int>(v.size()) - 1));
  }

  struct Rec {
    std::string id, name;
    std::vector<std::pair<std::string, char>> fields;
  };
  // Filled by Layout and read by Row and Value, so Layout has to be called first. Row would
  // otherwise draw from an empty list.
  std::vector<Rec> recs;
  std::string boolTrue, boolFalse;

  std::string Layout() {
    const std::string date =
        Pick<std::string>({"ddmmyyyy", "dd/mm/yyyy", "yyyymmdd", "ddmmyy", "yy-mm-dd", "dmy",
                           "ddmm", "", "dd mm", "DD.MM.YYYY", "yyyyymmdd"});
    const std::string sep = Pick<std::string>({"", "", ",", ".", ",,", "0", " "});
    const std::string bools = Pick<std::string>({"S|N", "1|0", "SIM|NAO", "N|S", "|  ", "true|TRUE"});
    const auto bar = bools.find('|');
    boolTrue = bools.substr(0, bar);
    boolFalse = bools.substr(bar + 1);
    std::string text = "DATEFORMAT=\"" + date + "\",DECIMALSEPARATOR=\"" + sep +
                       "\",BOOLFORMAT=\"" + bools + "\",LINETERMINATOR=\"" +
                       Pick<std::string>({"CRLF", "LF"}) + "\"\r\n";
    recs.clear();
    // Up to four records share four identifiers, and fields draw from eight names, so repeats of
    // both come up often. Those are the cases where a choice of record or field is ambiguous.
    for (int r = Int(1, 4); r > 0; --r) {
      Rec rec;
      rec.id = Pick<std::string>({"A", "B", "C", "10"});
      rec.name = Int(0, 2) ? "" : Pick<std::string>({"um", "dois", "tr\xEAs"});
      text += "LINEID=\"" + rec.id + "\"" + (rec.name.empty() ? "" : ",LINENAME=\"" + rec.name + "\"") +
              ",POSITION=" + std::to_string(Int(0, 3) ? 0 : 1) + ",CLASS=1,LINESIZE=0";
      // One record in six gets no fixed text with its identifier. Its lines pass only if a field
      // happens to put it in the right place, so the refusal for a missing identifier is reached
      // as well.
      if (Int(0, 5)) text += ",TEXT=\"" + rec.id + "\";SIZE=" + std::to_string(rec.id.size());
      for (int k = Int(0, 6); k > 0; --k) {
        const std::string name =
            Pick<std::string>({"F1", "F2", "F3", "VALOR", "DATA", "NOME", "A_B", "X"});
        const char format = Pick<char>({'A', 'N', 'D', 'B', 'a'});
        int size = Int(0, 12);
        std::string decimals;
        if (format == 'N' && Int(0, 1)) decimals = "." + std::to_string(Int(0, 3));
        // Three in four date fields are sized near their format, from one too narrow to two too
        // wide. With an empty format that can come to -1, which the max below raises to 0.
        if (format == 'D' && Int(0, 3)) size = static_cast<int>(date.size()) + Int(-1, 2);
        if (format == 'B' && Int(0, 3)) size = static_cast<int>(boolFalse.size()) + Int(0, 1);
        text += ",FIELD=" + name + ";SIZE=" + std::to_string(std::max(size, 0)) + decimals +
                ";FORMAT=" + format;
        // "xy" is longer than its entry and "z" shorter, so there is a fixed text that does not
        // fit beside one that needs padding.
        if (Int(0, 4) == 0) text += Pick<std::string>({",TEXT=#32;SIZE=2", ",TEXT=\"xy\";SIZE=1",
                                                       ",TEXT=\"z\";SIZE=3"});
        rec.fields.emplace_back(name, format);
      }
      text += "\r\n";
      recs.push_back(rec);
    }
    return text;
  }

  // A Windows-1252 text as a JSON string, escaped in one of the ways JSON allows.
  std::string Quoted(const std::string& v) {
    std::string out = "\"";
    for (char ch : v) {
      const auto b = static_cast<unsigned char>(ch);
      char hex[8];
      if (ch == '"' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (b < 0x20 || Int(0, 30) == 0) {
        std::snprintf(hex, sizeof hex, "\\u%04x", b);
        out += b == '\n' && Int(0, 1) ? std::string("\\n") : std::string(hex);
      } else if (ch == '/' && Int(0, 1)) {
        out += "\\/";
      } else if (b >= 0x80) {
        out += Cp1252ToUtf8(std::string(1, ch));
      } else {
        out += ch;
      }
    }
    return out + "\"";
  }

  // The value is drawn without knowing the field's size or decimals, so the same text fits one
  // layout and is refused by another. That does no harm here, because the two ways are compared
  // with each other and not with an expected result.
  std::string Value(char format) {
    switch (format) {
      case 'N':
        return Pick<std::string>({"", "0", "12", "-3", "000042", "12,5", "12.50", ",5", "1,234",
                                  " 7 ", "-0", "99999999999999", "12a", "-", "1.2.3",
                                  "0000000000150.00", "3,", "-,5", "123456789012x",
                                  "000000000000", "-00000000.5", "1234567890123456,25",
                                  "0000000012\xE9"});
      case 'D':
        return Pick<std::string>({"", "2020-12-25", "25/12/2020", "5/1/2026", "2026-02-30",
                                  "2009-09-09", "1999-01-01", "2026-13-01", "2026-1-5", "ontem",
                                  " 2024-02-29 ", "0000-01-01", "2100-01-01"});
      case 'B':
        return Pick<std::string>({"1", "0", "true", "FALSE", "", "x", boolTrue, boolFalse, "True"});
      default:
        return Pick<std::string>({"", "AB", "ABCDEFGHIJKLMNOP", "a\"b\\c", "Jos\xE9", "\xC7\xC3O",
                                  "tab\there", "a/b", "  ", "\x80\x9A", "ol\xE1 mundo"});
    }
  }

  std::string Row() {
    if (Int(0, 40) == 0)
      return Pick<std::string>({"", "  ", "\xEF\xBB\xBF{\"record\": \"A\"}", "[1]", "{}",
                                "{\"record\": \"A\"} x", "{\"record\": \"A\"", "{\"record\": 1}"});
    const Rec& rec = recs[static_cast<std::size_t>(Int(0, static_cast<int>(recs.size()) - 1))];
    std::vector<std::string> parts;
    if (Int(0, 1)) parts.push_back("\"line\": " + Pick<std::string>({"1", "12", "\"3\"", "null", "[]"}));
    // "Z" is in no layout, so now and then a row names a record type that does not exist.
    parts.push_back("\"record\": " + Quoted(Int(0, 30) ? rec.id : "Z"));
    if (!rec.name.empty() ? Int(0, 3) != 0 : Int(0, 10) == 0)
      parts.push_back("\"name\": " + Quoted(Int(0, 20) ? rec.name : "outro"));
    std::string fields;
    std::vector<std::pair<std::string, char>> chosen;
    for (const auto& f : rec.fields)
      if (Int(0, 8)) chosen.push_back(f);
    if (Int(0, 5) == 0) std::shuffle(chosen.begin(), chosen.end(), rng_);
    // Puts one field in twice, and the next line adds a name that no layout has. Both have to be
    // refused by the two ways with the same message.
    if (Int(0, 30) == 0 && !chosen.empty()) chosen.push_back(chosen.front());
    if (Int(0, 30) == 0) chosen.emplace_back("NADA", 'A');
    for (const auto& [name, format] : chosen) {
      std::string v = Value(format);
      std::string json;
      // The test looks at the characters and not at the grammar, so 000042, 1.2.3 and a lone minus
      // also go out without quotes. The two ways thus have to agree on malformed numbers too.
      if (format == 'N' && Int(0, 3) == 0 && !v.empty() && v.find_first_not_of("-0123456789.") == std::string::npos &&
          v.find('.') != 0)
        json = v;  // a JSON number, when it is one
      else if (format == 'B' && Int(0, 3) == 0)
        json = Pick<std::string>({"true", "false", "null"});
      else if (Int(0, 20) == 0)
        json = "null";
      else
        json = Quoted(v);
      fields += (fields.empty() ? "" : Pick<std::string>({",", " , ", ",\t"})) + Quoted(name) +
                Pick<std::string>({": ", ":"}) + json;
    }
    if (Int(0, 8)) parts.push_back("\"fields\": {" + fields + "}");
    // "record" may come after "fields" then, so the fields have to be kept or read again once the
    // record type is known.
    if (Int(0, 6) == 0) std::shuffle(parts.begin(), parts.end(), rng_);
    std::string line = "{";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
    return line + Pick<std::string>({"}", "}", "} ", "}\r", " }"});
  }

 private:
  std::mt19937 rng_;
};

struct Outcome {
  bool written = false;
  std::string bytes;
  std::size_t record = 0;
  std::string error;  // what(), then each part
};

template <class F>
Outcome Attempt(F&& encode) {
  Outcome o;
  // Stands for lines written earlier. When a row is refused or blank, both ways must leave it as
  // it is, and the comparison of bytes shows whether one of them did not.
  o.bytes = "kept";
  try {
    o.written = encode(o.bytes, o.record);
  } catch (const EEncodeError& e) {
    // The parts of the error are joined into one string, so a single comparison covers the
    // message, the row, the record, the field, the value and the detail.
    o.error = std::string(e.what()) + "|" + std::to_string(e.Row) + "|" + e.Record + "|" + e.Field +
              "|" + e.Value + "|" + e.Detail;
  } catch (const std::exception& e) {
    o.error = std::string("other: ") + e.what();
  }
  return o;
}

// The quick way and the reference way encode the same line: the same answer,
// the same bytes, the same record.
Outcome AsTheReference(TJsonEncoder& fast, TJsonEncoder& slow, std::int64_t row, const std::string& line) {
  // Each way has an encoder of its own, loaded with the same layout and locale, so nothing one of
  // them keeps between rows can help or disturb the other.
  const Outcome x = Attempt([&](std::string& out, std::size_t& r) { return fast.Encode(row, line, out, r); });
  const Outcome y =
      Attempt([&](std::string& out, std::size_t& r) { return slow.EncodeReference(row, line, out, r); });
  EXPECT_EQ(x.error, y.error);
  EXPECT_EQ(x.written, y.written);
  EXPECT_EQ(x.bytes, y.bytes);
  // The record means something only for a line that was written. After a refusal or a blank line
  // it need not have been set.
  if (x.written) {
    EXPECT_EQ(x.record, y.record);
  }
  return x;
}

TEST(JsonEncoder, QuickWayGivesTheReferenceBytesAndMessages) {
  std::uint64_t quick = 0, rows = 0, errors = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    DiffGen g(seed);
    const std::string layout = g.Layout();
    TEncoder a, b;
    for (TEncoder* e : {&a, &b}) {
      e->Locale = seed % 2 ? TLocaleSettings::Iso() : PtBr();
      e->Locale.CurrentYear = 2026;
      try {
        e->Load(layout);
      } catch (const std::exception&) {
        // Both encoders get the same layout, so once the first fails there is no use in loading
        // the second. An encoder left without records makes the test go on to the next seed.
        break;
      }
    }
    if (a.Records().empty()) continue;
    // The same pair serves all sixty rows of a layout, so anything a refused row left behind in
    // either would show in the rows after it.
    TJsonEncoder fast(a), slow(b);
    for (int i = 1; i <= 60; ++i) {
      const std::string line = g.Row();
      SCOPED_TRACE("seed " + std::to_string(seed) + " layout\n" + layout + "row " + line);
      const Outcome x = AsTheReference(fast, slow, i, line);
      // AsTheReference reports with EXPECT and returns, so the stop has to be made here. The first
      // row that differs ends the test, with its seed, layout and text in the trace.
      ASSERT_FALSE(HasFailure());
      ++rows;
      errors += !x.error.empty();
    }
    quick += fast.QuickRows;
  }
  // Both ways must be exercised: a good share of rows the quick way (the
  // generator makes most rows unusual on purpose), many refused.
  EXPECT_GT(quick, rows / 20);
  // Between a tenth and nine tenths of the rows must be refused. Outside these bounds the
  // generator would be trying almost nothing but good rows or almost nothing but bad ones.
  EXPECT_GT(errors, rows / 10);
  EXPECT_LT(errors, rows * 9 / 10);
}

// Every Latin-1 letter, every escape and plain runs across the eight-byte
// reads, at each length around them: the quick string reading.
TEST(JsonEncoder, StringsAcrossWordBoundaries) {
  const std::string layout =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"LF\"\r\n"
      "LINEID=\"1\",POSITION=0,CLASS=1,LINESIZE=0,TEXT=\"1\";SIZE=1,FIELD=T;SIZE=300;FORMAT=A\r\n";
  TEncoder a, b;
  a.Load(layout);
  b.Load(layout);
  TJsonEncoder fast(a), slow(b);
  std::vector<std::string> pieces = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"};
  // From 0xA0 to 0xFF Windows-1252 has the same characters as Latin-1, so the byte is the code
  // point. That makes 96 letters, each of them two bytes in UTF-8.
  for (int cp = 0xA0; cp <= 0xFF; ++cp) pieces.push_back(Cp1252ToUtf8(std::string(1, static_cast<char>(cp))));
  pieces.push_back("\xC2\x80");   // U+0080: not Windows-1252
  pieces.push_back("\xE2\x82\xAC");  // the euro sign, 0x80
  pieces.push_back("\x7F");
  for (const std::string& piece : pieces)
    for (std::size_t before = 0; before <= 17; ++before) {
      // Zero to seventeen letters in front move the piece through all eight offsets of a word at
      // least twice, so it also falls across the edge between two reads. The b behind it shows
      // that reading goes on at the right byte. Of the 107 pieces 99 are expected the quick way,
      // which makes 1782 rows for the count below.
      const std::string line = "{\"record\":\"1\",\"fields\":{\"T\":\"" + std::string(before, 'a') +
                               piece + "b\"}}";
      SCOPED_TRACE(line);
      AsTheReference(fast, slow, 1, line);
      ASSERT_FALSE(HasFailure());
    }
  // All but the control characters (\b \f \n \r \t and DEL, refused), U+0080
  // and the euro sign go the quick way.
  EXPECT_GE(fast.QuickRows, (pieces.size() - 8) * 18);
}

// Numbers as wide as their field (the form decode writes) with one byte
// changed at each place, and dates in both forms, in both locales: the quick
// way takes the usual ones and answers as the reference does for the others.
TEST(JsonEncoder, ValuesAsDecodeWritesThem) {
  const std::string layout =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"LF\"\r\n"
      "LINEID=\"1\",POSITION=0,CLASS=1,LINESIZE=0,TEXT=\"1\";SIZE=1,FIELD=N1;SIZE=1.0;FORMAT=N,"
      "FIELD=N3;SIZE=3.0;FORMAT=N,FIELD=N5;SIZE=5.0;FORMAT=N,FIELD=N8;SIZE=8.0;FORMAT=N,"
      "FIELD=N11;SIZE=11.0;FORMAT=N,FIELD=N16;SIZE=16.0;FORMAT=N,FIELD=D2;SIZE=2.2;FORMAT=N,"
      "FIELD=D6;SIZE=6.2;FORMAT=N,FIELD=D15;SIZE=15.2;FORMAT=N,FIELD=D19;SIZE=19.3;FORMAT=N,"
      "FIELD=DT;SIZE=8;FORMAT=D\r\n";
  struct Field {
    std::string name;
    std::size_t width, decimals;
  };
  const std::vector<Field> numbers = {{"N1", 1, 0},  {"N3", 3, 0},  {"N5", 5, 0},  {"N8", 8, 0},
                                      {"N11", 11, 0}, {"N16", 16, 0}, {"D2", 2, 2},  {"D6", 6, 2},
                                      {"D15", 15, 2}, {"D19", 19, 3}};
  std::vector<std::pair<std::string, std::string>> rows;  // field, value
  // "/" and ":" are the characters just before "0" and just after "9" in ASCII, where a range
  // check that is off by one would let them through. The accented letter is two bytes long, so it
  // also changes the length.
  const std::vector<std::string> odd = {"/", ":", "a", " ", "-", "\xC3\xA9", "0", "9", ".", ","};
  for (const Field& f : numbers) {
    std::string digits;
    // Runs through 1 to 9 and starts again, so there is no zero in front and neighbouring digits
    // differ. A digit lost or moved would change the result.
    for (std::size_t i = 0; i < f.width; ++i) digits += static_cast<char>('1' + i % 9);
    std::vector<std::string> forms;
    // Width 6 with 2 decimals gives 1234.56 and 1234,56; width 2 with 2 decimals has no whole part
    // and gives .12 and ,12. A field without decimals gives the same form twice.
    for (const char* sep : {".", ","})
      forms.push_back(f.decimals ? digits.substr(0, f.width - f.decimals) + sep +
                                       digits.substr(f.width - f.decimals)
                                 : digits);
    for (const std::string& form : forms) {
      rows.emplace_back(f.name, form);
      // One digit more than the form, and on the next line one character less, for the lengths on
      // either side of the full width.
      rows.emplace_back(f.name, form + "0");
      rows.emplace_back(f.name, form.substr(1));
      for (std::size_t at = 0; at < form.size(); ++at)
        for (const std::string& b : odd)
          rows.emplace_back(f.name, form.substr(0, at) + b + form.substr(at + 1));
    }
  }
  for (const char* date : {"25/12/2020", "05/01/2026", "5/1/2026", "2020-12-25", "25-12-2020",
                           "31/02/2020", "25/12/20", "25/12/2020x", "a5/12/2020", "09/09/2009",
                           "25.12.2020", "29/02/2024", " 25/12/2020 ", "0:/12/2020", "2020-12-0:",
                           "20/1:/2020"})
    rows.emplace_back("DT", date);
  // The floor for the quick rows comes from 10 fields in 2 forms under 2 locales, which is 40, and
  // 6 dates: 46 in all. The counter in each TJsonEncoder starts anew with the locale, so the two
  // are added up here.
  std::uint64_t quickRows = 0, sameRows = 0;
  for (const TLocaleSettings& locale : {TLocaleSettings::Iso(), PtBr()}) {
    TEncoder a, b;
    for (TEncoder* e : {&a, &b}) {
      e->Locale = locale;
      e->Locale.CurrentYear = 2026;
      e->Load(layout);
    }
    TJsonEncoder fast(a), slow(b);
    for (const auto& [field, value] : rows) {
      const std::string line =
          "{\"line\": 1, \"record\": \"1\", \"fields\": {\"" + field + "\": \"" + value + "\"}}";
      SCOPED_TRACE(line);
      AsTheReference(fast, slow, 1, line);
      ASSERT_FALSE(HasFailure());
      ++sameRows;
    }
    quickRows += fast.QuickRows;
  }
  EXPECT_EQ(sameRows, rows.size() * 2);
  // Every number as wide as its field and both date forms went the quick way.
  EXPECT_GE(quickRows, numbers.size() * 2 * 2 + 6);
}

}  // namespace
