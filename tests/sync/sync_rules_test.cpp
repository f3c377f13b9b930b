// sync_rules end to end: through the dispatcher, against a rules server on loopback, with the
// data folder in a temporary directory.
#include "sync/sync_rules.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "engine/redact.hpp"
#include "engine/rule_commands.hpp"
#include "engine/rules_state.hpp"
#include "rules_server/http_server.hpp"
#include "rules_server/rules_service.hpp"
#include "shell/dispatcher.hpp"

namespace hg::sync {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using rules_server::KeySetFault;
using rules_server::PackFault;

// One key per process; each server gets its own copy.
rules_server::SigningKey test_key() {
  // Being static, the RSA key is generated once per process; each call rebuilds a SigningKey from
  // that PEM under the key id "k1".
  static const std::string pem =
      rules_server::SigningKey::generate(2048).value().private_key_pem().value();
  return rules_server::SigningKey::from_private_key_pem(pem, std::string("k1")).value();
}

// The pack mixes rule shapes: one rule with an id and a nested signature member, one with a name
// and an "i" flag, plus normalizers and an extra top-level member. The version is a parameter, so
// a test can serve a pack that differs from the applied one.
json sample_pack(const std::string& version = "7") {
  return json::parse(R"({"version":")" + version + R"(","ttlSeconds":3600,
    "rules":[{"id":"ticket","pattern":"TICKET-\\d+","replacement":"<TICKET>","priority":5,
              "signature":"nested ones are not hashed"},
             {"name":"cloudflare","pattern":"cf-[a-z]+","flags":"i"}],
    "normalizers":{"weights":[1.5,2,1e2]},"extra":"part of the digest"})");
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SyncRules : public testing::Test {
 protected:
  // Each test gets its own temporary directory as XDG_DATA_HOME, so the data folder lands under it
  // (see folder()). The server hands every request to service_. A 3-second total timeout lets the
  // hang case fail quickly.
  void SetUp() override {
    char tmpl[] = "/tmp/hg-sync-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    data_ = tmpl;
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    service_ = std::make_unique<rules_server::RulesService>(test_key(), sample_pack(), "\"v7\"");
    server_ = std::make_unique<rules_server::HttpServer>(
        [this](const rules_server::Request& r) { return service_->handle(r); });
    HttpLimits quick;
    quick.total_timeout = std::chrono::seconds(3);
    set_http_limits(quick);
  }
  // The server is stopped before its data directory is removed.
  void TearDown() override {
    server_->stop();
    fs::remove_all(data_);
  }

  // The etag member is added only when one is given, so an absent tag and an empty tag reach
  // sync_rules as different inputs.
  json args(std::optional<std::string> etag = std::nullopt) const {
    json a = {{"rulesUrl", server_->base_url() + "/api/v1/rules"},
              {"jwksUrl", server_->base_url() + "/.well-known/jwks.json"}};
    if (etag) a["etag"] = *etag;
    return a;
  }

  // The page's call: resolves to the answer's JSON text, or "error: " and the rejection.
  std::string call(const json& a) {
    // The promise is held through a shared_ptr, so the callback copy owned by the dispatcher and
    // this frame share it. The call waits up to 60 seconds for the answer.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    EXPECT_TRUE(shell::dispatch(
        shell::Invocation{"sync_rules", a, shell::Resolver([promise](Result<json> r) {
                            promise->set_value(r.ok() ? r.value().dump() : "error: " + r.error());
                          }),
                          nullptr}));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  }

  // A snapshot of the counts, the rule names in order and the custom names, compared before and
  // after each failure.
  std::string state() {
    std::string s = engine::rule_info().value().dump();
    for (const auto& r : **engine::RULES().read()) s += " " + r.name;
    for (const auto& n : *engine::CUSTOM_RULE_NAMES().read()) s += " custom:" + n;
    return s;
  }

  fs::path folder() const { return data_ / "hushgrain"; }

  fs::path data_;
  std::unique_ptr<rules_server::RulesService> service_;
  std::unique_ptr<rules_server::HttpServer> server_;
};

