// The workbook as a reader of zips finds it: every part whole (its CRC and
// sizes right), a sheet made of many pieces read back whole and in order,
// the same sheet whichever way the rows came, ZIP64 records past 4 GiB, and
// failures (a full disk where the rows wait, a run given up) that keep the
// old file and leave nothing behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decode/datastream.h"
#include "decode/filereader.h"
#include "export/xlsxrows.h"
#include "export/zipwriter.h"
#include "failwrite.h"
#include "text/fileio.h"

using namespace ravelin;

namespace {

// Reads a little-endian number of up to 8 bytes, highest byte first: 34 12 gives 0x12 and then
// 0x1234. at() throws past the end, so a cut record fails the test instead of reading stray
// memory.
std::uint64_t Le(const std::string& s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
  return v;
}

struct ZipEntry {
  std::string Name;
  std::uint32_t Crc = 0;
  std::uint64_t Deflated = 0, Size = 0, Offset = 0;
};

// The central directory of a zip's bytes (ZIP64 records followed).
std::vector<ZipEntry> CentralDirectory(const std::string& zip, std::uint64_t base = 0) {
  // The end record comes last, so the search goes backwards; a part's data could hold the same
  // four bytes earlier.
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(end, std::string::npos);
  if (end == std::string::npos) return {};
  // Bytes 10 and 16 of the end record hold the count of entries and the directory's offset. All
  // ones in either means that the true value is in the ZIP64 record, reached through the 20-byte
  // locator right before the end record.
  std::uint64_t count = Le(zip, end + 10, 2), at = Le(zip, end + 16, 4);
  if (at == 0xFFFFFFFFu || count == 0xFFFF) {
    const std::size_t locator = end - 20;
    EXPECT_EQ(zip.substr(locator, 4), std::string("PK\x06\x07", 4));
    // Offsets in a zip count from the archive's start. base is how many of its bytes come before
    // the string given, so a caller holding only the tail can still follow them.
    const std::size_t record = static_cast<std::size_t>(Le(zip, locator + 8, 8) - base);
    EXPECT_EQ(zip.substr(record, 4), std::string("PK\x06\x06", 4));
    count = Le(zip, record + 32, 8);
    at = Le(zip, record + 48, 8);
  }
  std::vector<ZipEntry> out;
  std::size_t p = static_cast<std::size_t>(at - base);
  for (std::uint64_t i = 0; i < count; ++i) {
    EXPECT_EQ(zip.substr(p, 4), std::string("PK\x01\x02", 4));
    ZipEntry e;
    e.Crc = static_cast<std::uint32_t>(Le(zip, p + 16, 4));
    e.Deflated = Le(zip, p + 20, 4);
    e.Size = Le(zip, p + 24, 4);
    const std::size_t nameLen = Le(zip, p + 28, 2), extraLen = Le(zip, p + 30, 2),
                      commentLen = Le(zip, p + 32, 2);
    e.Offset = Le(zip, p + 42, 4);
    e.Name = zip.substr(p + 46, nameLen);
    std::size_t x = p + 46 + nameLen;
    const std::size_t xEnd = x + extraLen;
    while (x + 4 <= xEnd) {
      const std::uint64_t id = Le(zip, x, 2), len = Le(zip, x + 2, 2);
      std::size_t f = x + 4;
      // A ZIP64 extra field (id 1) holds only the values whose 32-bit place is all ones, in the
      // fixed order size, deflated size, offset. f therefore moves on only past a value that was
      // there: for a part whose offset alone is too large, the offset is the first 8 bytes.
      if (id == 1) {
        if (e.Size == 0xFFFFFFFFu) e.Size = Le(zip, f, 8), f += 8;
        if (e.Deflated == 0xFFFFFFFFu) e.Deflated = Le(zip, f, 8), f += 8;
        if (e.Offset == 0xFFFFFFFFu) e.Offset = Le(zip, f, 8);
      }
      x += 4 + len;
    }
    out.push_back(e);
    p = xEnd + commentLen;
  }
  return out;
}

// Every part of a zip, inflated, each checked against its CRC and size
// (what `unzip -t` checks); counts each part's sync points of deflate
// (pieces joined) in syncs.
std::map<std::string, std::string> ReadZip(const std::string& zip,
                                           std::map<std::string, int>* syncs = nullptr) {
  std::map<std::string, std::string> parts;
  for (const ZipEntry& e : CentralDirectory(zip)) {
    const auto at = static_cast<std::size_t>(e.Offset);
    EXPECT_EQ(zip.substr(at, 4), std::string("PK\x03\x04", 4)) << e.Name;
    EXPECT_EQ(Le(zip, at + 14, 4), e.Crc) << e.Name;  // the local header agrees
    // The local header has its own name and extra lengths, which may differ from the central ones,
    // so the data's start is taken from these: 30 fixed bytes, then both.
    const std::size_t data = at + 30 + Le(zip, at + 26, 2) + Le(zip, at + 28, 2);
    const std::string deflated = zip.substr(data, static_cast<std::size_t>(e.Deflated));
    std::string out(static_cast<std::size_t>(e.Size), '\0');
    z_stream z{};
    // Negative window bits mean raw deflate, as zips hold it, without zlib's header and checksum;
    // the CRC is therefore checked by hand below.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The output has exactly the size the directory gives, so the stream's end is reached only if
    // the part is no longer than that; avail_out at 0 then shows that it is no shorter.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << e.Name;
    EXPECT_EQ(z.avail_out, 0u) << e.Name;
    EXPECT_EQ(z.avail_in, 0u) << e.Name << ": bytes after the stream's end";
    inflateEnd(&z);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())),
              e.Crc)
        << e.Name;
    if (syncs) {
      int n = 0;
      // A sync flush ends with an empty stored block, whose length bytes are 00 00 FF FF.
      // Compressed data can hold these by chance, so the count may be too high and a test should
      // ask only for a minimum.
      for (std::size_t i = deflated.find(std::string("\0\0\xFF\xFF", 4)); i != std::string::npos;
           i = deflated.find(std::string("\0\0\xFF\xFF", 4), i + 1))
        ++n;
      (*syncs)[e.Name] = n;
    }
    parts[e.Name] = out;
  }
  return parts;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names come in the folder's own order, so the tests compare the list only where one file or none
