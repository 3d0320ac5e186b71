#include "service.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dashboard/assets.h"
#include "dashboard/summary.h"
#include "http/cors.h"

namespace studio {
namespace {

using nlohmann::json;

void Json(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

void AdminHeaders(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self';"
                 " frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
}

json VersionJson(const ConfigVersion& v) {
  return {{"version", v.version}, {"time", v.timeMs}, {"body", v.body}, {"note", v.note}};
}

}  // namespace

int64_t Today() {
  return std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now().time_since_epoch()).count() /
         24;
}

std::unique_ptr<Service> Service::Create(ServiceOptions options, std::string* error) {
  std::unique_ptr<Service> s(new Service());
  s->options_ = std::move(options);
  std::error_code ec;
  std::filesystem::create_directories(s->options_.dataDir, ec);
  std::filesystem::permissions(s->options_.dataDir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  auto token = LoadOrCreateAdminToken(s->options_.dataDir, error);
  if (!token) return nullptr;
  s->token_ = *token;
  s->store_ = OpenEventStore(s->options_.storeUrl, s->options_.dataDir, error);
  if (!s->store_) return nullptr;
  s->config_ = ConfigStore::Open((std::filesystem::path(s->options_.dataDir) / "config.sqlite").string(), error);
  if (!s->config_) return nullptr;
  if (s->options_.keys.empty()) {
    if (error) *error = "no signing key (--settings FILE with \"telemetryKey\", --key-file FILE, or <data dir>/keys)";
    return nullptr;
  }
  s->collector_ = std::make_unique<Collector>(*s->store_, CollectorOptions{s->options_.keys, s->options_.eventsPerMinute});
  s->auth_ = std::make_unique<AdminAuth>(s->token_);
  if (!s->options_.contentDir.empty()) s->catalogue_ = std::make_unique<DifficultyCatalogue>(s->options_.contentDir);
  s->server_ = std::make_unique<httplib::Server>();
  // A batch's request waits while its store commits (a column store gathers concurrent
  // batches into one insert), so the server keeps more requests open than it has cores.
  s->server_->new_task_queue = [] { return new httplib::ThreadPool(256); };
  // Senders keep their connection: a new one every few batches costs more than the batch.
  s->server_->set_keep_alive_max_count(1000);
  // An answer is written in more than one piece; without this the last piece waits for the
  // sender's delayed acknowledgement (tens of milliseconds a batch).
  s->server_->set_tcp_nodelay(true);
  s->Routes();
  return s;
}

Service::~Service() { Stop(); }

bool Service::Start(std::string* error) {
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.host);
  } else {
    port_ = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    if (error) *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be lost and leave the thread serving for ever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (options_.compactEverySeconds > 0) {
    {
      std::lock_guard lock(compact_mutex_);
      stopping_ = false;
    }
    compactor_ = std::thread([this] {
      // Yesterday may still get events from devices that were offline; older days rarely do,
      // and a late one costs only that day a fold at read time until the next round.
      const auto every = std::chrono::seconds(options_.compactEverySeconds);
      std::unique_lock lock(compact_mutex_);
      while (!compact_wake_.wait_for(lock, every, [this] { return stopping_; })) {
        lock.unlock();
        std::string why;
        if (!store_->Compact(Today() - 1, &why)) std::fprintf(stderr, "hexodus-studio: compaction: %s\n", why.c_str());
        lock.lock();
      }
    });
  }
  return true;
}

void Service::Stop() {
  {
    std::lock_guard lock(compact_mutex_);
    stopping_ = true;
  }
  compact_wake_.notify_all();
  if (compactor_.joinable()) compactor_.join();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void Service::Routes() {
  httplib::Server& svr = *server_;
  // Raw bodies over the limit are refused before they are read; a gzip body is also held to
  // the limit once undone (see the collector's reader below).
  svr.set_payload_max_length(telemetry::kMaxBatchBytes);
  svr.set_read_timeout(10, 0);
  // Answers are small and go at once (without this, a client that writes headers and body
  // apart waits out the delayed ACK on every request).
  svr.set_tcp_nodelay(true);
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* error = res.status == 413 ? "too_big" : res.status == 404 ? "not_found" : "refused";
    res.set_content(ErrorBody(error, "HTTP status " + std::to_string(res.status)), "application/json");
  });

  // ---- what the game reaches, also from its web build ------------------------------------
  svr.Get("/config", [this](const httplib::Request& req, httplib::Response& res) {
    ApplyCors(req, res, options_.origins);
    const ConfigVersion v = config_->Current();
    const std::string tag = ConfigStore::ETagOf(v);
    res.set_header("ETag", tag);
    res.set_header("Cache-Control", "no-cache");
    if (req.get_header_value("If-None-Match") == tag) {
      res.status = 304;
      return;
    }
    res.set_content(v.body, "application/json");
  });
  auto preflight = [this](const httplib::Request& req, httplib::Response& res) {
    AnswerPreflight(req, res, options_.origins);
  };
  svr.Options("/config", preflight);
  svr.Options("/v1/events", preflight);

