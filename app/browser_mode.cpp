// Browser mode: the same interface and commands over HTTP on 127.0.0.1, for tests in a real
// browser and for machines without a display. Access needs the per-process token and a
// loopback Host header, so that other local users and web pages (also through DNS rebinding)
// cannot drive the program. The token is handed over once, in the start address
// (http://127.0.0.1:<port>/<token>/): the page and its assets are served under that path, and
// the page keeps the token in memory and sends it as the X-Quittel-Token header with every
// call. No cookie carries it, since browsers send a host's cookies to every port of that host.
#include <httplib.h>

#include <iostream>
#include <openssl/crypto.h>

#include "app/assets.hpp"
#include "app/guarded_server.hpp"
#include "app/host.hpp"
#include "app/shell.hpp"
#include "util/sha256.hpp"

namespace quittel::app {
namespace {

bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void setSecurityHeaders(httplib::Response& res) {
  res.set_header("Content-Security-Policy", contentSecurityPolicy());
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

}  // namespace

int runBrowserMode(AppState& state, int port) {
  // A slow or endless request head waits in the server's gate, not on a worker: enough workers
  // for the page's calls and a few parallel clients. Bodies are limited to what the largest call
  // (a received file of 64 MiB in Base64) needs.
  GuardedServer server(32);
  // Commands are small request/answer exchanges: send each answer at once instead of letting
  // Nagle's algorithm hold the body back for the delayed acknowledgement (~40 ms per call).
  server.set_tcp_nodelay(true);
  // The page keeps one connection for its calls; the library's default closes it after every
  // fifth request, and each new connection costs another handshake in the middle of typing.
  server.set_keep_alive_max_count(10000);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.set_keep_alive_timeout(5);
  server.set_payload_max_length(std::size_t{96} << 20);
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

  const std::string prefix = "/" + token;
  // The page's own address: the token as the first path segment. Only lengths decide before the
  // constant-time comparison; no byte of the token is compared on its own.
  auto underToken = [&](const std::string& path) -> bool {
    if (path.size() <= prefix.size()) return false;
    const bool same = sameSecret(path.substr(0, prefix.size()), prefix);
    return same & (path[prefix.size()] == '/');
  };

  // Runs once the request line and headers are read, before any body: a request without the
  // token or from a foreign page is answered without reading what it sends.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const bool hostOk = req.get_header_value("Host") == host;
    const bool originOk = !req.has_header("Origin") || req.get_header_value("Origin") == origin;
    // Every comparison runs, so the time taken does not tell which one (or which byte) failed.
    const bool headerOk = sameSecret(req.get_header_value("X-Quittel-Token"), token);
    const bool belowToken = underToken(req.path);
    const bool atToken = sameSecret(req.path, prefix);
    const bool pathOk = belowToken | atToken;
    const bool tokenOk = headerOk | (req.method == "GET" && pathOk);
    if (hostOk && originOk && tokenOk) return httplib::Server::HandlerResponse::Unhandled;
    GuardedServer::refuseConnection();
    res.status = 403;
    res.set_header("Connection", "close");
    res.set_content("Forbidden", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post("/__quittel/call", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(handleCall(state, req.body), "application/json");
  });
  server.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    if (sameSecret(req.path, prefix)) {
      res.set_redirect(prefix + "/");
      return;
    }
    if (!underToken(req.path)) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    const std::string path = req.path.substr(prefix.size() + 1);
    setSecurityHeaders(res);
    if (path == "bridge.js") {
      res.set_content(bridgeScript(Transport::Http), "text/javascript; charset=utf-8");
      return;
    }
    auto asset = loadAsset(path);
    if (!asset) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    res.set_content(asset->body, asset->mime);
  });

  std::cout << "Quittel läuft im Browser-Modus: " << origin << prefix << "/" << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}

}  // namespace quittel::app