// is expected. A folder that can't be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

// Gives each test a folder of its own for the workbook and whatever is written beside it, so a
// leftover shows up in FilesIn. Export and ExportData make a whole run, up to Commit; tests that
// stop halfway or go on after a failure set up the rows and the reader themselves.
class XlsxBook : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravelin-xlsx-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Ends any write failure a test has set up, so that it does not reach the next test.
    ravelin_fail_writes(nullptr, 0, 0);
    for (const std::string& f : FilesIn(dir_)) ::unlink((dir_ + "/" + f).c_str());
    ::rmdir(dir_.c_str());
  }
  static const char* Layout() {
    return "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n"
           "LINEID=\"1\",LINENAME=\"Linhas\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=26,TEXT=\"1\";"
           "SIZE=1;OBSERV=\"\",FIELD=TEXTO;SIZE=8;FORMAT=A;OBSERV=\"\",FIELD=VALOR;SIZE=5.2;"
           "FORMAT=N;OBSERV=\"\",FIELD=DATA;SIZE=8;FORMAT=D;OBSERV=\"\",FIELD=AG;SIZE=3.0;FORMAT=N;"
           "OBSERV=\"\",FIELD=F;SIZE=1;FORMAT=B;OBSERV=\"\"\r\n";
  }
  static std::string Data(int lines) {
    const char* texts[] = {"Jo\xE3o&<> ", "_x0041_a", "a\x01" "b\tc   ", "plain   "};
    std::string data;
    for (int i = 0; i < lines; ++i)
      data += std::string("1") + texts[i % 4] + (i % 2 ? "01250" : "     ") +
              (i % 3 ? "25122020" : "00000000") + (i % 5 ? "012" : "120") + (i % 7 ? "S" : "N") +
              "\r\n";
    return data;
  }
  // Decodes lines of Data into a workbook at out: Workers 0 gives the rows
  // one by one, else in the reader's batches.
  void Export(const std::string& out, int lines, int workers, std::size_t pieceLines = 64) {
    ExportData(Layout(), Data(lines), out, workers, pieceLines);
  }
  void ExportData(const std::string& layout, const std::string& data, const std::string& out,
                  int workers, std::size_t pieceLines = 64) {
    TRowFormatOptions options;
    options.Out = out;
    options.Source.RecordNames = {"Linhas"};
    TXlsxRows rows(options);
    rows.PieceLines = pieceLines;
    rows.Threads = 3;
    TFileReader reader;
    reader.Options.Locale = TLocaleSettings::Iso();
    reader.Options.Workers = workers;
    // Small, so that even Data's 28-byte lines fill many batches: 2048 bytes are about 73 of them,
    // which does not match the 64 lines of a piece.
    reader.Options.BatchBytes = 2048;
    reader.Sink.LineConsumer = &rows;
    TMemoryStream stream(data);
    reader.DecodeWithLayout(layout, stream);
    // Reached only when decoding ended well. If it throws, rows goes out of scope without a
    // Commit, and the tests then look for the old file untouched and nothing beside it.
    rows.Commit();
  }
  std::string dir_;
};

