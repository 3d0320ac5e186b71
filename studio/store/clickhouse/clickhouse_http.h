// A small client for ClickHouse's HTTP interface (port 8123 by default): statements go in the
// request body, rows for an INSERT follow the statement as JSONEachRow, answers come back as
// JSON or tab-separated text. Thread-safe: each call borrows a keep-alive connection from a
// small pool.
//
// This server version has no bound query parameters, so no value from outside ever becomes
// SQL text: row values travel as JSON in the INSERT's data, and the few literals a statement
// needs go through Quote (strings, escaped per the server's rules) or are numbers formatted
// here; database names must pass IsIdentifier.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace studio::clickhouse {

// A store address: clickhouse://host:port/database (host a name or IPv4 address, database an
// identifier). Port 8123 when left out.
struct Address {
  std::string host;
  int port = 8123;
  std::string database;
};
bool ParseAddress(std::string_view url, Address* out, std::string* error);

// Letters, digits and '_', not starting with a digit, at most 64 characters.
bool IsIdentifier(std::string_view name);

// A string literal for a statement: quoted, with backslash, quote and every byte outside
// printable ASCII written as an escape, so no input can end the literal early.
std::string Quote(std::string_view value);

struct Reply {
  long status = 0;     // HTTP status; 0 when no answer came
  std::string body;    // the answer, or the server's error text
  std::string error;   // transport error, or the first line of the server's error
  bool ok() const { return status == 200 && error.empty(); }
};

class Http {
 public:
  // `settings` are extra server settings sent with every request (name=value pairs already
  // known to be safe, e.g. "insert_distributed_sync=1").
  explicit Http(Address address, std::vector<std::string> settings = {}, long timeout_ms = 30000);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // Runs one statement (the body) against the address's database. With `use_database` false
  // it runs without naming one (for CREATE DATABASE).
  Reply Run(std::string_view sql, bool use_database = true);
  // INSERT INTO `table` FORMAT JSONEachRow with `rows` (one JSON object a line) as data. The
  // server writes a batch below its block size as one part: all rows or none.
  Reply InsertJsonRows(std::string_view table, std::string_view rows);
  // INSERT INTO `table` (`columns`) FORMAT RowBinary with `rows` as data: the server's own
  // layout, the cheapest to write and to read. `columns` is a list this program wrote (never
  // outside input), e.g. "day, id".
  Reply InsertRowBinary(std::string_view table, std::string_view columns, std::string_view rows);

  const Address& address() const { return address_; }

 private:
  struct Conn;
  Reply Post(const std::string& query_string, std::string_view body, bool use_database);
  std::unique_ptr<Conn> Borrow();
  void Return(std::unique_ptr<Conn> conn);

  Address address_;
  std::vector<std::string> settings_;
  long timeout_ms_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Conn>> idle_;
};

// Splits tab-separated answer text into rows of fields, undoing the server's escapes.
std::vector<std::vector<std::string>> ParseTsv(std::string_view text);

}  // namespace studio::clickhouse
