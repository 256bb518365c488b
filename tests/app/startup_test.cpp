#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host.hpp"
#include "util/json.hpp"

namespace stdfs = std::filesystem;
using quittel::Json;

namespace {

struct RunResult {
  int exitCode;
  std::string output;
};

RunResult run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) output += buf.data();
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

stdfs::path tempDir(const std::string& name) {
  auto dir = stdfs::temp_directory_path() / ("quittel-" + name + "-" + std::to_string(getpid()));
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

// A browser-mode process on a free loopback port, stopped at the end of the test.
class BrowserMode {
 public:
  explicit BrowserMode(std::vector<std::pair<std::string, std::string>> env = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      const auto data = tempDir("browser-data");
      setenv("QUITTEL_DATA", data.c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      execl(QUITTEL_EXE, QUITTEL_EXE, "--browser", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{64})/)"))) {
      throw std::runtime_error("no start URL in: " + line);
    }
    port = std::stoi(m[1]);
    token = m[2];
  }
  ~BrowserMode() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int port = 0;
  std::string token;

 private:
  pid_t pid_ = -1;
};

// Whether this build honours the development hooks (scripts/test builds with them).
constexpr bool kDevHooks =
#ifdef QUITTEL_DEV_HOOKS
    true;
#else
    false;
#endif

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// The headless entry prints results, refuses bad arguments and unknown commands with exit 2.
TEST(Startup, HeadlessCall) {
  auto info = run(std::string(QUITTEL_EXE) + " call app_info '{}'");
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_EQ(info.output, "{\"appVersion\":\"2.0.2\",\"mode\":\"single\"}\n");

  auto bad = run(std::string(QUITTEL_EXE) + " call customer_save '{\"id\":\"a\"}'");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.output.rfind("invalid args", 0), 0u) << bad.output;

  EXPECT_EQ(run(std::string(QUITTEL_EXE) + " call no_such_command '{}'").exitCode, 2);
}

// "-" takes the arguments from standard input, so documents larger than the argument list can
// carry (about 128 KB per argument) pass; the refusals are those of the argument form.
TEST(Startup, HeadlessCallReadsStandardInput) {
  const auto dir = tempDir("stdin-call");
  Json lines = Json::array();
  for (int i = 0; i < 4000; ++i) {
    lines.push_back({{"name", "Position " + std::to_string(i) + std::string(40, 'x')},
                     {"description", ""}, {"qty", "1"}, {"unit", "Stk"}, {"price", "1,50"}, {"rate", "19"}});
  }
  const std::string args = Json{{"lines", lines}}.dump();
  ASSERT_GT(args.size(), 300'000u);
  std::ofstream(dir / "args.json") << args;
  auto big = run(std::string(QUITTEL_EXE) + " call invoice_editor_lines - < " + quoted((dir / "args.json").string()));
  ASSERT_EQ(big.exitCode, 0) << big.output.substr(0, 300);
  const Json converted = Json::parse(big.output, nullptr, false);
  ASSERT_TRUE(converted.is_array());
  EXPECT_EQ(converted.size(), 4000u);
  EXPECT_EQ(converted[3999]["netPrice"], "1.5");

  auto refused = run("printf '%s' '{\"id\":\"a\"}' | " + std::string(QUITTEL_EXE) + " call customer_save -");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.output.rfind("invalid args", 0), 0u) << refused.output;
  EXPECT_EQ(run(std::string(QUITTEL_EXE) + " call app_info - < /dev/null").exitCode, 64);
  EXPECT_EQ(run("echo '{' | " + std::string(QUITTEL_EXE) + " call app_info -").exitCode, 64);
  stdfs::remove_all(dir);
}

// Command-line mistakes end with a usage message and exit code 64, never with an exception.
TEST(Startup, BadPortIsAUsageError) {
  for (const char* port : {"abc", "70000", "-1", "12ab", "", "99999999999999999999"}) {
    auto r = run("timeout 10 " + std::string(QUITTEL_EXE) + " --browser --port " + quoted(port));
    EXPECT_EQ(r.exitCode, 64) << port << ": " << r.output;
    EXPECT_NE(r.output.find("usage"), std::string::npos) << r.output;
  }
  EXPECT_EQ(run("timeout 10 " + std::string(QUITTEL_EXE) + " --browser --port").exitCode, 64);
}

