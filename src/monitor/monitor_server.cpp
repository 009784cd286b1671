// SPDX-License-Identifier: Apache-2.0
#include "monitor/monitor_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/health_text.h"
#include "console/console.h"
#include "monitor/dialin_text.h"
#include "monitor/metrics_text.h"
#include "monitor/outstations_text.h"
#include "monitor/request_pool.h"
#include "monitor/status_page.h"

namespace {

// A handful of readers at once (a scraper, a probe, a page or two); more wait their turn.
constexpr size_t WORKERS = 4;
constexpr size_t MAX_QUEUED = 32;
// A connection that sends nothing for this long, or will not take its answer, is closed.
constexpr time_t IO_TIMEOUT_S = 5;
// Requests are GETs: anything with a body is refused past this.
constexpr size_t MAX_PAYLOAD = 4096;

constexpr const char* JSON_TYPE = "application/json";
constexpr const char* METRICS_TYPE = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* HTML_TYPE = "text/html; charset=utf-8";
constexpr const char* TEXT_TYPE = "text/plain; charset=utf-8";

// The page's own script and style run; nothing else loads, and it fetches from its own origin only.
constexpr const char* PAGE_POLICY =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Each worker writes its bodies into a text of its own that it keeps between requests: a body of
// 10,000 outstations is megabytes, and fresh memory for it every time costs more (page faults and
// zeroing) than writing it. The body is sent before the worker takes its next request.
std::string& worker_text() {
  thread_local std::string text;
  text.clear();
  return text;
}

// Sent with a known length and no compression: a body of 10,000 outstations compressed would
// cost more time than writing it.
void answer(httplib::Response& res, const std::string& body, const char* type) {
  res.set_content_provider(body.size(), type, [&body](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(body.data() + offset, length);
  });
}

const std::string& health_text(const MonitorSources& sources) {
  const auto view = sources.registry->current();
  const auto now = sources.clock();
  thread_local std::vector<HealthEntry> entries;
  entries.clear();
  for (const auto& entry : *view) entries.push_back({entry->oid, entry->health.health(now)});
  std::string& out = worker_text();
  write_health_reply(out, entries, sources.dialin.get());
  return out;
}

}  // namespace

MonitorServer::MonitorServer(const HttpAddress& address, MonitorSources sources)
    : sources(std::move(sources)), http(std::make_unique<httplib::Server>()) {
  http->new_task_queue = [] { return new RequestPool(WORKERS, MAX_QUEUED); };
  http->set_read_timeout(IO_TIMEOUT_S);
  http->set_write_timeout(IO_TIMEOUT_S);
  http->set_keep_alive_timeout(IO_TIMEOUT_S);
  http->set_payload_max_length(MAX_PAYLOAD);
  // A body's last partial segment must not wait for the client's delayed acknowledgement.
  http->set_tcp_nodelay(true);
  // Address reuse for a quick restart, but not port sharing: a second agent on the same port must
  // fail to bind, not split the requests with the first.
  http->set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  route();
  if (address.port == 0) {
    const int port = http->bind_to_any_port(address.host);
    if (port <= 0) throw std::runtime_error("cannot bind " + address.host + " port 0");
    bound_port = static_cast<uint16_t>(port);
  } else {
    if (!http->bind_to_port(address.host, address.port)) {
      throw std::runtime_error("cannot bind " + address.host + " port " + std::to_string(address.port));
    }
    bound_port = address.port;
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  listener = std::thread([this, ended] {
    http->listen_after_bind();
    *ended = true;
  });
  // A stop() before the listening loop has begun would be missed and leave it running forever.
  while (!http->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (*ended) {
    listener.join();
    throw std::runtime_error("cannot listen on " + address.host + " port " + std::to_string(bound_port));
  }
  console::line("http listening on " + address.host + " port " + std::to_string(bound_port), console::Severity::INFO);
}

MonitorServer::~MonitorServer() {
  http->stop();
  listener.join();
}

void MonitorServer::route() {
  http->set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
  // Read-only: every method but GET and HEAD is refused before routing.
  http->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    res.set_content("method not allowed\n", TEXT_TYPE);
    return httplib::Server::HandlerResponse::Handled;
  });
  http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && res.status == 404) res.set_content("not found\n", TEXT_TYPE);
  });
  http->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    const auto view = sources.registry->current();
    std::string& out = worker_text();
    write_metrics(out, {*view, *sources.control, sources.clock(), sources.start_time_s});
    if (sources.dialin && !sources.dialin->empty()) append_dialin_metrics(out, sources.dialin->counts());
    answer(res, out, METRICS_TYPE);
  });
  http->Get("/health",
            [this](const httplib::Request&, httplib::Response& res) { answer(res, health_text(sources), JSON_TYPE); });
  http->Get("/outstations", [this](const httplib::Request&, httplib::Response& res) {
    std::string& out = worker_text();
    write_outstations(out, *sources.registry->current());
    answer(res, out, JSON_TYPE);
  });
  http->Get("/dialin", [this](const httplib::Request&, httplib::Response& res) {
    std::string& out = worker_text();
    out = sources.dialin ? dialin_json(*sources.dialin) : std::string("{\"unmatched\": []}\n");
    answer(res, out, JSON_TYPE);
  });
  http->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy", PAGE_POLICY);
    res.set_content(STATUS_PAGE.data(), STATUS_PAGE.size(), HTML_TYPE);
  });
}