TEST_F(SyncRules, AppliesStoresAndThenAnswersNotModified) {
  // The first call applies the pack and stores its tag. The case-insensitive flag lets the cf-
  // rule match the uppercase "CF-abcdefghij".
  EXPECT_EQ(call(args()), R"({"applied":true,"etag":"\"v7\"","version":"7"})");
  EXPECT_EQ(read_file(folder() / "rules_pack.etag"), "\"v7\"");
  EXPECT_EQ(engine::rule_info().value().dump(), R"({"custom":2,"total":32})");
  EXPECT_EQ(engine::redact_text("see TICKET-42 and CF-abcdefghij").value().redacted,
            "see <TICKET> and <SECRET>");

  // A matching tag gets a not-modified answer. An empty tag is still sent as a condition, as
  // pack_conditions shows, and brings back the full pack. The key set is fetched only for the two
  // packs that were applied, never for the not-modified answer.
  EXPECT_EQ(call(args("\"v7\"")), R"({"applied":false,"notModified":true})");
  EXPECT_EQ(call(args("")), R"({"applied":true,"etag":"\"v7\"","version":"7"})");
  EXPECT_EQ(service_->pack_conditions(),
            (std::vector<std::optional<std::string>>{std::nullopt, "\"v7\"", ""}));
  EXPECT_EQ(service_->key_set_requests(), 2);
}

TEST_F(SyncRules, StoredTagIsNotSentBeforeThisProcessAppliedAPack) {
  // After a restart the page still holds its tag; a 304 would keep the built-in rules for good.
  EXPECT_EQ(call(args("\"v7\"")), R"({"applied":true,"etag":"\"v7\"","version":"7"})");
  EXPECT_EQ(service_->pack_conditions(), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(SyncRules, StoredFileIsTheBodyAsReceived) {
  ASSERT_EQ(call(args()).rfind(R"({"applied":true)", 0), 0u);
  const std::string stored = read_file(folder() / "rules_pack.json");
  EXPECT_EQ(json::parse(stored)["version"], "7");
  EXPECT_NE(stored.find("\"extra\":\"part of the digest\""), std::string::npos);
  // Only the two named files may remain in the folder.
  for (const auto& e : fs::directory_iterator(folder())) {
    EXPECT_TRUE(e.path().filename() == "rules_pack.json" ||
                e.path().filename() == "rules_pack.etag")
        << "left behind: " << e.path();
  }
}

TEST_F(SyncRules, EntityTagsThatAreNotUsable) {
  service_->set_pack_fault(PackFault::no_etag);
  // A pack without a tag is still applied, reports a null etag and writes no tag file.
  EXPECT_EQ(call(args()), R"({"applied":true,"etag":null,"version":"7"})");
  EXPECT_FALSE(fs::exists(folder() / "rules_pack.etag"));
  service_->set_pack_fault(PackFault::none);
  service_->set_pack(sample_pack("8"), "W/\"weak\"");
  // A weak tag is returned and stored verbatim.
  EXPECT_EQ(call(args()), R"({"applied":true,"etag":"W/\"weak\"","version":"8"})");
  EXPECT_EQ(read_file(folder() / "rules_pack.etag"), "W/\"weak\"");
  service_->set_pack(sample_pack("9"), "\"caf\xC3\xA9\"");
  // A non-ASCII tag is reported as null and the file keeps the previous tag.
  EXPECT_EQ(call(args()), R"({"applied":true,"etag":null,"version":"9"})");
  EXPECT_EQ(read_file(folder() / "rules_pack.etag"), "W/\"weak\"");  // the earlier one stays
}

struct FailureCase {
  PackFault pack;
  KeySetFault keys;
  const char* error_prefix;
};