// An empty QUITTEL_DATA counts as unset: the data folder is the one below LOCALAPPDATA.
TEST(Startup, EmptyDataVariableMeansUnset) {
  const auto dir = tempDir("empty-data");
  auto r = run("cd " + quoted(dir.string()) + " && QUITTEL_DATA= LOCALAPPDATA=" + quoted((dir / "local").string()) +
               " " + QUITTEL_EXE + " call seller_get '{}'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "null\n");
  EXPECT_TRUE(stdfs::exists(dir / "local" / "Quittel" / "quittel.db"));
  stdfs::remove_all(dir);
}

// The interface folder of the development hooks is served only by builds for tests; the program
// as shipped serves its compiled-in interface whatever QUITTEL_UI_DIR says.
TEST(Startup, InterfaceFolderOnlyInTestBuilds) {
  const auto ui = tempDir("ui-dir");
  std::ofstream(ui / "index.html") << "<!doctype html><title>from QUITTEL_UI_DIR</title>";
  BrowserMode server({{"QUITTEL_UI_DIR", ui.string()}});
  httplib::Client client("127.0.0.1", server.port);
  auto start = client.Get(("/" + server.token + "/").c_str());
  ASSERT_TRUE(start);
  EXPECT_EQ(start->body.find("from QUITTEL_UI_DIR") != std::string::npos, kDevHooks) << start->body.substr(0, 200);
  stdfs::remove_all(ui);
}

// Three arguments starting with --archive-dir run the one-shot job: a result file, no window.
TEST(Startup, ArchiveDirModeWritesResultWithoutWindow) {
  const auto dir = tempDir("archive-dir-mode");
  const auto result = dir / "result.json";
  // No DISPLAY: if a window were attempted the process would fail to start the shell.
  auto r = run("env -u DISPLAY -u WAYLAND_DISPLAY QUITTEL_DATA=" + (dir / "data").string() + " QUITTEL_ARCHIVE=" +
               (dir / "archive").string() + " " + QUITTEL_EXE + " --archive-dir reset " + result.string());
  EXPECT_TRUE(stdfs::exists(result)) << r.output;
  EXPECT_EQ(r.output.find("konnte nicht gestartet"), std::string::npos) << r.output;
  const Json written = Json::parse(std::ifstream(result), nullptr, false);
  EXPECT_TRUE(written.is_object());
  stdfs::remove_all(dir);
}

// The browser mode needs the token and a loopback Host; pages carry the security policy. The
// token travels in the start address and the call header only, never in a cookie.
TEST(Startup, BrowserModeGuardsAccess) {
  BrowserMode server;
  httplib::Client client("127.0.0.1", server.port);
  const std::string prefix = "/" + server.token;

  auto start = client.Get((prefix + "/").c_str());
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);
  EXPECT_EQ(start->get_header_value("Content-Security-Policy"), quittel::app::contentSecurityPolicy());
  EXPECT_FALSE(start->has_header("Set-Cookie"));
  EXPECT_NE(start->body.find("bridge.js"), std::string::npos);
  auto bridge = client.Get((prefix + "/bridge.js").c_str());
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->status, 200);
  EXPECT_NE(bridge->body.find("X-Quittel-Token"), std::string::npos);
  EXPECT_EQ(bridge->body.find(server.token), std::string::npos);
  EXPECT_EQ(client.Get(prefix.c_str())->get_header_value("Location"), prefix + "/");

  for (const std::string& path : std::vector<std::string>{"/", "/bridge.js", "/?token=" + server.token,
                                                          "/" + std::string(64, '0') + "/", prefix + "x/",
                                                          "/x" + prefix + "/"}) {
    auto refused = client.Get(path.c_str());
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 403) << path;
  }
  // A page at the token's address cannot call without the header.
  EXPECT_EQ(client.Post((prefix + "/__quittel/call").c_str(), R"({"command":"app_info"})", "application/json")->status,
            403);
  EXPECT_EQ(client.Post("/__quittel/call", R"({"command":"app_info"})", "application/json")->status, 403);

  const httplib::Headers withToken = {{"X-Quittel-Token", server.token}};
  auto call = client.Post("/__quittel/call", withToken, R"({"command":"app_info","args":{}})", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->body, R"({"ok":true,"value":{"appVersion":"2.0.2","mode":"single"}})");

  auto refused = client.Post("/__quittel/call", withToken, R"({"command":"customer_save","args":{"id":"a"}})",
                             "application/json");
  const Json reply = Json::parse(refused->body);
  EXPECT_FALSE(reply["ok"].get<bool>());
  EXPECT_EQ(reply["error"].get<std::string>().rfind("invalid args", 0), 0u);

  // Deep nesting is refused before it is parsed (it would exhaust the stack when copied).
  const std::string deep = R"({"command":"app_info","args":{"a":)" + std::string(50000, '[') + std::string(50000, ']') + "}}";
  auto nested = client.Post("/__quittel/call", withToken, deep, "application/json");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->body, R"({"ok":false,"error":"invalid-call"})");
  const std::string within = R"({"command":"app_info","args":{"a":)" + std::string(200, '[') + std::string(200, ']') + "}}";
  EXPECT_EQ(Json::parse(client.Post("/__quittel/call", withToken, within, "application/json")->body)["ok"], true);

  // DNS rebinding: right token, foreign Host name.
  httplib::Headers rebound = {{"X-Quittel-Token", server.token}, {"Host", "attacker.example:" + std::to_string(server.port)}};
  EXPECT_EQ(client.Get((prefix + "/").c_str(), rebound)->status, 403);
  // A foreign page posting with the token is refused by its Origin.
  httplib::Headers foreign = {{"X-Quittel-Token", server.token}, {"Origin", "http://attacker.example"}};
  EXPECT_EQ(client.Post("/__quittel/call", foreign, R"({"command":"app_info"})", "application/json")->status, 403);
}

