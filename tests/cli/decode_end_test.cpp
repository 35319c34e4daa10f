// `ravelin-cli decode`, `check` and `identify` at the end of a data file and
// on blank-padded amounts, run as a user runs them: exit codes and what
// each says, from byte cases of the real command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built command line through a shell in a scratch directory and judges it by exit code,
// captured text and written files. The fixture puts layouts and data on disk byte for byte, then
// hands back each run as a Ran, whose strings are copies because the next run overwrites the
// capture files. One test takes blank-padded amounts through decode, encode and a second decode,
// then compares what check says of both files. The other feeds a table of file endings to three
// commands and expects the same exit code from each.
struct Ran {
  int exit = -1;
  std::string out, err;
};

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as an empty string,
// so it shows up as a failed comparison.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CliEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's files.
    dir = fs::path(::testing::TempDir()) /
          ("cli-end-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // command reads them. An existing file of that name is replaced.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  Ran Cli(const std::string& args) {
    // Running inside dir lets the tests pass bare names, and messages then start with "d.ret"
    // instead of a path that changes per run. args reaches the shell unquoted, so its spaces
    // separate arguments.
    const std::string command = std::string("cd '") + dir.string() + "' && LC_ALL=C '" +
                                RAVELIN_CLI + "' " + args + " >out 2>err";
    const int status = std::system(command.c_str());
    // A shell that did not end normally gives -1, which matches no exit code expected here.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir / "out"), Slurp(dir / "err")};
  }
  fs::path dir;
};

const std::string kParams = "DATEFORMAT=\"ddmmyyyy\",LINETERMINATOR=\"CRLF\"\r\n";
// Built from kParams, which must stay defined above it. Lines are 4, 6 and 11 bytes for
// identifiers 0, 1 and 9.
const std::string kTrailer =
    kParams +
    "LINEID=\"0\",CLASS=0,TEXT=\"0\";SIZE=1,FIELD=A;SIZE=3;FORMAT=A\r\n"
    "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=V;SIZE=5.2;FORMAT=N\r\n"
    "LINEID=\"9\",CLASS=2,LINESIZE=11,TEXT=\"9\";SIZE=1,FIELD=TOTAL;SIZE=10.2;FORMAT=N\r\n";

// A blank-padded amount decodes to its own value, encodes back zero-padded
// to the same value, and check names each such field as a fault.
TEST_F(CliEnd, BlankPaddedAmountsKeepTheirValueThroughARoundTrip) {
  Write("l.rvl", kTrailer);
  // Five details pad V with blanks, four in front and the last behind; the trailer is zero-padded.
  // With two decimals, "  123" reads as 1.23 and "    5" as .05.
  Write("d.ret", "0ABC\r\n1 1234\r\n1  123\r\n1   12\r\n1    5\r\n11234 \r\n90000001234\r\n");
  const Ran decoded = Cli("decode l.rvl d.ret --iso");
  ASSERT_EQ(decoded.exit, 0) << decoded.err;
  const char* amounts[] = {"\"V\": \"12.34\"", "\"V\": \"1.23\"", "\"V\": \".12\"",
                           "\"V\": \".05\"", "\"TOTAL\": \"00000012.34\""};
  for (const char* a : amounts) EXPECT_NE(decoded.out.find(a), std::string::npos) << a;
  Write("rows.jsonl", decoded.out);
  const Ran encoded = Cli("encode l.rvl rows.jsonl --out back.ret --iso");
  ASSERT_EQ(encoded.exit, 0) << encoded.err;
  EXPECT_EQ(Slurp(dir / "back.ret"),
            "0ABC\r\n101234\r\n100123\r\n100012\r\n100005\r\n101234\r\n90000001234\r\n");
  const Ran again = Cli("decode l.rvl back.ret --iso");
  ASSERT_EQ(again.exit, 0) << again.err;
  // V now fills its five digits, so "01234" reads as 012.34 where " 1234" gave 12.34: same value,
  // longer text.
  for (const char* a : {"\"V\": \"012.34\"", "\"V\": \"001.23\"", "\"V\": \"000.12\"",
                        "\"V\": \"000.05\"", "\"TOTAL\": \"00000012.34\""})
    EXPECT_NE(again.out.find(a), std::string::npos) << a;
  EXPECT_EQ(Cli("check l.rvl back.ret").exit, 0);
  const Ran checked = Cli("check l.rvl d.ret");
  EXPECT_EQ(checked.exit, 1);
  EXPECT_NE(checked.out.find("Números com brancos: 5 ocorrências"), std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("d.ret, linha 2, colunas 2-6, campo V: o número \" 1234\""),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("d.ret, linha 6, colunas 2-6, campo V: o número \"1234 \""),
            std::string::npos)
      << checked.out;
}

