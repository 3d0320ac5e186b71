/*
 * Sends statements and insert data to a ClickHouse server as HTTP POSTs through libcurl, and holds
 * the text helpers around them: address parsing, the identifier check, literal quoting and
 * decoding of tab-separated answers. Run and both inserts end in Post, which borrows a handle,
 * builds the URL, performs the transfer and hands the handle back if the transfer went through.
 * The mutex covers just the idle list, so several threads can have requests under way at once,
 * each on its own handle.
 */
#include "store/clickhouse/clickhouse_http.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdio>
#include <utility>

namespace studio::clickhouse {

namespace {

std::once_flag curl_once;

// libcurl calls this once per chunk, so one answer may arrive in several appends. Returning any
// other count than the one received would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Each byte outside the URL's unreserved set becomes %XX, so a space (0x20) gives %20. The loop
// variable is unsigned because a negative char would index before the hex table.
std::string UrlEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Explicit ASCII ranges keep the answer independent of the locale. Post puts the database name
// into the URL unencoded, so a character allowed here must also be plain in a URL.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool ParseAddress(std::string_view url, Address* out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = std::string("bad ClickHouse address (clickhouse://host:port/database): ") + why;
    return false;
  };
  constexpr std::string_view scheme = "clickhouse://";
  if (url.substr(0, scheme.size()) != scheme) return fail("it must start with clickhouse://");
  url.remove_prefix(scheme.size());
  const size_t slash = url.find('/');
  if (slash == std::string_view::npos) return fail("no database");
  std::string_view hostport = url.substr(0, slash);
  const std::string_view db = url.substr(slash + 1);
  Address a;
  const size_t colon = hostport.rfind(':');
  std::string_view host = hostport;
  if (colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    const std::string_view port = hostport.substr(colon + 1);
    int p = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), p);
    // from_chars stops at the first character that is no digit, so the end pointer check is what
    // refuses "80a". An overflowing number shows in r.ec, and "-1" parses but fails the range.
    if (port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || p < 1 || p > 65535)
      return fail("the port must be a number from 1 to 65535");
    a.port = p;
  }
  if (host.empty() || host.size() > 253) return fail("no host");
  for (char c : host)
    if (!IsHostChar(c)) return fail("the host must be a name or an IPv4 address");
  // The database is all that follows the first slash, so a second slash or a "?" ends up in it and
  // is refused here.
  if (!IsIdentifier(db)) return fail("the database must be letters, digits and '_'");
  a.host = std::string(host);
  a.database = std::string(db);
  *out = std::move(a);
  return true;
}

// Works byte by byte: it's becomes 'it\'s', a newline becomes \x0a, and a two-byte UTF-8 letter
// becomes two \x escapes.
std::string Quote(std::string_view value) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (unsigned char c : value) {
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '\'';
  return out;
}

// Owns one curl handle. The handle keeps its live connection between requests, which is what makes
// pooling worthwhile.
struct Http::Conn {
  CURL* curl = nullptr;
  ~Conn() {
    if (curl) curl_easy_cleanup(curl);
  }
};

Http::Http(Address address, std::vector<std::string> settings, long timeout_ms)
    : address_(std::move(address)), settings_(std::move(settings)), timeout_ms_(timeout_ms) {
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Defaulted here and not in the header because destroying idle_ needs the complete Conn type.
Http::~Http() = default;

// Takes the handle returned last, or makes a new one outside the lock. A new handle's curl may be
// null, which Post checks.
std::unique_ptr<Http::Conn> Http::Borrow() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
  }
  auto c = std::make_unique<Conn>();
  c->curl = curl_easy_init();
  return c;
}

void Http::Return(std::unique_ptr<Conn> conn) {
  std::lock_guard lock(mutex_);
  // Beyond 64 idle handles the connection is not stored, and `conn` closes it on the way out.
  if (idle_.size() < 64) idle_.push_back(std::move(conn));
}

Reply Http::Post(const std::string& query_string, std::string_view body, bool use_database) {
  Reply reply;
  auto conn = Borrow();
  CURL* curl = conn->curl;
  if (!curl) {
    reply.error = "could not make an HTTP handle";
    return reply;
  }
  std::string url = "http://" + address_.host + ":" + std::to_string(address_.port) + "/?";
  // The answer's status tells the whole outcome only when the server buffers it to the end.
  url += "wait_end_of_query=1";
  if (use_database) url += "&database=" + address_.database;
  for (const auto& s : settings_) url += "&" + s;
  if (!query_string.empty()) url += "&" + query_string;

  // Clears the options of the handle's previous request but keeps its open connection.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl does not copy the body, so it must stay alive until curl_easy_perform returns. The
  // explicit size lets it hold zero bytes, as RowBinary data does.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms_);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain; charset=utf-8");
  // An empty Expect header stops libcurl from announcing a large body and waiting for the server's
  // go-ahead before sending it.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    reply.error = curl_easy_strerror(rc);
    return reply;  // the connection may be broken: do not keep it
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // An HTTP error still leaves a usable connection, so the handle goes back to the pool. The body
  // keeps the full text; with no newline, substr takes all of it.
  if (reply.status != 200) {
    const size_t eol = reply.body.find('\n');
    reply.error = "ClickHouse " + std::to_string(reply.status) + ": " + reply.body.substr(0, eol);
  }
  Return(std::move(conn));
  return reply;
}

Reply Http::Run(std::string_view sql, bool use_database) { return Post("", sql, use_database); }

Reply Http::InsertJsonRows(std::string_view table, std::string_view rows) {
  if (!IsIdentifier(table)) {
    Reply r;
    r.error = "bad table name";
    return r;
  }
  // The statement travels in the URL's query parameter, leaving the request body to the rows
  // alone.
  return Post("query=" + UrlEncode("INSERT INTO " + std::string(table) + " FORMAT JSONEachRow"), rows, true);
}

// RowBinary carries no column names, so the order of `columns` must match the order in which each
// row's values were written.
Reply Http::InsertRowBinary(std::string_view table, std::string_view columns, std::string_view rows) {
  if (!IsIdentifier(table)) {
    Reply r;
    r.error = "bad table name";
    return r;
  }
  return Post("query=" + UrlEncode("INSERT INTO " + std::string(table) + " (" + std::string(columns) + ") FORMAT RowBinary"),
              rows, true);
}

// A small state machine over field, row and rows. An unlisted escape yields the character after
// the backslash, so a doubled backslash gives one. An empty line gives a row with one empty field.
std::vector<std::vector<std::string>> ParseTsv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      row.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      switch (e) {
        case 't': field += '\t'; break;
        case 'n': field += '\n'; break;
        case 'r': field += '\r'; break;
        case '0': field += '\0'; break;
        case 'b': field += '\b'; break;
        case 'f': field += '\f'; break;
        default: field += e; break;
      }
      any = true;
    } else {
      field += c;
      any = true;
    }
  }
  // Keeps a last line that lacks its newline; `any` is false right after a newline, so a normal
  // ending adds no extra row.
  if (any) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace studio::clickhouse
