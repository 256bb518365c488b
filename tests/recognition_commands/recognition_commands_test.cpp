/*
 * Runs the built program as a child process and judges it by its exit code and the JSON it prints.
 * The helper call starts the program and collects both; ok builds on it for commands that must
 * succeed and returns the parsed answer. The main test is a chain: the document that was read goes
 * into parsing and recognition, the recognised fields go into learning a template, and that
 * template goes back into matching and recognition. The child processes of one test run share a
 * data folder.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/base64.hpp"
#include "util/json.hpp"

namespace quittel {
namespace {

namespace fs = std::filesystem;

// An exit code of -1 means that no pipe could be opened or that the child did not exit normally;
// real exit codes are not negative.
struct CallResult {
  int exitCode = -1;
  std::string out;
};

// Runs `quittel call <command> <json>` without a shell (the JSON travels as one argument) in a
// data folder of its own.
CallResult call(const std::string& command, const Json& args) {
  // Created on the first call and reused by later ones in this process; the process id keeps
  // parallel test runs apart.
  static const fs::path data = [] {
    fs::path d = fs::temp_directory_path() / ("quittel-recog-cmd-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  std::string json = args.dump();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  // The child sends its standard output into the pipe and replaces itself with the program. Code
  // 127 is reached only if that replacement fails, and _exit then skips the exit handlers
  // inherited from the test process. The parent closes its copy of the write end before reading,
  // because read reports the end of the output only when no writer is left.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::setenv("QUITTEL_DATA", data.c_str(), 1);
    ::execl(QUITTEL_EXE, QUITTEL_EXE, "call", command.c_str(), json.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  CallResult r;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  // The wait comes after the output has been drained. In the other order, a child that prints more
  // than the pipe holds would block on writing while the parent waits for it to end.
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

Json ok(const std::string& command, const Json& args) {
  CallResult r = call(command, args);
  // The ASSERT macros return without a value and cannot be used in a function with a result, so
  // the checks here record a failure and carry on.
  EXPECT_EQ(r.exitCode, 0) << command << ": " << r.out;
  // With exceptions switched off, output that is not JSON becomes a discarded value, and the next
  // check can show the raw text.
  Json j = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << command << ": " << r.out;
  return j;
}

// A file that cannot be opened gives an empty string and no error of its own.
std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const fs::path kInvoices = fs::path(QUITTEL_SOURCE_DIR) / "tests/recognition/fixtures/invoices";

// The parameter is the file name of a fixture; its expected values lie beside it under the same
// name with .truth.json added.
class RecognitionCommands : public ::testing::TestWithParam<std::string> {};

// One document read, recognised, learned as a template, matched and checked against its sums,
// each step through the program's command dispatcher, with the result shapes the interface
// relies on.
TEST_P(RecognitionCommands, ReadRecognizeLearnMatchAndCheck) {
  const std::string name = GetParam();
  Json truth = Json::parse(fileBytes(kInvoices / (name + ".truth.json")));
  // The length is tested first because size() - 4 would wrap around for a shorter name.
  const bool pdf = name.size() > 4 && name.substr(name.size() - 4) == ".pdf";

  // JSON strings cannot carry arbitrary bytes, so the file travels as base64.
  Json read = ok("document_read", {{"name", name}, {"data", base64Encode(fileBytes(kInvoices / name))}});
  // Exit code 0 only says that the command ran; this flag says whether the document was accepted.
  ASSERT_EQ(read.value("ok", false), true) << read.dump();
  Json doc = read["value"];
  EXPECT_EQ(doc["schema"], "quittel-document/1");
  EXPECT_EQ(doc["source"], pdf ? "pdf" : "docx");
  EXPECT_EQ(doc["fileName"], name);
  ASSERT_TRUE(doc["blocks"].is_array());
  ASSERT_FALSE(doc["blocks"].empty());
  for (const auto& b : doc["blocks"]) {
    ASSERT_TRUE(b["id"].is_string() && b["text"].is_string() && b["area"].is_string() && b["order"].is_number());
  }
  if (pdf) {
    // PDF lines carry their positioned pieces.
    bool spans = false;
    for (const auto& b : doc["blocks"]) spans = spans || (b.contains("spans") && !b["spans"].empty());
    EXPECT_TRUE(spans);
  }

  Json parsed = ok("document_parse", {{"json", doc}});
  ASSERT_EQ(parsed.value("ok", false), true) << parsed.dump();
  // Parsing must hand back an equal document, so one that was stored can be used again in place of
  // a fresh reading.
  EXPECT_EQ(parsed["value"], doc);

  Json recognized = ok("invoice_recognize", {{"document", doc}});
  ASSERT_EQ(recognized.value("ok", false), true) << recognized.dump();
  Json rec = recognized["value"];
  for (const char* key : {"invoice", "buyerType", "sellerIsSmallBusiness", "taxCase", "fields", "lineSources", "stated",
                          "findings"}) {
    EXPECT_TRUE(rec.contains(key)) << key;
  }
  ASSERT_TRUE(rec["fields"].is_object());
  for (const auto& [key, field] : rec["fields"].items()) {
    EXPECT_TRUE(field["value"].is_string() && field["confidence"].is_number() && field["sources"].is_array() &&
                field["rule"].is_string())
        << key;
  }
  EXPECT_EQ(rec["fields"]["number"]["value"], truth["number"]);
  EXPECT_EQ(rec["fields"]["issueDate"]["value"], truth["issueDate"]);
  EXPECT_EQ(rec["taxCase"], truth["taxCase"]);
  ASSERT_TRUE(rec["invoice"]["lines"].is_array());
  EXPECT_EQ(rec["invoice"]["lines"].size(), truth["lineCount"].get<std::size_t>());
  // Sources pair with invoice lines by position, so both lists need the same length.
  EXPECT_EQ(rec["lineSources"].size(), rec["invoice"]["lines"].size());
  ASSERT_TRUE(rec["stated"]["taxes"].is_array());
  ASSERT_TRUE(rec["stated"]["lines"].is_array());

  // The user confirms the proposal as it stands and remembers the layout.
  Json values = Json::object();
  // Only the plain values are passed on; confidence, sources and rule stay behind.
  for (const auto& [key, field] : rec["fields"].items()) values[key] = field["value"];
  Json learned = ok("template_learn", {{"document", doc},
                                       {"values", values},
                                       {"lines", rec["invoice"]["lines"]},
                                       {"name", "Vorlage " + name}});
  ASSERT_TRUE(learned.is_object()) << learned.dump();
  EXPECT_EQ(learned["version"], 1);
  EXPECT_EQ(learned["name"], "Vorlage " + name);
  ASSERT_TRUE(learned["id"].is_string());
  EXPECT_EQ(learned["id"].get<std::string>().rfind("v-", 0), 0u);
  EXPECT_TRUE(learned["fingerprint"].is_array());
  EXPECT_TRUE(learned["anchors"].is_object());

  // The same document finds its template again, given as object or as stored text.
  for (const Json& tpl : {learned, Json(learned.dump())}) {
    // The unreadable entry comes first on purpose. The expected index 1 shows that it is passed
    // over but still counted, so the index fits the caller's own list.
    Json match = ok("template_match", {{"document", doc}, {"templates", Json::array({"kaputt", tpl})}});
    ASSERT_TRUE(match.is_object()) << match.dump();
    EXPECT_EQ(match["index"], 1);
    EXPECT_EQ(match["id"], learned["id"]);
    EXPECT_GE(match["similarity"].get<double>(), 0.6);
  }
  Json withTemplate = ok("invoice_recognize", {{"document", doc}, {"template", learned}});
  ASSERT_EQ(withTemplate.value("ok", false), true) << withTemplate.dump();
  // Applying the template must not push out a number that was already read correctly.
  EXPECT_EQ(withTemplate["value"]["fields"]["number"]["value"], truth["number"]);

  // The recognised invoice agrees with the sums its document states.
  Json sums = ok("invoice_check_sums", {{"invoice", rec["invoice"]}, {"stated", rec["stated"]}});
  ASSERT_TRUE(sums.is_array()) << sums.dump();
  EXPECT_TRUE(sums.empty()) << sums.dump();
  // A changed price shows up as a line finding with the rule id and a German message.
  Json changed = rec["invoice"];
  // Only the unit price changes while the stated sums stay as printed, so the line no longer
  // multiplies out to its stated total.
  changed["lines"][0]["netPrice"] = "0.01";
  Json differing = ok("invoice_check_sums", {{"invoice", changed}, {"stated", rec["stated"]}});
  ASSERT_TRUE(differing.is_array());
  bool lineFinding = false;
  for (const auto& f : differing) {
    EXPECT_TRUE(f["ruleId"].is_string() && f["severity"].is_string() && f["message"].is_string()) << f.dump();
    lineFinding = lineFinding || f["ruleId"] == "RECOG-LINE-TOTAL";
  }
  EXPECT_TRUE(lineFinding) << differing.dump();
}

// Test names may hold only letters, digits and underscores, so the file name itself cannot serve.
// Its last three characters can, and they differ: ocx and pdf.
INSTANTIATE_TEST_SUITE_P(Fixtures, RecognitionCommands, ::testing::Values("tabelle-word.docx", "tabelle-word.pdf"),
                         [](const auto& info) { return info.param.substr(info.param.size() - 3); });

// Problems of the document are findings in a Result; broken arguments are error codes.
TEST(RecognitionCommandErrors, AnswersFindingsAndCodes) {
  // A refused document is still a regular answer with exit code 0, which is why ok can be used
  // here.
  Json refused = ok("document_read", {{"name", "rechnung.doc"}, {"data", base64Encode("alt")}});
  ASSERT_EQ(refused["ok"], false) << refused.dump();
  ASSERT_TRUE(refused["error"].is_array());
  EXPECT_EQ(refused["error"][0]["ruleId"], "FILE-OLD");
  EXPECT_EQ(refused["error"][0]["severity"], "fatal");

  Json invalid = ok("document_parse", {{"json", {{"schema", "x"}}}});
  ASSERT_EQ(invalid["ok"], false);
  EXPECT_EQ(invalid["error"][0]["ruleId"], "DOC-INVALID");
  EXPECT_EQ(invalid["error"][0]["message"], "Unbekanntes Dokumentformat.");

  // These arguments fail before there is a document to judge. The helper call is used directly
  // because ok would report the exit code 2 as a failure.
  CallResult badData = call("document_read", {{"name", "a.pdf"}, {"data", "%%%"}});
  EXPECT_EQ(badData.exitCode, 2);
  EXPECT_NE(badData.out.find("document-data"), std::string::npos) << badData.out;

  // The unknown schema that document_parse answers with a finding is an argument error for this
  // command.
  CallResult badDocument = call("template_match", {{"document", {{"schema", "x"}}}, {"templates", Json::array()}});
  EXPECT_EQ(badDocument.exitCode, 2);
  EXPECT_NE(badDocument.out.find("document"), std::string::npos) << badDocument.out;

  CallResult missing = call("invoice_recognize", Json::object());
  EXPECT_EQ(missing.exitCode, 2);
}

}  // namespace
}  // namespace quittel