// The final CR LF ends the data for decode, check and identify alike.
TEST_F(CliEnd, TheLastLinesTerminatorEndsTheData) {
  Write("t.rvl", kTrailer);
  Write("x.rvl", kParams + "LINEID=\"\",CLASS=1,FIELD=X;SIZE=3;FORMAT=A\r\n");
  Write("xyz.rvl", kParams +
                       "LINEID=\"\",CLASS=1,FIELD=X;SIZE=3;FORMAT=A,FIELD=Y;SIZE=1;FORMAT=A,"
                       "FIELD=Z;SIZE=2;FORMAT=A\r\n");
  Write("h.rvl", kParams + "LINEID=\"0\",CLASS=0,TEXT=\"0\";SIZE=1,FIELD=A;SIZE=3;FORMAT=A\r\n");
  // In the first case "9000001234" leaves 9 bytes for the 10 of TOTAL; were the final CR taken as
  // data, it would fill the field and hide the short line. Likewise "abc" fills X and leaves Y 0
  // of 1 bytes. Extra line ends and a closing 0x1A add no lines, hence "ok: 1 linhas".
  const struct {
    const char* layout;
    std::string data;
    int exit;               // of decode, check and identify alike
    std::string decodeErr;  // in decode's message (empty: none)
    std::string checkOut;   // in check's report
  } cases[] = {
      {"t.rvl", "0ABC\r\n101234\r\n9000001234\r\n", 1,
       "d.ret: Erro na linha 3, coluna 2:\ncampo TOTAL: O arquivo termina no meio do campo TOTAL: "
       "9 de 10 bytes.",
       "d.ret, linha 3: a linha tem 10 bytes"},
      {"xyz.rvl", "abc\r\n", 1,
       "d.ret: Erro na linha 1, coluna 4:\ncampo Y: O arquivo termina no meio do campo Y: 0 de 1 "
       "bytes.",
       "d.ret, linha 1: a linha tem 3 bytes"},
      {"x.rvl", "abcd\r\n", 1,
       "d.ret: Erro na linha 1, coluna 4:\nA linha tem 1 byte(s) além dos campos",
       "d.ret, linha 1, coluna 4: A linha tem 1 byte(s) além dos campos"},
      {"x.rvl", "abc\r\n\r\n\r\n\x1A", 0, "", "ok: 1 linhas"},
      {"t.rvl", "0ABC\r\n101234\r\n90000012345\r\n\r\n", 0, "", "ok: 3 linhas"},
      // a line of blanks is a line, after the trailer as after a header
      {"t.rvl", "0ABC\r\n101234\r\n90000012345\r\n    \r\n", 1, "d.ret: Erro na linha 4",
       "d.ret, linha 4: nenhum tipo de registro reconhece a linha"},
      {"h.rvl", "0ABC\r\n    \r\n", 1, "d.ret, linha 2: Detail   not found",
       "d.ret, linha 2: nenhum tipo de registro reconhece a linha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    Write("d.ret", c.data);
    const Ran decoded = Cli(std::string("decode ") + c.layout + " d.ret");
    EXPECT_EQ(decoded.exit, c.exit) << decoded.err;
    if (!c.decodeErr.empty()) {
      // Position 0 is required, so the message must open the error output; the report of check may
      // hold its text anywhere.
      EXPECT_EQ(decoded.err.find(c.decodeErr), 0u) << decoded.err;
    }
    EXPECT_EQ(decoded.out.find("\\r"), std::string::npos) << decoded.out;  // no value holds a CR
    const Ran checked = Cli(std::string("check ") + c.layout + " d.ret");
    EXPECT_EQ(checked.exit, c.exit);
    EXPECT_NE(checked.out.find(c.checkOut), std::string::npos) << checked.out;
    const Ran identified = Cli(std::string("identify d.ret ") + c.layout);
    EXPECT_EQ(identified.exit, c.exit) << identified.out;
  }
}

}  // namespace