  svr.Post("/v1/events", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    ApplyCors(req, res, options_.origins);
    std::string body;
    bool tooBig = false;
    // The reader hands over the body already un-gzipped; stop at the limit instead of
    // inflating whatever a small compressed body expands to.
    const bool complete = reader([&](const char* data, size_t size) {
      if (body.size() + size > telemetry::kMaxBatchBytes) {
        tooBig = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    // A body declared over the limit is skipped unread; one that breaks off is no batch.
    if (!complete && !tooBig) {
      const size_t declared = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
      if (declared <= telemetry::kMaxBatchBytes)
        return Json(res, 400, ErrorBody("malformed", "the body could not be read whole"));
      tooBig = true;
    }
    // sendBeacon cannot set headers: the browser build puts the signature in the query.
    std::string signature = req.get_header_value(telemetry::kSignatureHeader);
    if (signature.empty() && req.has_param("signature")) signature = req.get_param_value("signature");
    const Reply reply = collector_->Handle(body, signature, tooBig);
    if (reply.retryAfterSeconds > 0) res.set_header("Retry-After", std::to_string(reply.retryAfterSeconds));
    Json(res, reply.status, reply.body);
  });

  // ---- the dashboard and its admin API ---------------------------------------------------
  svr.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    AdminHeaders(res);
    if (auth_->QueryTokenMatches(req)) {
      // Once: the token leaves the address bar and lives on as a cookie scripts cannot read.
      res.set_header("Set-Cookie", auth_->CookieHeader());
      res.set_redirect("/", 303);
      return;
    }
    if (!auth_->Allows(req)) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Bearer");
      res.set_content("<!doctype html><title>Hexodus studio</title><p>The admin token is needed: open "
                      "/?token=&lt;token&gt; once (the service prints it at start).</p>",
                      "text/html; charset=utf-8");
      return;
    }
    res.set_content(kIndexHtml, "text/html; charset=utf-8");
  });
  svr.Get("/assets/dashboard.js", [](const httplib::Request&, httplib::Response& res) {
    AdminHeaders(res);
    res.set_content(kDashboardJs, "text/javascript; charset=utf-8");
  });
  svr.Get("/assets/dashboard.css", [](const httplib::Request&, httplib::Response& res) {
    AdminHeaders(res);
    res.set_content(kDashboardCss, "text/css; charset=utf-8");
  });

  auto admin = [this](auto handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      AdminHeaders(res);
      if (!auth_->Allows(req)) return Json(res, 401, ErrorBody("unauthorized", "the admin token is needed"));
      handler(req, res);
    };
  };
  auto change = [this](auto handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      AdminHeaders(res);
      if (!auth_->Allows(req)) return Json(res, 401, ErrorBody("unauthorized", "the admin token is needed"));
      if (!auth_->AllowsChange(req))
        return Json(res, 403, ErrorBody("cross_origin", "changes need the bearer token or a same-origin request"));
      handler(req, res);
    };
  };

  svr.Get("/api/summary", admin([this](const httplib::Request&, httplib::Response& res) {
            const auto felt = catalogue_ ? catalogue_->Snapshot() : std::map<int, double>{};
            Json(res, 200, Summary(*store_, felt, Today()).dump(-1, ' ', false, json::error_handler_t::replace));
          }));
  svr.Get("/api/events", admin([this](const httplib::Request& req, httplib::Response& res) {
            int limit = 100;
            if (req.has_param("limit")) limit = std::clamp(std::atoi(req.get_param_value("limit").c_str()), 0, 10000);
            json out = json::array();
            for (const auto& e : store_->Recent(limit))
              out.push_back({{"id", e.eventId}, {"install", e.installId}, {"session", e.sessionId},
                             {"time", e.timeMs}, {"name", e.name}, {"params", json::parse(e.params, nullptr, false)}});
            Json(res, 200, out.dump(-1, ' ', false, json::error_handler_t::replace));
          }));
  svr.Get("/api/config", admin([this](const httplib::Request&, httplib::Response& res) {
            json versions = json::array();
            for (const auto& v : config_->Versions()) versions.push_back(VersionJson(v));
            Json(res, 200, json{{"current", VersionJson(config_->Current())}, {"versions", versions}}.dump());
          }));
  svr.Post("/api/config", change([this](const httplib::Request& req, httplib::Response& res) {
             std::string why;
             const auto v = config_->Save(req.body, "edit", &why);
             if (!v) return Json(res, 400, ErrorBody("bad_config", why));
             Json(res, 200, VersionJson(*v).dump());
           }));
  svr.Post("/api/config/rollback", change([this](const httplib::Request& req, httplib::Response& res) {
             const json doc = json::parse(req.body, nullptr, false);
             if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_number_integer())
               return Json(res, 400, ErrorBody("bad_request", "send {\"version\": <number>}"));
             std::string why;
             const auto v = config_->Rollback(doc["version"].get<int64_t>(), &why);
             if (!v) return Json(res, 404, ErrorBody("no_such_version", why));
             Json(res, 200, VersionJson(*v).dump());
           }));
}

}  // namespace studio
