// The shared batch format: the hash and signature against published vectors, and the parser's
// refusals, which decide what the collector keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/batch_reference.h"
#include "support/test_seed.h"
#include "telemetry/batch.h"
#include "telemetry/sha256.h"

namespace {

// Tests the telemetry code from the bottom up: the digest, the keyed signature over a body, then
// the batch text in both directions. What the encoder writes is read back by ParseBatch or by
// nlohmann::json, while hand-written and damaged texts go to ParseBatch and the kind of error is
// compared. The closing tests set ParseBatch against batch_reference::ParseBatch on randomly
// edited text and try the limit on events. Inputs are fixed except in that random test, whose seed
// comes from TestSeed. No test depends on another having run.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The lengths matter more than the letters. SHA-256 works on 64-byte blocks and appends at least 9
// bytes, a marker and the length. The 56-byte message therefore needs 65 bytes and spills into a
// second block, while the 3-byte one fits in a single block. The million letters run through many
// full blocks.
TEST(Sha256, MatchesTheFipsExamples) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 112 bytes: the length no longer fits the block the message ends in.
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
  };
  // A failure names the input by its size, because printing one of them would put a million
  // characters in the output.
  for (const auto& c : cases) EXPECT_EQ(telemetry::ToHex(telemetry::Sha256Of(c.input)), c.digest) << c.input.size();
}

// Seven does not divide the 64-byte block, so pieces straddle block ends: the one starting at 63
// covers bytes 63 to 69. This exercises the bytes Update must carry over between calls. The last
// piece starts at 294 and has only 6 bytes, as substr stops at the end of the text.
TEST(Sha256, GivesTheSameDigestFedInPieces) {
  const std::string text(300, 'q');
  telemetry::Sha256 h;
  for (size_t i = 0; i < text.size(); i += 7) h.Update(std::string_view(text).substr(i, 7));
  EXPECT_EQ(telemetry::ToHex(h.Finish()), telemetry::ToHex(telemetry::Sha256Of(text)));
}