// Amounts written with the layout's separator and fewer decimals than the
// field has (",1", "0152,5") are numbers of the column like the others.
TEST_F(XlsxBook, AmountsWithFewerDecimalsAreNumbersOfTheirColumn) {
  const std::string layout =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\",\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",LINENAME=\"Valores\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=13,TEXT=\"1\";"
      "SIZE=1;OBSERV=\"\",FIELD=VALOR;SIZE=7.2;FORMAT=N;OBSERV=\"\",FIELD=TAXA;SIZE=5.1;"
      "FORMAT=N;OBSERV=\"\"\r\n";
  // The first line splits into 1, -152,50 and 012,3. The last ends in -00,0, whose sign is lost:
  // its cell is 0. The columns with 2 and 1 decimals carry styles 4 and 3.
  const std::string data = "1-152,50012,3\r\n" "1 0152,5   ,1\r\n" "1   -,50-00,0\r\n";
  const std::string out = dir_ + "/amounts.xlsx";
  for (const int workers : {0, 2}) {
    ExportData(layout, data, out, workers);
    const std::string sheet = ReadZip(ReadAll(out)).at("xl/worksheets/sheet1.xml");
    for (const char* xml : {"<c r=\"B2\" s=\"4\"><v>-152.5</v></c>", "<c r=\"C2\" s=\"3\"><v>12.3</v></c>",
                            "<c r=\"B3\" s=\"4\"><v>152.5</v></c>", "<c r=\"C3\" s=\"3\"><v>0.1</v></c>",
                            "<c r=\"B4\" s=\"4\"><v>-0.5</v></c>", "<c r=\"C4\" s=\"3\"><v>0</v></c>"})
      EXPECT_NE(sheet.find(xml), std::string::npos) << xml << "\n" << sheet;
    // text only in the titles
    std::size_t texts = 0;
    for (std::size_t at = sheet.find("t=\"inlineStr\""); at != std::string::npos;
         at = sheet.find("t=\"inlineStr\"", at + 1))
      ++texts;
    // The titles are Linha, VALOR and TAXA; an amount left as text would make a fourth.
    EXPECT_EQ(texts, 3u) << sheet;
  }
}

