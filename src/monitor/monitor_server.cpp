// SPDX-License-Identifier: Apache-2.0
#include "monitor/monitor_server.h"

#include <asio.hpp>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "agent/health_text.h"
#include "console/console.h"
#include "monitor/dialin_text.h"
#include "monitor/http_connection.h"
#include "monitor/metrics_text.h"
#include "monitor/outstations_text.h"
#include "monitor/status_page.h"

namespace {

using namespace std::chrono_literals;

// Requests are GETs of a few short lines: a head is refused (431) past 16 KiB or 100 field lines,
// and a body (which nothing here reads) past 4 KiB (413).
constexpr HttpLimits LIMITS{16 * 1024, 100, 4096};
// A head arrives whole within 10 s of the accept or of the previous answer, or the connection is
// closed; an answer the client takes nothing of for 5 s is given up.
constexpr HttpTimes TIMES{10s, 5s, 2s};
// Connections at once, and from one peer address; past either, a new one is closed at its accept.
constexpr size_t MAX_CONNECTIONS = 256;
constexpr size_t MAX_PER_PEER = 32;
// Answers built but not yet taken by their clients; past it, requests get 503 until some are.
constexpr size_t MAX_UNSENT_BYTES = 64 * 1024 * 1024;
// After a failed accept (no file left for the socket), the wait before the next.
constexpr auto ACCEPT_PAUSE = 100ms;

constexpr const char* JSON_TYPE = "application/json";
constexpr const char* METRICS_TYPE = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* HTML_TYPE = "text/html; charset=utf-8";
constexpr const char* TEXT_TYPE = "text/plain; charset=utf-8";

// The page's own script and style run; nothing else loads, and it fetches from its own origin only.
constexpr const char* PAGE_POLICY =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

HttpAnswer body_answer(std::string body, const char* type, int status = 200) {
  HttpAnswer a;
  a.status = status;
  a.content_type = type;
  a.body = std::move(body);
  return a;
}

std::string health_text(const MonitorSources& sources) {
  const auto view = sources.registry->current();
  const auto now = sources.clock();
  thread_local std::vector<HealthEntry> entries;
  entries.clear();
  for (const auto& entry : *view) entries.push_back({entry->oid, entry->health.health(now)});
  std::string out;
  write_health_reply(out, entries, sources.dialin.get());
  return out;
}

HttpAnswer route(const MonitorSources& sources, const RequestHead& head) {
  // Read-only: every method but GET and HEAD is refused before routing.
  if (head.method != "GET" && head.method != "HEAD") {
    HttpAnswer a = body_answer("method not allowed\n", TEXT_TYPE, 405);
    a.headers.emplace_back("Allow", "GET, HEAD");
    return a;
  }
  const std::string_view path = head.target.substr(0, head.target.find('?'));
  std::string out;
  if (path == "/metrics") {
    const auto view = sources.registry->current();
    write_metrics(out, {*view, *sources.control, sources.clock(), sources.start_time_s});
    if (sources.dialin && !sources.dialin->empty()) append_dialin_metrics(out, sources.dialin->counts());
    return body_answer(std::move(out), METRICS_TYPE);
  }
  if (path == "/dialin")
    return body_answer(sources.dialin ? dialin_json(*sources.dialin) : std::string("{\"unmatched\": []}\n"), JSON_TYPE);
  if (path == "/health") return body_answer(health_text(sources), JSON_TYPE);
  if (path == "/outstations") {
    write_outstations(out, *sources.registry->current());
    return body_answer(std::move(out), JSON_TYPE);
  }
  if (path == "/") {
    // Ranges are not served: every answer is the whole body, so a request cannot multiply it.
    HttpAnswer a = body_answer(std::string(STATUS_PAGE), HTML_TYPE);
    a.headers.emplace_back("Content-Security-Policy", PAGE_POLICY);
    return a;
  }
  return body_answer("not found\n", TEXT_TYPE, 404);
}

}  // namespace

struct MonitorServer::Loop {
  explicit Loop(MonitorSources s)
      : sources(std::move(s)), route([this](const RequestHead& h) { return ::route(sources, h); }) {}

  void accept() {
    acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        admit(std::move(socket));
        accept();
        return;
      }
      // Out of files, most likely: accepting again at once would only spin.
      pause.expires_after(ACCEPT_PAUSE);
      pause.async_wait([this](const asio::error_code& waited) {
        if (!waited && acceptor.is_open()) accept();
      });
    });
  }

  void admit(asio::ip::tcp::socket socket) {
    asio::error_code fault;
    const auto peer = socket.remote_endpoint(fault);
    if (fault) return;
    const asio::ip::address address = peer.address();
    if (connections.size() >= MAX_CONNECTIONS || per_peer[address] >= MAX_PER_PEER) {
      if (per_peer[address] == 0) per_peer.erase(address);
      return;  // the socket closes as it goes out of scope
    }
    ++per_peer[address];
    auto connection = std::make_shared<HttpConnection>(std::move(socket), LIMITS, TIMES, budget, route,
                                                       [this, address](HttpConnection* closed) {
                                                         connections.erase(closed);
                                                         if (--per_peer[address] == 0) per_peer.erase(address);
                                                       });
    connections.emplace(connection.get(), connection);
    connection->start();
  }

  void shut() {
    asio::error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
    // Closing one erases it from the map: close a copy.
    auto open = connections;
    for (auto& [key, weak] : open) {
      if (auto c = weak.lock()) c->close();
    }
  }

  MonitorSources sources;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::steady_timer pause{io};
  HttpBudget budget{0, MAX_UNSENT_BYTES};
  const HttpRoute route;
  // On the loop's thread only: the open connections, and how many each peer address holds.
  std::map<HttpConnection*, std::weak_ptr<HttpConnection>> connections;
  std::map<asio::ip::address, size_t> per_peer;
  std::thread thread;
};

MonitorServer::MonitorServer(const HttpAddress& address, MonitorSources sources)
    : loop(std::make_unique<Loop>(std::move(sources))) {
  const std::string where = address.host + " port " + std::to_string(address.port);
  asio::error_code fault;
  asio::ip::tcp::resolver resolver(loop->io);
  const auto found =
      resolver.resolve(address.host, std::to_string(address.port),
                       asio::ip::tcp::resolver::passive | asio::ip::tcp::resolver::numeric_service, fault);
  if (fault || found.empty()) throw std::runtime_error("cannot bind " + where);
  const asio::ip::tcp::endpoint endpoint = *found.begin();
  auto& acceptor = loop->acceptor;
  acceptor.open(endpoint.protocol(), fault);
  // Address reuse for a quick restart, but not port sharing: a second agent on the same port must
  // fail to bind, not split the requests with the first.
  if (!fault) acceptor.set_option(asio::socket_base::reuse_address(true), fault);
  if (!fault) acceptor.bind(endpoint, fault);
  if (fault) throw std::runtime_error("cannot bind " + where);
  acceptor.listen(asio::socket_base::max_listen_connections, fault);
  if (fault) throw std::runtime_error("cannot listen on " + where);
  bound_port = acceptor.local_endpoint().port();
  loop->accept();
  loop->thread = std::thread([this] { loop->io.run(); });
  console::line("http listening on " + address.host + " port " + std::to_string(bound_port), console::Severity::INFO);
}

MonitorServer::~MonitorServer() {
  asio::post(loop->io, [this] { loop->shut(); });
  loop->thread.join();
}