// A request without the token is answered before its body is read, and a client that stops
// sending is dropped after the read timeout: neither holds the browser mode.
TEST(Startup, BrowserModeRefusesSlowAnonymousClients) {
  BrowserMode server;
  auto connectTo = [&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
    timeval wait{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
  };
  // The response head, read up to its blank line.
  auto answerHead = [](int fd) {
    std::string text;
    char c;
    while (text.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) text += c;
    return text;
  };
  // True when the server closes the connection (rather than the 15 s receive timeout ending it).
  auto closedByServer = [](int fd) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
    }
    return n == 0;
  };
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n";

  // Announces 50 MB and sends none of it: refused at once, and dropped after the read timeout.
  const int announced = connectTo();
  const std::string head = "POST /__quittel/call HTTP/1.1\r\n" + host + "Content-Length: 50000000\r\n\r\n";
  ASSERT_EQ(send(announced, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(answerHead(announced).rfind("HTTP/1.1 403", 0), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_TRUE(closedByServer(announced));
  close(announced);

  // Clients that stall in their headers do not keep the page from calling.
  std::vector<int> stalled;
  for (int i = 0; i < 12; ++i) {
    stalled.push_back(connectTo());
    const std::string partial = "GET / HTTP/1.1\r\n";
    send(stalled.back(), partial.data(), partial.size(), 0);
  }
  httplib::Client client("127.0.0.1", server.port);
  client.set_read_timeout(3, 0);
  auto call = client.Post("/__quittel/call", {{"X-Quittel-Token", server.token}}, R"({"command":"app_info"})",
                          "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  for (int fd : stalled) close(fd);

  // An endless request head is cut off at its bound and answered 431; the server stays small.
  const int flood = connectTo();
  std::string lines = "GET / HTTP/1.1\r\n" + host;
  for (int i = 0; i < 200; ++i) lines += "X-F: " + std::string(100, 'a') + "\r\n";
  send(flood, lines.data(), lines.size(), MSG_NOSIGNAL);
  EXPECT_EQ(answerHead(flood).rfind("HTTP/1.1 431", 0), 0u);
  close(flood);

  // A head trickled one byte a second is dropped at its deadline (408), long before it ends,
  // while forty such clients leave the page's calls answered.
  std::vector<int> trickling;
  for (int i = 0; i < 40; ++i) trickling.push_back(connectTo());
  const auto started = std::chrono::steady_clock::now();
  std::string answer;
  for (int second = 0; second < 12 && answer.empty(); ++second) {
    for (int fd : trickling) send(fd, "G", 1, MSG_NOSIGNAL);
    auto during = client.Post("/__quittel/call", {{"X-Quittel-Token", server.token}}, R"({"command":"app_info"})",
                              "application/json");
    ASSERT_TRUE(during) << "second " << second;
    EXPECT_EQ(during->status, 200);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    pollfd p{trickling.front(), POLLIN, 0};
    if (poll(&p, 1, 0) == 1) answer = answerHead(trickling.front());
  }
  EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  for (int fd : trickling) close(fd);
}

// The real window under Xvfb loads the page and answers a command over the script-message
// channel; the web process runs in its sandbox.
TEST(Startup, DesktopWindowRoundTrip) {
  if (run("command -v xvfb-run").exitCode != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const auto dir = tempDir("desktop");
  const auto probe = dir / "probe.json";
  // The program as shipped ignores the development hooks: a probe script of its own and an
  // interface folder must change nothing.
  std::string hooks;
  if (!kDevHooks) {
    std::ofstream(dir / "hook.js") << "return JSON.stringify({ title: 'hooked' });";
    stdfs::create_directories(dir / "ui");
    std::ofstream(dir / "ui" / "index.html") << "<!doctype html><title>hooked</title>";
    hooks = " QUITTEL_SHELL_PROBE_SCRIPT=" + (dir / "hook.js").string() + " QUITTEL_UI_DIR=" + (dir / "ui").string();
  }
  // "--archive-dir" with fewer than three arguments starts the window; GTK never sees them.
  auto r = run("QUITTEL_DATA=" + (dir / "data").string() + " QUITTEL_SHELL_PROBE=" + probe.string() + hooks +
               " timeout 90 xvfb-run -a " + QUITTEL_EXE + " --archive-dir reset");
  ASSERT_TRUE(stdfs::exists(probe)) << r.output;
  const Json report = Json::parse(std::ifstream(probe), nullptr, false);
  ASSERT_TRUE(report.is_object()) << r.output;
  EXPECT_EQ(report["title"], "Quittel");
  EXPECT_TRUE(report["shell"].get<bool>());
  EXPECT_EQ(report["info"].dump(), R"({"appVersion":"2.0.2","mode":"single"})");
  EXPECT_EQ(report["refused"].get<std::string>().rfind("invalid args", 0), 0u);
  stdfs::remove_all(dir);
}

// Smoke test of the main road in the real window under Xvfb: a Word invoice dropped on the
// new-invoice screen is reviewed, confirmed and issued as ZUGFeRD into the archive.
TEST(Startup, DesktopWindowIssuesAWordInvoice) {
  if (run("command -v xvfb-run").exitCode != 0) GTEST_SKIP() << "xvfb-run is not installed";
  if (!kDevHooks) GTEST_SKIP() << "needs the development hooks (scripts/test builds with QUITTEL_DEV_HOOKS=ON)";
  const stdfs::path fixture =
      stdfs::path(QUITTEL_SOURCE_DIR) / "tests" / "recognition" / "fixtures" / "invoices" / "tabelle-word.docx";
  std::ifstream catalogueFile(stdfs::path(QUITTEL_SOURCE_DIR) / "ui" / "src" / "texts" / "catalogue.json");
  const Json texts = Json::parse(catalogueFile, nullptr, false);
  ASSERT_TRUE(texts.is_object());
  std::ifstream docx(fixture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(docx)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  std::string hex;
  for (unsigned char c : bytes) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  const Json labels = {{"nav", texts["nav.newInvoice"]},
                       {"confirm", texts["review.confirm"]},
                       {"create", texts["flow.create"]},
                       {"hex", hex}};
  const std::string script = "const labels = " + labels.dump() + ";\n" + R"JS(
    const wait = async (test, ms) => {
      const until = Date.now() + ms;
      for (;;) {
        const value = test();
        if (value || Date.now() > until) return value;
        await new Promise((r) => setTimeout(r, 100));
      }
    };
    const button = (text) =>
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
    const report = (stage, extra = {}) =>
      JSON.stringify({ stage, ...extra, text: document.body.innerText.slice(0, 3000) });
    if (!(await wait(() => button(labels.nav), 20000))) return report('start');
    button(labels.nav).click();
    const input = await wait(() => document.querySelector('input[type=file]'), 10000);
    if (!input) return report('picker');
    const bytes = new Uint8Array(labels.hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(labels.hex.substr(2 * i, 2), 16);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'tabelle-word.docx'));
    input.closest('div').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }),
    );
    const confirm = await wait(() => {
      const b = button(labels.confirm);
      return b && !b.disabled ? b : null;
    }, 60000);
    if (!confirm) return report('review');
    confirm.click();
    const create = await wait(() => button(labels.create), 10000);
    if (!create) return report('issue');
    create.click();
    const outcome = await wait(() => {
      const box = document.querySelector('[data-testid=issue-outcome]');
      return box && box.innerText.trim() !== '' ? box.innerText : null;
    }, 180000);
    return report('done', { outcome });
  )JS";
  const auto dir = tempDir("desktop-issue");
  const auto probe = dir / "probe.json";
  const auto scriptFile = dir / "probe.js";
  std::ofstream(scriptFile) << script;
  const std::string env = "QUITTEL_DATA=" + (dir / "data").string() + " QUITTEL_ARCHIVE=" + (dir / "archive").string();
  stdfs::create_directories(dir / "archive");
  auto r = run(env + " QUITTEL_SHELL_PROBE=" + probe.string() + " QUITTEL_SHELL_PROBE_SCRIPT=" +
               scriptFile.string() + " timeout 300 xvfb-run -a " + QUITTEL_EXE);
  ASSERT_TRUE(stdfs::exists(probe)) << r.output;
  const Json report = Json::parse(std::ifstream(probe), nullptr, false);
  ASSERT_TRUE(report.is_object()) << r.output;
  ASSERT_EQ(report.value("stage", ""), "done") << report.dump(2);
  EXPECT_NE(report.value("outcome", "").find("RE-2025-0101"), std::string::npos) << report.dump(2);
  auto listed = run(env + " " + QUITTEL_EXE + " call invoice_list '{}'");
  const Json list = Json::parse(listed.output, nullptr, false);
  ASSERT_TRUE(list.is_array()) << listed.output;
  ASSERT_EQ(list.size(), 1u) << listed.output;
  EXPECT_EQ(list[0]["number"], "RE-2025-0101");
  EXPECT_EQ(list[0]["files"].size(), 2u);
  auto verified = run(env + " " + QUITTEL_EXE + " call archive_verify '{}'");
  EXPECT_NE(verified.output.find("\"ok\":true"), std::string::npos) << verified.output;
  stdfs::remove_all(dir);
}