// A text longer than an Excel cell holds refuses the workbook, naming its
// line and field: the old file stays, nothing is left beside it. One that
// fits is written whole.
TEST_F(XlsxBook, ATextLongerThanACellHoldsRefusesTheWorkbook) {
  auto layoutOf = [](int size) {
    return "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n"
           "LINEID=\"1\",LINENAME=\"Longas\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=" +
           std::to_string(size + 1) + ",TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=OBS;SIZE=" +
           std::to_string(size) + ";FORMAT=A;OBSERV=\"\"\r\n";
  };
  const std::string out = dir_ + "/long.xlsx";
  // 32767 characters, an accented one among them (two bytes in the sheet)
  std::string fits = std::string(32766, 'a') + "\xE7";
  // In UTF-8 this text is 32768 bytes long, so a limit counted in bytes would refuse it.
  ExportData(layoutOf(32767), "1" + fits + "\r\n", out, 0);
  const std::string sheet = ReadZip(ReadAll(out)).at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(std::string(32766, 'a') + "\xC3\xA7</t>"), std::string::npos);
  const std::string before = ReadAll(out);
  for (const int workers : {0, 2}) {
    try {
      // Both lines are too long, and the first must be the one told, with workers too.
      ExportData(layoutOf(32768), "1" + std::string(32768, 'b') + "\r\n" + "1" + std::string(32768, 'c') + "\r\n",
                 out, workers);
      ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
      // The 60 bytes cover the line, the field and the length, and stop inside the word for cell;
      // the wording after that is not checked.
      EXPECT_EQ(std::string(e.what()).substr(0, 60),
                std::string("Linha 1, campo OBS: o texto tem 32768 caracteres, e uma c\xE9lula do Excel")
                    .substr(0, 60));
    }
    EXPECT_EQ(ReadAll(out), before);
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"long.xlsx"});
  }
}