// The keys lie on both sides of the 64-byte block: 4, 20 and 25 bytes are used as they are, 131
// bytes take the other path. The 25-byte key holds a different value in each byte, so a key read
// in the wrong order would show, which a repeated byte cannot reveal.
TEST(HmacSha256, MatchesRfc4231) {
  struct Case {
    std::string key, data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      // Keys longer than a block are hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetry::ToHex(telemetry::HmacSha256(c.key, c.data)), c.mac) << c.data;
}

TEST(Signature, AcceptsOnlyTheBodyUnderTheKey) {
  const std::string body = R"({"v":1})";
  const std::string sig = telemetry::SignBody("key", body);
  // The seven characters are the scheme's name and an equals sign; the signature is passed on
  // below with this prefix still in place.
  EXPECT_EQ(sig.substr(0, 7), "sha256=");
  EXPECT_TRUE(telemetry::VerifySignature("key", body, sig));
  EXPECT_FALSE(telemetry::VerifySignature("other", body, sig));
  // One added space leaves the JSON value the same but must still be refused: the signature covers
  // the bytes as sent, so a body has to be checked before it is parsed and written again.
  EXPECT_FALSE(telemetry::VerifySignature("key", body + " ", sig));
  EXPECT_FALSE(telemetry::VerifySignature("key", body, sig.substr(0, sig.size() - 1)));
  EXPECT_FALSE(telemetry::VerifySignature("", body, telemetry::SignBody("", body)));  // no key, no trust
  // Both strings have the same length and differ only in the last character, so the answer must
  // come from comparing the content to its end.
  EXPECT_FALSE(telemetry::ConstantTimeEqual("abc", "abd"));
  EXPECT_TRUE(telemetry::ConstantTimeEqual("abc", "abc"));
}

// Four events of one session, a second apart, which between them cover an event without parameters
// and parameters of the three kinds: integer, string and double. The int64_t and std::string
// wrappers fix the kind stored. 31.5 has an exact binary form, so it can be compared for equality.
telemetry::Batch SampleBatch() {
  telemetry::Batch b;
  b.install = "install-1";
  b.events.push_back({"e1", "s1", 1700000000000, "session_start", {}});
  b.events.push_back({"e2", "s1", 1700000001000, "level_start", {{"level", int64_t{3}}, {"tiles", int64_t{12}}}});
  b.events.push_back({"e3", "s1", 1700000002000, "level_end",
                      {{"level", int64_t{3}}, {"result", std::string("win")}, {"bumps", int64_t{2}},
                       {"taps", int64_t{14}}, {"seconds", 31.5}, {"stars", int64_t{3}}, {"video", int64_t{0}}}});
  b.events.push_back({"e4", "s1", 1700000003000, "game_end", {{"level", int64_t{3}}, {"result", std::string("win")}}});
  return b;
}

TEST(Batch, RoundTripsThroughItsText) {
  const telemetry::Batch b = SampleBatch();
  const auto parsed = telemetry::ParseBatch(telemetry::EncodeBatch(b));
  // This has to be an ASSERT: after a failed parse there is no batch worth comparing, and the
  // message tells why it failed.
  ASSERT_TRUE(parsed.ok()) << parsed.message;
  EXPECT_EQ(parsed.batch.install, b.install);
  EXPECT_EQ(parsed.batch.events, b.events);
}

// The text is written by hand, not by a JSON library: whatever a string or a double holds, a
// JSON reader must get back what the game put in (or U+FFFD for bytes that are not UTF-8).
TEST(Batch, WritesTextAJsonReaderReadsBack) {
  struct Case {
    const char* what;
    std::string value;  // the "result" string parameter as given
    std::string read;   // what a reader must see
  };
  // Broken UTF-8 gives one U+FFFD (EF BF BD) for each offending byte, not one for the whole
  // sequence: E2 82 gives two, ED A0 80 three and F4 90 80 80 four. Literals such as "a\x80" "b"
  // are split because a hex escape would otherwise take the b as another digit, and strings with a
  // zero byte give their length because a plain literal would end there.
  const std::vector<Case> strings = {
      {"plain", "win", "win"},
      {"quote and backslash", "a\"b\\c", "a\"b\\c"},
      {"control characters", std::string("\n\r\t\b\f\x01\x1f", 7), std::string("\n\r\t\b\f\x01\x1f", 7)},
      {"a zero byte", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"UTF-8 of two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB2", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB2"},
      {"a stray continuation byte", "a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"a sequence cut short", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : strings) {
    telemetry::Event e{"e1", "s1", 1700000000000, "game_end", {{"level", int64_t{3}}, {"result", c.value}}};
    // With exceptions turned off, text that is not JSON comes back as a discarded value, so the
    // failure can name its case instead of ending the test with a throw.
    const auto doc = nlohmann::json::parse(telemetry::EncodeEvent(e), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << c.what;
    EXPECT_EQ(doc["params"]["result"].get<std::string>(), c.read) << c.what;
  }
  // The values need care in writing: 3.0 must keep a point or an exponent, or the reader takes it
  // for an integer; 0.1 and 2/3 need enough digits to return to the same double; 1e300 and 5e-324
  // lie near the ends of the range. The final comparison is exact, though it treats -0.0 and 0.0
  // as equal.
  for (const double v : {31.5, 0.1, 3.0, -0.0, 1e300, 5e-324, 123456789.123456789, 2.0 / 3.0}) {
    telemetry::Event e{"e1", "s1", 1700000000000, "level_end",
                       {{"level", int64_t{3}}, {"result", std::string("win")}, {"bumps", int64_t{0}},
                        {"taps", int64_t{1}}, {"seconds", v}, {"stars", int64_t{3}}, {"video", int64_t{0}}}};
    const auto doc = nlohmann::json::parse(telemetry::EncodeEvent(e), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << v;
    EXPECT_TRUE(doc["params"]["seconds"].is_number_float()) << v;
    EXPECT_EQ(doc["params"]["seconds"].get<double>(), v);
  }
  // The two ends do not survive a detour through double, which holds whole numbers exactly only up
  // to 2^53: INT64_MAX would come out as 9223372036854775808.
  const int64_t extremes[] = {INT64_MIN, -1, 0, INT64_MAX};
  for (const int64_t v : extremes) {
    telemetry::Event e{"e1", "s1", 1700000000000, "level_start", {{"level", v}, {"tiles", int64_t{5}}}};
    EXPECT_EQ(nlohmann::json::parse(telemetry::EncodeEvent(e))["params"]["level"].get<int64_t>(), v);
  }
}

// The expected errors follow where the fault lies. Bad JSON, a bad envelope or a bad id or time is
// Malformed, a name not in the list of events is UnknownEvent, and a parameter that is missing,
// extra, too long or of the wrong type is WrongParameter. An extra member is thus Malformed beside
// the events but WrongParameter inside params.
TEST(Batch, RefusesWhatTheCollectorMustNotKeep) {
  using E = telemetry::BatchError;
  const std::string ev = R"({"id":"e1","session":"s1","time":1700000000000,"name":"level_start","params":{"level":1,"tiles":5}})";
  auto wrap = [](const std::string& events) { return R"({"v":1,"install":"i1","events":[)" + events + "]}"; };
  // Swaps the first occurrence of `from` in an otherwise good event, so the case has one cause for
  // its error. The piece must occur in `ev`: otherwise find returns npos and replace throws.
  // Removing `,"tiles":5`, for instance, leaves params as {"level":1}.
  auto withEvent = [&](const std::string& from, const std::string& to) {
    std::string e = ev;
    e.replace(e.find(from), from.size(), to);
    return wrap(e);
  };
  // The oversized text is all spaces, which would be Malformed if it were read, so expecting
  // TooBig also fixes that the size is judged first. The ad_impression case has 2 for a value that
  // is a double, which is accepted; the opposite, 5.5 for an integer, is refused.
  struct Case {
    const char* what;
    std::string text;
    E error;
  } cases[] = {
      {"good", wrap(ev), E::None},
      {"double given as an integer", wrap(R"({"id":"a","session":"s","time":5,"name":"ad_impression","params":{"ad_platform":"A","ad_source":"A","ad_unit_name":"u","ad_format":"f","value":2,"currency":"USD"}})"), E::None},
      {"not JSON", "{\"v\":1,", E::Malformed},
      {"not an object", "[1,2]", E::Malformed},
      {"wrong version", R"({"v":2,"install":"i1","events":[)" + ev + "]}", E::Malformed},
      {"no install", R"({"v":1,"events":[)" + ev + "]}", E::Malformed},
      {"install not an id", R"({"v":1,"install":"a b","events":[)" + ev + "]}", E::Malformed},
      {"no events", wrap(""), E::Malformed},
      {"extra member", R"({"v":1,"install":"i","events":[)" + ev + R"(],"ip":"1.2.3.4"})", E::Malformed},
      {"event id too long", withEvent("\"e1\"", "\"" + std::string(65, 'a') + "\""), E::Malformed},
      {"event id with markup", withEvent("\"e1\"", "\"<b>\""), E::Malformed},
      {"time not an integer", withEvent("1700000000000", "\"now\""), E::Malformed},
      {"time negative", withEvent("1700000000000", "-5"), E::Malformed},
      {"unknown name", withEvent("level_start", "level_skip"), E::UnknownEvent},
      {"wrong type", withEvent("\"tiles\":5", "\"tiles\":\"5\""), E::WrongParameter},
      {"fraction for an integer", withEvent("\"tiles\":5", "\"tiles\":5.5"), E::WrongParameter},
      {"missing parameter", withEvent(",\"tiles\":5", ""), E::WrongParameter},
      {"unknown parameter", withEvent("\"tiles\":5", "\"tiles\":5,\"ip\":\"x\""), E::WrongParameter},
      {"long string", wrap(R"({"id":"a","session":"s","time":5,"name":"game_end","params":{"level":1,"result":")" + std::string(257, 'w') + "\"}}"), E::WrongParameter},
      {"too deep", std::string(100, '[') + std::string(100, ']'), E::Malformed},
      {"too big", std::string(telemetry::kMaxBatchBytes + 1, ' '), E::TooBig},
  };
  for (const auto& c : cases) {
    const auto r = telemetry::ParseBatch(c.text);
    EXPECT_EQ(r.error, c.error) << c.what << ": " << r.message;
    if (c.error != E::None) {
      // A refusal must also say why, whatever its kind.
      EXPECT_FALSE(r.message.empty()) << c.what;
    }
  }
}

// What JSON itself allows and forbids, at the places a batch's text can hold it.
TEST(Batch, ReadsJsonAsJsonIsWritten) {
  using E = telemetry::BatchError;
  const std::string end =
      R"({"id":"e1","session":"s1","time":1700000000000,"name":"game_end","params":{"level":1,"result":"R"}})";
  // Replaces "R" together with its quotes, so a case supplies the raw JSON text of the value,
  // quotes included. That lets one leave the closing quote off.
  auto withResult = [&](const std::string& text) {
    std::string e = end;
    e.replace(e.find("\"R\""), 3, text);
    return R"({"v":1,"install":"i1","events":[)" + e + "]}";
  };
  const std::string start = R"({"id":"e1","session":"s1","time":T,"name":"level_start","params":{"level":1,"tiles":N}})";
  // T and N are the only capitals in `start`, so find lands on them and not inside a name. The
  // time goes in first and so must not contain an N itself.
  auto withStart = [&](const std::string& time, const std::string& tiles) {
    std::string e = start;
    e.replace(e.find('T'), 1, time);
    e.replace(e.find('N'), 1, tiles);
    return R"({"v":1,"install":"i1","events":[)" + e + "]}";
  };
  // Some cases use good.substr(7), which cuts off the seven characters {"v":1, so that they can
  // write the version member in their own way.
  const std::string good = withStart("1700000000000", "5");
  // Numbers fail at two levels. 1e400 fits no double and is Malformed, while 9223372036854775808
  // is a proper JSON number that only misses int64_t, hence WrongParameter. A wrong time is
  // Malformed even when its value is whole, as with 1.7e12. Of two members with the same name the
  // later one decides, which is shown in both directions with versions 1 and 2.
  struct Case {
    const char* what;
    std::string text;
    E error;
  } cases[] = {
      {"a byte-order mark before the text", "\xEF\xBB\xBF" + good, E::None},
      {"whitespace of every kind around it", " \t\r\n" + good + "\n\t ", E::None},
      {"anything after the value", good + "x", E::Malformed},
      {"a second value", good + "{}", E::Malformed},
      {"a NUL byte after the value", good + std::string("\0x", 2), E::Malformed},
      {"a member named twice: the last counts", R"({"v":2,"v":1,)" + good.substr(7), E::None},
      {"a member named twice: the last is wrong", R"({"v":1,"v":2,)" + good.substr(7), E::Malformed},
      {"a name written with an escape", R"({"\u0076":1,)" + good.substr(7), E::None},
      {"an escaped quote and backslash", withResult(R"("a\"b\\c\/")"), E::None},
      {"a surrogate pair", withResult(R"("\ud83d\ude00")"), E::None},
      {"a high surrogate alone", withResult(R"("\ud83d")"), E::Malformed},
      {"a high surrogate before a letter", withResult(R"("\ud83dx")"), E::Malformed},
      {"a low surrogate alone", withResult(R"("\ude00")"), E::Malformed},
      {"an unknown escape", withResult(R"("\x41")"), E::Malformed},
      {"a short \\u escape", withResult(R"("\u41")"), E::Malformed},
      {"a NUL written as an escape", withResult(R"("a\u0000b")"), E::None},
      {"UTF-8 written as it is", withResult("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""), E::None},
      {"a byte that is not UTF-8", withResult("\"a\xFF" "b\""), E::Malformed},
      {"an overlong slash", withResult("\"\xC0\xAF\""), E::Malformed},
      {"a surrogate in UTF-8", withResult("\"\xED\xA0\x80\""), E::Malformed},
      {"a sequence cut short", withResult("\"\xE2\x82\""), E::Malformed},
      {"a raw control character", withResult("\"a\x01" "b\""), E::Malformed},
      {"a raw tab", withResult("\"a\tb\""), E::Malformed},
      {"a string never closed", withResult("\"abc"), E::Malformed},
      {"a leading zero", withStart("01700000000000", "5"), E::Malformed},
      {"a fraction with no digits", withStart("1700000000000", "5."), E::Malformed},
      {"a fraction with no integer part", withStart("1700000000000", ".5"), E::Malformed},
      {"an exponent with no digits", withStart("1700000000000", "5e"), E::Malformed},
      {"a plus sign", withStart("1700000000000", "+5"), E::Malformed},
      {"a time written with an exponent", withStart("1.7e12", "5"), E::Malformed},
      {"minus zero tiles", withStart("1700000000000", "-0"), E::None},
      {"the smallest integer", withStart("1700000000000", "-9223372036854775808"), E::None},
      {"one past the largest integer", withStart("1700000000000", "9223372036854775808"), E::WrongParameter},
      {"past 64 bits", withStart("1700000000000", "18446744073709551616"), E::WrongParameter},
      {"past a double's range", withStart("1700000000000", "1e400"), E::Malformed},
      {"a word that is not true", withStart("1700000000000", "tru"), E::Malformed},
      {"true for an integer", withStart("1700000000000", "true"), E::WrongParameter},
      {"null for an integer", withStart("1700000000000", "null"), E::WrongParameter},
      {"a comma before the closing brace", withStart("1700000000000", "5,"), E::Malformed},
      {"nothing at all", "", E::Malformed},
  };
  for (const auto& c : cases) {
    const auto r = telemetry::ParseBatch(c.text);
    EXPECT_EQ(r.error, c.error) << c.what << ": " << r.message;
  }
  // The cases above compare only the verdict; this one checks the decoded characters as well.
  const auto escaped = telemetry::ParseBatch(withResult(R"("a\"b\\c\/\u00e9\ud83d\ude00\u0000")"));
  ASSERT_TRUE(escaped.ok()) << escaped.message;
  // Index 1 is the result, after the level. The length is given because the value ends in a zero
  // byte: six ASCII characters, two bytes for U+00E9, four for the surrogate pair and the zero
  // make 13.
  EXPECT_EQ(std::get<std::string>(escaped.batch.events[0].params[1].value),
            std::string("a\"b\\c/\xC3\xA9\xF0\x9F\x98\x80\0", 13));
  // The magnitude of this number is one more than INT64_MAX, so a reader cannot hold the digits as
  // a positive int64_t and then negate them.
  const auto smallest = telemetry::ParseBatch(withStart("1700000000000", "-9223372036854775808"));
  ASSERT_TRUE(smallest.ok());
  EXPECT_EQ(std::get<int64_t>(smallest.batch.events[0].params[1].value), INT64_MIN);
}

// The collector's reader against the general-purpose JSON library it replaced: over batches
// broken in many small ways, both give the same verdict, message and events.
TEST(Batch, AgreesWithAGeneralJsonReaderOnBrokenBatches) {
  // The starting batch is small but varied, with integers, a double and a string with two-byte
  // characters, so random edits can also land inside a number or split a UTF-8 sequence.
  telemetry::Batch b;
  b.install = "i1";
  b.events.push_back({"e1", "s1", 1700000000000, "level_start", {{"level", int64_t{3}}, {"tiles", int64_t{12}}}});
  b.events.push_back({"e2", "s1", 1700000000500, "level_end",
                      {{"level", int64_t{3}}, {"result", std::string("win")}, {"bumps", int64_t{2}}, {"taps", int64_t{14}}, {"seconds", 31.25}, {"stars", int64_t{2}},
                       {"video", int64_t{0}}}});
  b.events.push_back({"e3", "s1", 1700000000900, "game_end", {{"level", int64_t{3}}, {"result", std::string("\xC3\xA9t\xC3\xA9")}}});
  const std::string good = telemetry::EncodeBatch(b);
  // If the unedited text were refused, the two readers could agree on refusals alone and the
  // comparison would mean little.
  ASSERT_TRUE(telemetry::ParseBatch(good).ok());
  // Pieces a hostile or broken sender could put anywhere.
  const std::string pieces[] = {"\"", "\\", "\\u", "\\ud83d", "\\ude00", "\\u00e9", "{", "}", "[", "]", ",", ":",
                                "-", "0", "1e400", "1e-400", ".5", "9223372036854775808", "18446744073709551616",
                                "-9223372036854775809", "true", "null", "\xFF", "\xC3", "\xED\xA0\x80", "\x01", " ",
                                "\"v\":1,", "\"params\":{},", "\"tiles\":", "\"x\":", "\xEF\xBB\xBF", std::string("\0", 1)};
  // Every random choice in the test is drawn from this generator, so the same seed repeats the
  // same edits in the same order. An added or reordered draw changes what an old seed produces.
  std::mt19937 rng(TestSeed());
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = good;
    // One or two edits a round keep the text close to a good batch, so the faults reach beyond the
    // first few characters and some texts still parse.
    for (int edits = 1 + static_cast<int>(pick(2)); edits > 0; --edits) {
      // The position may equal the size, meaning the end of the text. Inserting there appends and
      // erasing there removes nothing, but the edits that index a character must test for it
      // first.
      const size_t at = pick(text.size() + 1);
      switch (pick(6)) {
        // Between tokens this changes nothing for a reader; inside a string a raw tab or line
        // break makes the text invalid.
        case 4: text.insert(at, std::string(" \t\r\n").substr(pick(4), 1)); break;
        case 5:  // a character written as its escape: in a string it reads the same
          if (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(text[at]));
            text.replace(at, 1, esc);
          }
          break;
        case 0: text.insert(at, pieces[pick(std::size(pieces))]); break;
        case 1: text.erase(at, 1 + pick(4)); break;
        case 2:
          if (at < text.size()) text[at] = static_cast<char>(rng());
          break;
        // Draw 3 ends here. It copies 1 to 24 characters from one place to another, which can
        // repeat a whole member such as "v":1, or only part of one.
        default: {  // a member written again, further on
          const size_t from = pick(text.size());
          text.insert(at, text.substr(from, 1 + pick(24)));
        }
      }
    }
    const auto mine = telemetry::ParseBatch(text);
    const auto theirs = batch_reference::ParseBatch(text);
    // Stops at the first disagreement and prints the edited text, which is enough to try that
    // input alone.
    ASSERT_EQ(mine.error, theirs.error) << text << "\nmine: " << mine.message << "\ntheirs: " << theirs.message;
    // The wording is compared too, so a message changed in one reader has to change in the other.
    ASSERT_EQ(mine.message, theirs.message) << text;
    if (mine.ok()) {
      ++accepted;
      ASSERT_EQ(mine.batch.install, theirs.batch.install) << text;
      ASSERT_EQ(mine.batch.events, theirs.batch.events) << text;
    }
  }
  EXPECT_GT(accepted, 100);  // the edits also leave batches that read, so those are compared too
}

TEST(Batch, RefusesMoreEventsThanOneBatchHolds) {
  telemetry::Batch b;
  b.install = "i";
  // The loop runs through the limit itself and so builds one event too many; removing one below
  // leaves exactly the number allowed.
  for (size_t i = 0; i <= telemetry::kMaxEventsPerBatch; ++i)
    b.events.push_back({"e" + std::to_string(i), "s", 5, "session_start", {}});
  EXPECT_EQ(telemetry::ParseBatch(telemetry::EncodeBatch(b)).error, telemetry::BatchError::TooBig);
  b.events.pop_back();
  // Accepting the full batch also shows that this many small events stay within the byte limit,
  // which reports the same TooBig.
  EXPECT_TRUE(telemetry::ParseBatch(telemetry::EncodeBatch(b)).ok());
}

}  // namespace