// The office add-in's hand-over: the window started with "--import <file>" (and a switch nobody
// knows, which GTK must never see) opens and shows the handed-over invoice on the issuing
// screen; the inbox file is marked as read.
TEST(Startup, DesktopWindowOpensTheHandOver) {
  if (run("command -v xvfb-run").exitCode != 0) GTEST_SKIP() << "xvfb-run is not installed";
  std::ifstream catalogueFile(stdfs::path(QUITTEL_SOURCE_DIR) / "ui" / "src" / "texts" / "catalogue.json");
  const Json texts = Json::parse(catalogueFile, nullptr, false);
  ASSERT_TRUE(texts.is_object());
  const auto dir = tempDir("desktop-import");
  const auto inbox = dir / "local" / "Quittel" / "inbox";
  stdfs::create_directories(inbox);
  const Json payload = {
      {"schema", "quittel-import/1"},
      {"source", "word"},
      {"format", "xrechnung-cii"},
      {"buyerType", "company"},
      {"invoice",
       {{"typeCode", "380"},
        {"number", ""},
        {"issueDate", "2026-03-02"},
        {"currency", "EUR"},
        {"seller", {{"name", "Malerbetrieb Sonnenschein GmbH"}, {"address", {{"countryCode", "DE"}}}}},
        {"buyer", {{"name", "Stadtverwaltung Übergabestadt"}, {"address", {{"countryCode", "DE"}}}}},
        {"lines", Json::array({{{"id", "1"}, {"name", "Innenanstrich"}, {"quantity", "2"}, {"unitCode", "HUR"},
                                {"netPrice", "48.00"}, {"vatCategory", "S"}, {"vatRate", "19"}}})}}}};
  std::ofstream(inbox / "rechnung.json") << payload.dump();
  std::string title = texts["import.title"].get<std::string>();
  title.replace(title.find("{source}"), 8, texts["import.source.word"].get<std::string>());
  const Json labels = {{"title", title}, {"buyer", "Stadtverwaltung Übergabestadt"}};
  const std::string script = "const labels = " + labels.dump() + ";\n" + R"JS(
    const until = Date.now() + 60000;
    const shown = () => document.body && document.body.innerText.includes(labels.buyer) &&
                        document.body.innerText.includes(labels.title);
    while (!shown() && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
    const current = document.querySelector('nav [aria-current="page"]');
    return JSON.stringify({ title: document.title, shown: shown(), nav: current ? current.innerText.trim() : null,
                            text: document.body ? document.body.innerText.slice(0, 3000) : '' });
  )JS";
  std::ofstream(dir / "probe.js") << script;
  const auto probe = dir / "probe.json";
  auto r = run("QUITTEL_DATA=" + (dir / "data").string() + " LOCALAPPDATA=" + (dir / "local").string() +
               " QUITTEL_SHELL_PROBE=" + probe.string() + " QUITTEL_SHELL_PROBE_SCRIPT=" + (dir / "probe.js").string() +
               " timeout 120 xvfb-run -a " + QUITTEL_EXE + " --no-such-switch --import " +
               quoted((inbox / "rechnung.json").string()) + " --sync");
  EXPECT_EQ(r.output.find("Unknown option"), std::string::npos) << r.output;
  ASSERT_TRUE(stdfs::exists(probe)) << r.output;
  const Json report = Json::parse(std::ifstream(probe), nullptr, false);
  ASSERT_TRUE(report.is_object()) << r.output;
  EXPECT_EQ(report["title"], "Quittel");
  if (kDevHooks) {
    EXPECT_TRUE(report["shown"].get<bool>()) << report.dump(2);
    EXPECT_EQ(report["nav"], texts["nav.newInvoice"]) << report.dump(2);
  }
  // The interface asked for the hand-over: the inbox file carries the read marker.
  for (int i = 0; i < 50 && !stdfs::exists(inbox / "rechnung.gelesen"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(stdfs::exists(inbox / "rechnung.gelesen"));
  EXPECT_FALSE(stdfs::exists(inbox / "rechnung.json"));
  stdfs::remove_all(dir);
}

// An archive move holds the database's write lock from its first check to the switch of the
// setting: while another process holds that lock, the move waits for it (and gives up with
// "store" after the busy timeout) instead of copying an archive that may still grow.
TEST(Startup, ArchiveMoveWaitsForTheDatabaseWriteLock) {
  const auto dir = tempDir("move-lock");
  const std::string env = "env -u QUITTEL_ARCHIVE QUITTEL_DATA=" + (dir / "data").string() +
                          " HOME=" + (dir / "home").string() + " XDG_CONFIG_HOME=" + (dir / "config").string();
  ASSERT_EQ(run(env + " " + QUITTEL_EXE + " call invoice_list '{}'").exitCode, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "data" / "quittel.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto before = std::chrono::steady_clock::now();
  auto locked = run(env + " " + QUITTEL_EXE + " call archive_dir_reset '{}'");
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(4)) << locked.output;
  EXPECT_NE(locked.output.find("store"), std::string::npos) << locked.output;
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Without the other process the same call gets past the lock to the move's own checks.
  auto free = run(env + " " + QUITTEL_EXE + " call archive_dir_reset '{}'");
  EXPECT_EQ(free.output.find("\"store\""), std::string::npos) << free.output;
  stdfs::remove_all(dir);
}

// `quittel check` gives every official corpus instance its documented verdict (file names carry
// it), with the Schematron stylesheets run inside the program: no other program is on the PATH.
TEST(Startup, CheckCommandLineOverTheCorpus) {
  const stdfs::path corpus = stdfs::path(QUITTEL_SHARED_DIR) / "corpus" / "einvoices";
  if (!stdfs::exists(corpus)) GTEST_SKIP() << "corpus not installed";
  int checked = 0;
  for (const auto& entry : stdfs::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    const bool valid = name.find("_valid_") != std::string::npos;
    if (!valid && name.find("_invalid_") == std::string::npos) continue;
    auto r = run("env PATH=/nonexistent " + std::string(QUITTEL_EXE) + " check '" + entry.path().string() + "'");
    EXPECT_EQ(r.exitCode, valid ? 0 : 1) << name << "\n" << r.output;
    ++checked;
  }
  EXPECT_EQ(checked, 10);
}

// `quittel check` with several files or a folder checks them all in one process: a line per file
// in the order given, a summary, and the exit status of the worst file; a file that cannot be
// read or is no e-invoice is reported on its line and the files after it are still checked.
TEST(Startup, CheckCommandLineBatch) {
  const auto dir = tempDir("check-batch");
  std::string valid;
  {
    std::ifstream in(stdfs::path(QUITTEL_SOURCE_DIR) / "tests/xml/fixtures/small_cii.xml", std::ios::binary);
    valid.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(valid.empty());
  std::string wrongTotal = valid;  // grand total and amount due no longer match the lines (BR-CO-15)
  for (std::size_t at; (at = wrongTotal.find(">227.29<")) != std::string::npos;) wrongTotal.replace(at, 8, ">999.99<");
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string ok1 = write("a.xml", valid), ok2 = write("b.xml", valid);
  const std::string invalid = write("total.xml", wrongTotal);
  const std::string notInvoice = write("other.xml", "<a/>");
  const std::string missing = (dir / "missing.xml").string();
  const std::string empty = (dir / "empty").string();  // a folder without XML or PDF files
  stdfs::create_directories(empty);
  write("empty/notes.txt", "-");
  const std::string exe = std::string("env PATH=/nonexistent ") + QUITTEL_EXE + " check ";

  struct Case {
    std::vector<std::string> files;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{ok1, ok2}, 0},
      {{ok1, invalid, ok2}, 1},
      {{notInvoice, ok1}, 1},
      {{missing, ok1}, 2},
      {{ok1, empty, invalid, notInvoice}, 2},
      {{empty}, 2},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const auto& f : c.files) args += quoted(f) + " ";
    const auto text = run(exe + args);
    EXPECT_EQ(text.exitCode, c.exitCode) << text.output;
    const auto json = run(exe + args + "--json");
    EXPECT_EQ(json.exitCode, c.exitCode) << json.output;
  }

  const auto text = run(exe + quoted(ok1) + " " + quoted(missing) + " " + quoted(invalid) + " " + quoted(notInvoice) +
                        " " + quoted(empty) + " " + quoted(ok2));
  std::vector<std::string> lines;
  std::istringstream in(text.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 7u) << text.output;
  EXPECT_EQ(lines[0].rfind(ok1 + ": gültig – XRechnung 3.0.2 (CII)", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], missing + ": nicht geprüft – Die Datei lässt sich nicht lesen (einvoice-read).");
  EXPECT_EQ(lines[2].rfind(invalid + ": ungültig – XRechnung 3.0.2 (CII), 1 Fehler (BR-CO-15)", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind(notInvoice + ": abgelehnt – ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], empty + ": nicht geprüft – Der Ordner enthält keine XML- oder PDF-Datei (einvoice-folder-empty).");
  EXPECT_EQ(lines[5].rfind(ok2 + ": gültig", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6], "Zusammenfassung: 6 Dateien geprüft – 2 gültig, 1 ungültig, 1 abgelehnt, 2 nicht geprüft");

  // A folder stands for the XML and PDF files directly in it (any case of the extension), by name.
  const auto folder = dir / "eingang";
  stdfs::create_directories(folder / "unterordner");
  write("eingang/b.XML", valid);
  write("eingang/a.xml", wrongTotal);
  write("eingang/liesmich.txt", "-");
  write("eingang/unterordner/c.xml", valid);
  const auto inFolder = run(exe + quoted(folder.string()));
  EXPECT_EQ(inFolder.exitCode, 1) << inFolder.output;
  EXPECT_EQ(inFolder.output.find((folder / "a.xml").string() + ": ungültig"), 0u) << inFolder.output;
  EXPECT_NE(inFolder.output.find("\n" + (folder / "b.XML").string() + ": gültig"), std::string::npos) << inFolder.output;
  EXPECT_NE(inFolder.output.find("Zusammenfassung: 2 Dateien geprüft – 1 gültig, 1 ungültig"), std::string::npos)
      << inFolder.output;

  // JSON Lines: the check result of each file with its path and verdict, then the counts.
  const auto json = run(exe + quoted(invalid) + " " + quoted(missing) + " " + quoted(ok1) + " --json");
  std::vector<Json> records;
  std::istringstream jin(json.output);
  for (std::string line; std::getline(jin, line);) records.push_back(Json::parse(line));
  ASSERT_EQ(records.size(), 4u) << json.output;
  EXPECT_EQ(records[0]["file"], invalid);
  EXPECT_EQ(records[0]["verdict"], "invalid");
  EXPECT_EQ(records[0]["ok"], false);
  EXPECT_EQ(records[0]["report"]["findings"][0]["ruleId"], "BR-CO-15");
  EXPECT_EQ(records[1], Json::parse(R"({"file":")" + missing + R"(","verdict":"failed","error":"einvoice-read"})"));
  EXPECT_EQ(records[2]["verdict"], "valid");
  EXPECT_EQ(records[2]["summary"]["number"], "RE-2025-0001");
  EXPECT_EQ(records[3], Json::parse(R"({"summary":{"files":3,"valid":1,"invalid":1,"refused":0,"failed":1}})"));
  stdfs::remove_all(dir);
}

// The command-line modes start without the window's libraries and without libpq: the program
// itself names neither (the window is the module beside it, libpq is opened by the office
// store on first use), so `quittel check` does not map and relocate some 80 libraries first.
TEST(Startup, ProgramDoesNotLinkTheWindowOrTheOfficeLibraries) {
  if (run("command -v readelf").exitCode != 0) GTEST_SKIP() << "readelf is not installed";
  const auto needed = run(std::string("readelf -d ") + QUITTEL_EXE);
  ASSERT_EQ(needed.exitCode, 0) << needed.output;
  ASSERT_NE(needed.output.find("(NEEDED)"), std::string::npos) << needed.output;
  for (const char* library : {"libwebkit2gtk", "libgtk-3", "libjavascriptcoregtk", "libsoup", "libpq"}) {
    EXPECT_EQ(needed.output.find(library), std::string::npos) << library << "\n" << needed.output;
  }
}
