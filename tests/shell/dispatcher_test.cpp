/*
 * Tests dispatch, which takes a command name, its arguments, a resolver and an emitter, reports
 * whether it knows the command, and later resolves with a JSON answer or an error text. The call
 * helper waits on a promise fed by the resolver and turns each result into an Answer, so a table
 * of cases can compare it.
 */
#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "support/recording_emitter.hpp"

namespace hg::shell {
namespace {

using nlohmann::json;

// What one call produced: whether dispatch took the command, whether it resolved successfully, and
// the text to compare.
struct Answer {
  bool handled = false;
  bool resolved = false;
  std::string text;  // the JSON answer dumped, or the rejection
};

Answer call(const std::string& command, InvokeArgs args) {
  // The promise is shared with the resolver, which may run on another thread after dispatch
  // returns.
  auto promise = std::make_shared<std::promise<Result<json>>>();
  auto future = promise->get_future();
  Answer a;
  a.handled = dispatch(Invocation{command, std::move(args),
                                  Resolver([promise](Result<json> r) { promise->set_value(r); }),
                                  std::make_shared<testing_support::RecordingEmitter>()});
  // An unhandled command leaves resolved false and the text empty.
  if (!a.handled) return a;
  // Thirty seconds bounds the wait, so a resolver that never runs fails the case instead of
  // hanging.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << command;
  auto r = future.get();
  a.resolved = r.ok();
  a.text = r.ok() ? r.value().dump() : r.error();
  return a;
}

struct Case {
  const char* command;
  const char* args;  // JSON text
  bool resolved;
  const char* text;
};

TEST(Dispatcher, AnswersAndRejections) {
  // Extra keys and a null or true useGitleaks are accepted, a JSON array counts as missing the
  // key, a command that takes no arguments ignores them, an unknown tail id gives false, and type
  // errors name the key and the value found.
  const Case cases[] = {
      {"redact", R"({"input":"mail me@x.org"})", true, R"({"redacted":"<EMAIL>","total":1})"},
      {"redact", R"({"input":"a","useGitleaks":null})", true, R"({"redacted":"a","total":0})"},
      {"redact", R"({"input":"a","useGitleaks":true,"extra":[1]})", true,
       R"({"redacted":"a","total":0})"},
      {"redact", R"({"input":"a","useGitleaks":"yes"})", false,
       "invalid args `useGitleaks` for command `redact`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"redact", "{}", false,
       "invalid args `input` for command `redact`: command redact missing required key input"},
      {"redact", "[\"a\"]", false,
       "invalid args `input` for command `redact`: command redact missing required key input"},
      {"redact", R"({"input":5})", false,
       "invalid args `input` for command `redact`: invalid type: integer `5`, expected a string"},
      {"redact", R"({"input":null})", false,
       "invalid args `input` for command `redact`: invalid type: null, expected a string"},
      {"rule_info", "[1,2]", true, R"({"custom":0,"total":31})"},
      {"rule_info", "null", true, R"({"custom":0,"total":31})"},
      {"set_rules", R"({"payload":[[],[]]})", false,
       "invalid args `payload` for command `set_rules`: invalid length 2, expected fewer elements "
       "in array"},
      {"set_rules", R"({"payload":"x"})", false,
       "invalid args `payload` for command `set_rules`: invalid type: string \"x\", expected "
       "struct RulesPayload"},
      {"set_rules", R"({"payload":{"rules":[{"name":"n"}]}})", false,
       "invalid args `payload` for command `set_rules`: missing field `pattern`"},
      {"set_rules", "{}", false,
       "invalid args `payload` for command `set_rules`: command set_rules missing required key "
       "payload"},
      {"start_tail", R"({"path":"  \t "})", false, "missing path"},
      {"start_tail", "{}", false,
       "invalid args `path` for command `start_tail`: command start_tail missing required key "
       "path"},
      {"stop_tail", R"({"id":"tail-1-1"})", true, "false"},
      {"stop_tail", R"({"id":7})", false,
       "invalid args `id` for command `stop_tail`: invalid type: integer `7`, expected a string"},
      {"sync_rules", R"({"jwksUrl":"x"})", false,
       "invalid args `rulesUrl` for command `sync_rules`: command sync_rules missing required key "
       "rulesUrl"},
      {"sync_rules", R"({"rulesUrl":"x"})", false,
       "invalid args `jwksUrl` for command `sync_rules`: command sync_rules missing required key "
       "jwksUrl"},
      {"sync_rules", R"({"rulesUrl":"x","jwksUrl":"y","etag":1.5})", false,
       "invalid args `etag` for command `sync_rules`: invalid type: floating point `1.5`, "
       "expected a string"},
  };
  // Each args text is parsed to JSON first, so the cases exercise the dispatcher, not the parser.
  for (const auto& c : cases) {
    const Answer a = call(c.command, json::parse(c.args));
    EXPECT_TRUE(a.handled) << c.command;
    EXPECT_EQ(a.resolved, c.resolved) << c.command << " " << c.args;
    EXPECT_EQ(a.text, c.text) << c.command << " " << c.args;
  }
}

TEST(Dispatcher, RedactAnswersFromAWorkerNotTheCallersThread) {
  // The caller is the window's event loop: a long redaction must not hold it.
  auto promise = std::make_shared<std::promise<std::thread::id>>();
  auto answered_on = promise->get_future();
  ASSERT_TRUE(dispatch(Invocation{
      "redact", json{{"input", "me@x.org"}},
      Resolver([promise](Result<json>) { promise->set_value(std::this_thread::get_id()); }),
      std::make_shared<testing_support::RecordingEmitter>()}));
  ASSERT_EQ(answered_on.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(answered_on.get(), std::this_thread::get_id());
}

TEST(Dispatcher, UnknownNamesAreLeftToTheShell) {
  // Names match exactly: a case change, a trailing space, a plugin key or a near name is not
  // handled.
  for (const char* name : {"Redact", "redact ", "", "rules", "plugin:event|listen", "sync_rule"}) {
    EXPECT_FALSE(call(name, json::object()).handled) << name;
  }
  // The name goes into the message as given, so a trailing space gives two spaces before not.
  EXPECT_EQ(command_not_found("redact "), "Command redact  not found");
}

TEST(Dispatcher, BytesPayloadIsRejectedByKey) {
  // Raw bytes carry no keys, so a command that needs input reports the bytes payload by its key.
  const Answer a = call("redact", RawBytes{'h', 'i'});
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text,
            "invalid args `input` for command `redact`: command redact expected a value for key "
            "input but the IPC call used a bytes payload");
  // Commands without arguments do not look at the payload at all.
  EXPECT_TRUE(call("list_rules", RawBytes{1}).resolved);
}

TEST(Dispatcher, SetRulesAcceptsBothPayloadForms) {
  // The object form sets one rule without a replacement; the other top-level key is ignored.
  EXPECT_EQ(call("set_rules", json::parse(R"({"payload":{"rules":[{"name":"a","pattern":"a+"}]},
                                              "other":1})"))
                .text,
            "null");
  // a+ matches aaa inside baaab, and the rule gives <SECRET> when no replacement is set, so one
  // match is counted.
  EXPECT_EQ(call("redact", json{{"input", "baaab"}}).text,
            R"({"redacted":"b<SECRET>b","total":1})");
  // The array form holds a list whose rules may be a name, pattern and replacement triple or an
  // object.
  EXPECT_EQ(
      call("set_rules", json::parse(R"({"payload":[[["b","b","B"],{"name":"c","pattern":"c"}]]})"))
          .text,
      "null");
  // Setting rules replaces the whole set, so the earlier a+ rule is gone and both counts are 2.
  EXPECT_EQ(call("rule_info", json::object()).text, R"({"custom":2,"total":2})");
  // In abc only b and c match: b becomes B, c gets <SECRET>, and a stays because a+ went with the
  // old set.
  EXPECT_EQ(call("redact", json{{"input", "abc"}}).text, R"({"redacted":"aB<SECRET>","total":2})");
}

}  // namespace
}  // namespace hg::shell