TEST_F(XlsxBook, ASheetOfManyPiecesReadsBackWholeAndInOrder) {
  const int kLines = 3000;
  const std::string one = dir_ + "/one.xlsx", batched = dir_ + "/batched.xlsx";
  Export(one, kLines, 0, 50);
  Export(batched, kLines, 2);
  std::map<std::string, int> syncs;
  const auto parts = ReadZip(ReadAll(one), &syncs);
  // Pieces of 50 lines: 60 of them, each ending on a sync point.
  EXPECT_GE(syncs["xl/worksheets/sheet1.xml"], kLines / 50);
  for (const char* name : {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                           "docProps/core.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                           "xl/styles.xml", "xl/worksheets/sheet1.xml"})
    EXPECT_EQ(parts.count(name), 1u) << name;
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  // Every row once, in order, numbered from the title's 1, its line first.
  std::size_t at = 0;
  for (int row = 1; row <= kLines + 1; ++row) {
    const std::string head = "<row r=\"" + std::to_string(row) + "\"><c r=\"A" +
                             std::to_string(row) + "\"";
    at = sheet.find(head, at);
    ASSERT_NE(at, std::string::npos) << "row " << row;
    if (row > 1) {
      const std::string line = "><v>" + std::to_string(row - 1) + "</v></c>";
      EXPECT_EQ(sheet.substr(at + head.size(), line.size()), line) << "row " << row;
    }
  }
  EXPECT_EQ(sheet.find("<row r=\"" + std::to_string(kLines + 2) + "\""), std::string::npos);
  EXPECT_NE(sheet.find("<dimension ref=\"A1:F3001\"/>"), std::string::npos);
  EXPECT_EQ(sheet.substr(sheet.size() - 12), "</worksheet>");
  // The same sheet, whichever way its rows came.
  const auto again = ReadZip(ReadAll(batched));
  EXPECT_EQ(again.at("xl/worksheets/sheet1.xml"), sheet);
  EXPECT_EQ(again.at("xl/styles.xml"), parts.at("xl/styles.xml"));
}

TEST_F(XlsxBook, CellsAreWrittenAsExcelReadsThem) {
  const std::string out = dir_ + "/cells.xlsx";
  Export(out, 8, 0);
  const auto parts = ReadZip(ReadAll(out));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  const std::string& styles = parts.at("xl/styles.xml");
  // A case takes in neighbouring cells where absence matters: E2 right after the end of a text
  // cell shows that C2 and D2 were not written.
  const struct {
    const char* Why;
    const char* Xml;
  } cases[] = {
      {"title bold, inline text", "<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>Linha</t></is></c>"},
      {"XML's specials, a blank at the end kept",
       "<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Jo\xC3\xA3o&amp;&lt;&gt; </t></is></c>"},
      {"a literal _xHHHH_ escaped", "<c r=\"B3\" t=\"inlineStr\"><is><t>_x005F_x0041_a</t></is></c>"},
      {"a control character as Excel's escape, a tab as it is",
       "<c r=\"B4\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a_x0001_b\tc   </t></is></c>"},
      {"a blank amount and a blank date are no cells",
       "</is></c><c r=\"E2\" t=\"inlineStr\"><is><t>120</t></is></c><c r=\"F2\"><v>0</v></c></row>"},
      {"an amount in its shortest form, its format's style", "<c r=\"C3\" s=\"3\"><v>12.5</v></c>"},
      {"a date as Excel's serial day", "<c r=\"D3\" s=\"2\"><v>44190</v></c>"},
      {"a number without decimals stays text", "<c r=\"E2\" t=\"inlineStr\"><is><t>120</t></is></c>"},
      {"a logical a number", "<c r=\"F2\"><v>0</v></c>"},
      {"the pane frozen below the title, right of Linha",
       "<pane xSplit=\"1\" ySplit=\"1\" topLeftCell=\"B2\" activePane=\"bottomRight\" state=\"frozen\"/>"},
  };
  for (const auto& c : cases) EXPECT_NE(sheet.find(c.Xml), std::string::npos) << c.Why;
  EXPECT_NE(styles.find("<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"), std::string::npos);
  EXPECT_NE(styles.find("<numFmt numFmtId=\"165\" formatCode=\"0.00\"/>"), std::string::npos);
  EXPECT_NE(parts.at("xl/workbook.xml").find("<sheet name=\"1 Linhas\" sheetId=\"1\" r:id=\"rId1\"/>"),
            std::string::npos);
}

// A cell kept in a batch's room comes back as it was made; an integer past
// that room stays its text rather than come back another number.
TEST(XlsxCells, AKeptCellComesBackAsItWas) {
  // Texts laid end to end: xx at 0, the date at 2, the 1 at 12 and -12.50 at 13. The positions
  // given to Keep count from here.
  const std::string bytes = "xx2020-12-251-12.50";
  auto cell = [&](TCellKind kind, std::size_t at, std::size_t n) {
    TCell c;
    c.Kind = kind;
    c.Text = std::string_view(bytes).substr(at, n);
    return c;
  };
  TCell date = cell(TCellKind::Date, 2, 10);
  date.Year = 2020, date.Month = 12, date.Day = 25;
  TCell logical = cell(TCellKind::Integer, 12, 1);
  logical.Integer = 1;
  TCell amount = cell(TCellKind::Decimal, 13, 6);
  amount.Decimals = 2;
  TCell big = cell(TCellKind::Integer, 12, 1);
  // The text is 1 while the value is 1048576, so what comes back shows which of the two was kept.
  big.Integer = 1 << 20;
  TTypedLines lines;
  lines.Bytes = bytes;
  for (const TCell& c : {cell(TCellKind::Text, 0, 2), cell(TCellKind::Empty, 0, 0), date, logical,
                         amount}) {
    const auto at = c.Text.empty() ? 0 : static_cast<std::size_t>(c.Text.data() - bytes.data());
    const TCell back = lines.CellOf(TTypedLines::Keep(c, at));
    EXPECT_EQ(back.Kind, c.Kind);
    EXPECT_EQ(back.Text, c.Text);
    EXPECT_EQ(back.Integer, c.Integer);
    EXPECT_EQ(back.Year, c.Year);
    EXPECT_EQ(back.Month, c.Month);
    EXPECT_EQ(back.Day, c.Day);
    EXPECT_EQ(back.Decimals, c.Decimals);
  }
  const TCell back = lines.CellOf(TTypedLines::Keep(big, 12));
  EXPECT_EQ(back.Kind, TCellKind::Text);
  EXPECT_EQ(back.Text, "1");
}

TEST(XlsxSerials, DaysAsExcelCountsThem) {
  // Excel counts a 29 February 1900 that never was, as day 60: 28 February is 59 and 1 March 61.
  // From there on the serial is the days since 1970 plus 25569, so 25 December 2020 is 18621 +
  // 25569 = 44190.
  const struct {
    int Y, M, D;
    std::int64_t Serial;
  } cases[] = {
      {1900, 1, 1, 1},    {1900, 2, 28, 59},  {1900, 3, 1, 61},          {1970, 1, 1, 25569},
      {2020, 12, 25, 44190}, {2024, 2, 29, 45351}, {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TXlsxRows::ExcelSerial(c.Y, c.M, c.D), c.Serial) << c.Y << "-" << c.M << "-" << c.D;
}

// A part and an archive past 4 GiB: the sizes and offsets go in ZIP64
// records, as a reader finds them. The data itself is not kept (only the
// archive's records are looked at).
TEST(XlsxZip, PartsPast4GiBGetZip64Records) {
  std::string kept;
  std::uint64_t total = 0;
  // The deflated size alone is past 32 bits, and so is the size, 9 times as large. The part after
  // it then starts past 4 GiB, so its offset needs ZIP64 while its sizes do not.
  const std::uint64_t kBig = (5ull << 30) + 123;
  TZipWriter zip([&](std::string_view bytes) {
    // Big blocks are only counted, so the 5 GiB are never held in memory. This works as long as
    // Finish writes its records in pieces below 4096 bytes; a larger one would be missing from
    // kept.
    if (bytes.size() < 4096) kept.append(bytes);
    total += bytes.size();
  });
  zip.Add("small.xml", "<a/>");
  // The CRC is made up: the part is never inflated here, and the value only has to come back from
  // the directory.
  zip.Begin("big.xml", 0x12345678u, kBig, kBig * 9);
  const std::string block(1 << 20, '\0');
  for (std::uint64_t left = kBig; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    zip.Data(std::string_view(block.data(), n));
    left -= n;
  }
  zip.Add("after.xml", "<b/>");
  const std::size_t beforeEnd = kept.size();
  zip.Finish();
  // kept holds the small parts' bytes and the central directory, at the
  // end of total.
  const std::uint64_t base = total - (kept.size() - beforeEnd);
  const std::string tail = kept.substr(beforeEnd);
  const auto entries = CentralDirectory(tail, base);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].Name, "big.xml");
  EXPECT_EQ(entries[1].Size, kBig * 9);
  EXPECT_EQ(entries[1].Deflated, kBig);
  EXPECT_EQ(entries[1].Crc, 0x12345678u);
  EXPECT_EQ(entries[2].Name, "after.xml");
  EXPECT_GT(entries[2].Offset, kBig);
  EXPECT_EQ(entries[0].Offset, 0u);
}

// The same archive read by another reader (Python's zipfile, from a sparse
// file: the part's bytes are holes), which finds the sizes and offsets
// past 4 GiB where ZIP64 puts them.
TEST_F(XlsxBook, AnotherReaderFindsThePartsPast4GiB) {
  if (std::system("/usr/bin/python3 -c 'import zipfile' 2>/dev/null") != 0)
    GTEST_SKIP() << "no python3 here";
  const std::string path = dir_ + "/big.zip";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::uint64_t kBig = (4ull << 30) + 4096;
  const std::string block(1 << 20, '\0');
  TZipWriter zip([&](std::string_view bytes) {
    // The bulk is told by its address, which works as long as TZipWriter hands on the caller's
    // bytes without copying them. Seeking past the end and writing later leaves a hole that reads
    // as zeros.
    if (bytes.data() == block.data())
      ASSERT_GE(::lseek(fd, static_cast<off_t>(bytes.size()), SEEK_CUR), 0);
    else
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  });
  zip.Add("a.xml", "<a/>");
  // The CRC of 0 and the zeros given as data are no real deflated part. That does not matter, as
  // the script only lists this part and reads the contents of z.xml alone.
  zip.Begin("big.xml", 0, kBig, kBig + 1);
  for (std::uint64_t left = kBig; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    zip.Data(std::string_view(block.data(), n));
    left -= n;
  }
  zip.Add("z.xml", "<z/>");
  zip.Finish();
  ::close(fd);
  const std::string cmd = "/usr/bin/python3 -c 'import sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.argv[1])\n"
                          "for i in z.infolist(): print(i.filename, i.file_size, i.compress_size, "
                          "i.header_offset)\n"
                          "print(z.read(\"z.xml\").decode())' " + path;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(::pclose(p), 0) << out;
  const std::string big = "big.xml " + std::to_string(kBig + 1) + " " + std::to_string(kBig) + " ";
  EXPECT_NE(out.find(big), std::string::npos) << out;
  EXPECT_NE(out.find("\n<z/>\n"), std::string::npos) << out;
  // The first mention of z.xml must be the one in the listing, with its 4 bytes as the size.
  EXPECT_EQ(out.find("z.xml 4 "), out.find("z.xml")) << out;
}

TEST_F(XlsxBook, AFullDiskWhereTheRowsWaitKeepsTheOldFileAndLeavesNothing) {
  const std::string out = dir_ + "/out.xlsx";
  Export(out, 20, 0);
  const std::string old = ReadAll(out);
  // Every write in the folder fails: the rows' first piece meets it.
  ravelin_fail_writes(dir_.c_str(), ENOSPC, 0);
  for (const int workers : {0, 2}) {
    try {
      Export(out, 3000, workers);
      ADD_FAILURE() << "no failure told";
    } catch (const EFileError& e) {
      // The message has to name the workbook asked for, whichever file the failed write was on.
      EXPECT_NE(std::string(e.what()).find(out), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(ReadAll(out), old);
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"out.xlsx"});
  }
}

// A caller that goes on after the failure is told it again: a Commit then
// does not report a workbook that was never written.
TEST_F(XlsxBook, AfterAFailureCommitFailsAgain) {
  const std::string out = dir_ + "/out.xlsx";
  TRowFormatOptions options;
  options.Out = out;
  TXlsxRows rows(options);
  rows.PieceLines = 10;
  TFileReader reader;
  reader.Options.Locale = TLocaleSettings::Iso();
  reader.Options.Workers = 0;
  reader.Sink.LineConsumer = &rows;
  const std::string data = Data(500);
  TMemoryStream stream(data);
  ravelin_fail_writes(dir_.c_str(), ENOSPC, 0);
  // The failure may come out of the decoding or of the first Commit; either will do here.
  try {
    reader.DecodeWithLayout(Layout(), stream);
    rows.Commit();
    ADD_FAILURE() << "no failure told";
  } catch (const EFileError&) {
  }
  // Writing works again from here, so the Commit below can only fail because rows remembers the
  // earlier failure.
  ravelin_fail_writes(nullptr, 0, 0);
  EXPECT_THROW(rows.Commit(), EFileError);
  // rows is still alive at this point, so the cleaning up can't be left to its destructor.
  EXPECT_TRUE(FilesIn(dir_).empty());
}

TEST_F(XlsxBook, ARunGivenUpMidwayKeepsTheOldFileAndLeavesNothing) {
  const std::string out = dir_ + "/out.xlsx";
  Export(out, 20, 0);
  const std::string old = ReadAll(out);
  {
    // The block ends rows before the folder is looked at, so both Abort and the destructor have
    // run by then.
    TRowFormatOptions options;
    options.Out = out;
    TXlsxRows rows(options);
    rows.PieceLines = 10;
    TFileReader reader;
    reader.Options.Locale = TLocaleSettings::Iso();
    reader.Options.Workers = 0;
    reader.Sink.LineConsumer = &rows;
    const std::string data = Data(500);
    TMemoryStream stream(data);
    reader.DecodeWithLayout(Layout(), stream);
    // Pieces made and kept, and then the user cancels.
    rows.Abort();
  }
  EXPECT_EQ(ReadAll(out), old);
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"out.xlsx"});
}

}  // namespace
