// Browser mode: the same interface and commands over HTTP on 127.0.0.1, for tests in a real
// browser. Access needs the per-process token (a cookie set by the start URL, or the
// X-Quittel-Token header) and a loopback Host header, so that other local users and web pages
// (also through DNS rebinding) cannot drive the program.
#include <httplib.h>

#include <iostream>
#include <openssl/crypto.h>

#include "app/assets.hpp"
#include "app/host.hpp"
#include "app/shell.hpp"
#include "util/sha256.hpp"

namespace quittel::app {
namespace {

bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookieValue(const httplib::Request& req, const std::string& name) {
  const std::string cookies = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < cookies.size()) {
    std::size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(pos, end - pos);
    pos = end + 1;
    const auto first = part.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    part = part.substr(first);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
  }
  return {};
}

void setSecurityHeaders(httplib::Response& res) {
  res.set_header("Content-Security-Policy", contentSecurityPolicy());
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

}  // namespace

int runBrowserMode(AppState& state, int port) {
  httplib::Server server;
  // Commands are small request/answer exchanges: send each answer at once instead of letting
  // Nagle's algorithm hold the body back for the delayed acknowledgement (~40 ms per call).
  server.set_tcp_nodelay(true);
  // The page keeps one connection for its calls; the library's default closes it after every
  // fifth request, and each new connection costs another handshake in the middle of typing.
  server.set_keep_alive_max_count(10000);
  unsigned char raw[32];
  randomBytes(raw, sizeof raw);
  const std::string token = toHex(raw, sizeof raw);

  int bound = -1;
  if (port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (server.bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) {
    std::cerr << "Quittel konnte nicht gestartet werden: port " << port << " on 127.0.0.1 is not available\n";
    return 1;
  }
  const std::string host = "127.0.0.1:" + std::to_string(bound);
  const std::string origin = "http://" + host;
  const std::string cookieName = "quittel_token_" + std::to_string(bound);

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const bool hostOk = req.get_header_value("Host") == host;
    const bool originOk = !req.has_header("Origin") || req.get_header_value("Origin") == origin;
    const bool tokenOk = sameSecret(cookieValue(req, cookieName), token) ||
                         sameSecret(req.get_header_value("X-Quittel-Token"), token) ||
                         (req.method == "GET" && req.path == "/" && sameSecret(req.get_param_value("token"), token));
    if (hostOk && originOk && tokenOk) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("Forbidden", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Get("/bridge.js", [](const httplib::Request&, httplib::Response& res) {
    setSecurityHeaders(res);
    res.set_content(bridgeScript(Transport::Http), "text/javascript; charset=utf-8");
  });
  server.Post("/__quittel/call", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(handleCall(state, req.body), "application/json");
  });
  server.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.matches[1];
    if (req.path == "/" && req.has_param("token")) {
      res.set_header("Set-Cookie", cookieName + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    auto asset = loadAsset(path);
    if (!asset) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    setSecurityHeaders(res);
    res.set_content(asset->body, asset->mime);
  });

  std::cout << "Quittel läuft im Browser-Modus: " << origin << "/?token=" << token << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}

}  // namespace quittel::app