TEST_F(SyncRules, FailuresChangeNothing) {
  ASSERT_EQ(call(args()).rfind(R"({"applied":true)", 0), 0u);
  const std::string before = state();
  const std::string stored = read_file(folder() / "rules_pack.json");
  const FailureCase cases[] = {
      {PackFault::not_found, KeySetFault::none, "rules fetch failed: 404 Not Found"},
      {PackFault::bad_signature, KeySetFault::none, "InvalidSignature"},
      {PackFault::tampered_member, KeySetFault::none, "signature hash mismatch"},
      {PackFault::array_form, KeySetFault::none, "signature hash mismatch"},
      {PackFault::aud_claim, KeySetFault::none, "InvalidAudience"},
      {PackFault::kid_mismatch, KeySetFault::none, "no matching jwk"},
      {PackFault::bom, KeySetFault::none, "expected value at line 1 column 1"},
      {PackFault::none, KeySetFault::ec_key, "only RSA supported"},
      {PackFault::none, KeySetFault::html_not_found, "expected value at line 1 column 1"},
      {PackFault::huge_body, KeySetFault::none, "response body from "},
      {PackFault::hang, KeySetFault::none, "request to "},
  };
  // Version 10 differs from what is applied, so any case that wrongly applied its pack would
  // change the state or the stored file.
  service_->set_pack(sample_pack("10"), "\"v10\"");
  // Of the 11 cases, 7 get far enough to fetch the key set; together with the first call this
  // gives the 8 checked at the end.
  for (const auto& c : cases) {
    service_->set_pack_fault(c.pack);
    service_->set_key_set_fault(c.keys);
    const std::string answer = call(args());
    EXPECT_EQ(answer.rfind(std::string("error: ") + c.error_prefix, 0), 0u) << answer;
    EXPECT_EQ(state(), before) << c.error_prefix;
    EXPECT_EQ(read_file(folder() / "rules_pack.json"), stored) << c.error_prefix;
  }
  EXPECT_EQ(service_->key_set_requests(), 1 + 7);  // not for 404, bom, huge body or hang
}

TEST_F(SyncRules, UnwritableDataFolderFailsWithTheSystemText) {
  // A plain file sits where the data folder should be, so creating the folder fails with the
  // system's "Not a directory" text.
  std::ofstream(data_ / "hushgrain") << "a file where the folder should be";
  const std::string before = state();
  EXPECT_EQ(call(args()), "error: Not a directory (os error 20)");
  EXPECT_EQ(state(), before);
}

TEST_F(SyncRules, ConnectionFailureIsTheClientText) {
  json a = args();
  // Nothing listens on port 1, and the client refuses the file URL; both answers carry the
  // client's own "error sending request" text.
  a["rulesUrl"] = "http://127.0.0.1:1/api/v1/rules";
  EXPECT_EQ(call(a).rfind("error: error sending request for url (http://127.0.0.1:1/", 0), 0u);
  a["rulesUrl"] = "file:///etc/passwd";
  EXPECT_EQ(call(a).rfind("error: error sending request for url (file:///etc/passwd)", 0), 0u);
}

// Calls to a server that never answers once held every worker of a fixed pool, so that a call
// to a healthy server waited until they timed out. Calls are independent tasks.
TEST_F(SyncRules, HealthyCallAnswersWhileOthersHang) {
  HttpLimits patient;  // the hanging calls outlast any wait of this test
  patient.total_timeout = std::chrono::seconds(600);
  set_http_limits(patient);

  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool release = false;
  // Each request to this server counts itself and then blocks until release is set, after which it
  // answers 503.
  rules_server::HttpServer silent([&](const rules_server::Request&) {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return rules_server::Response{503, "Service Unavailable", {}, ""};
  });
  json hanging = args();
  hanging["rulesUrl"] = silent.base_url() + "/api/v1/rules";

  // The answers vector is shared with each callback through its own shared_ptr copy, and it is
  // written under the same mutex.
  auto answers = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(shell::dispatch(
        shell::Invocation{"sync_rules", hanging, shell::Resolver([&, answers](Result<json> r) {
                            std::lock_guard<std::mutex> lock(mutex);
                            answers->push_back(r.ok() ? r.value().dump() : "error: " + r.error());
                            changed.notify_all();
                          }),
                          nullptr}));
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waiting until all four requests have reached the silent server makes sure they are in flight
    // before the healthy call starts.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == 4; }));
  }
  // All four wait on the silent server now; this one must not wait behind them.
  EXPECT_EQ(call(args()), R"({"applied":true,"etag":"\"v7\"","version":"7"})");

  {
    std::unique_lock<std::mutex> lock(mutex);
    // Releasing the blocked handlers lets each hanging call end with the 503 checked below.
    release = true;
    changed.notify_all();
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return answers->size() == 4; }));
  }
  for (const auto& a : *answers) EXPECT_EQ(a, "error: rules fetch failed: 503 Service Unavailable");
  silent.stop();
}

}  // namespace
}  // namespace hg::sync
