// The local rules server's side of the page's heartbeat: what a web view's cross-origin POST
// needs, and the heartbeat log that tests and people read.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rules_server/rules_service.hpp"
#include "rules_server/signer.hpp"
#include "support/test_dir.hpp"

namespace hg::rules_server {
namespace {

// Each call generates a fresh 2048-bit key and serves a version "7" pack with no rules under the
// quoted entity tag "v7".
RulesService make_service() {
  return RulesService(SigningKey::generate(2048).value(),
                      nlohmann::json::parse(R"({"version":"7","rules":[]})"), "\"v7\"");
}

// Matches the header name exactly as written. It returns "<absent>" rather than an empty string,
// so a missing header shows plainly in a failed check.
std::string header(const Response& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<absent>";
}

// A cross-origin POST to the sync path from the page's origin, with a JSON content type.
Request heartbeat(std::string body) {
  return Request{"POST",
                 "/api/client/sync",
                 {{"content-type", "application/json"}, {"origin", "hushgrain://localhost"}},
                 std::move(body)};
}

TEST(RulesServerHeartbeats, PreflightAndPostAllowThePageOrigin) {
  RulesService service = make_service();
  const Response pre = service.handle(Request{"OPTIONS",
                                              "/api/client/sync",
                                              {{"origin", "hushgrain://localhost"},
                                               {"access-control-request-method", "POST"},
                                               {"access-control-request-headers", "content-type"}},
                                              ""});
  // The preflight is answered with no body and allows any origin, the POST method and the
  // content-type header.
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(header(pre, "Access-Control-Allow-Origin"), "*");
  EXPECT_NE(header(pre, "Access-Control-Allow-Methods").find("POST"), std::string::npos);
  EXPECT_NE(header(pre, "Access-Control-Allow-Headers").find("content-type"), std::string::npos);
  EXPECT_TRUE(service.heartbeats().empty());  // a preflight is no heartbeat

  const Response post = service.handle(heartbeat("{}"));
  // Any 2xx status counts as success.
  EXPECT_EQ(post.status / 100, 2);
  EXPECT_EQ(header(post, "Access-Control-Allow-Origin"), "*");
}

TEST(RulesServerHeartbeats, LogHoldsEachBodyAsReceivedOnItsOwnLine) {
  char tmpl[] = "/tmp/hg-heartbeats-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path log = std::filesystem::path(tmpl) / "heartbeats.jsonl";
  RulesService service = make_service();
  // Member order and spacing as sent: the log keeps the bytes, it does not re-encode.
  const std::string first =
      R"({"device_id":"d","app_version":"0.1.0","telemetry":{"meta":{"trigger":"startup"}}})";
  const std::string second = R"({"z": 1, "a":"\u00e9"})";
  service.handle(heartbeat(first));
  // The log starts only after the first heartbeat, so the file holds two bodies while the
  // in-memory list holds all three; the GET is not a heartbeat at all.
  service.record_heartbeats_to(log.string());
  service.handle(heartbeat(first));
  service.handle(heartbeat(second));
  service.handle(Request{"GET", "/api/v1/rules", {}, ""});

  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), first + "\n" + second + "\n");
  EXPECT_EQ(service.heartbeats().size(), 3u);
  std::filesystem::remove_all(tmpl);
}

class KeyFile : public testing_support::TestDir {
 protected:
  KeyFile() : TestDir("hg-key-file") {}
};

// The generated private key is the owner's alone, also when it replaces a readable file.
TEST_F(KeyFile, IsWrittenOwnerOnly) {
  // The existing file is made group- and world-readable and is longer than "PEM", so the test
  // checks that its mode is narrowed and its old tail is truncated.
  const auto fresh = dir / "fresh.pem", existing = dir / "existing.pem";
  std::ofstream(existing) << "old text that is longer than the new one";
  std::filesystem::permissions(existing, std::filesystem::perms(0644));
  for (const auto& path : {fresh, existing}) {
    ASSERT_TRUE(write_private_key_file(path.string(), "PEM").ok()) << path;
    // Only the permission bits are compared; the mask drops any other bits the status reports.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << path;
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PEM") << path;
  }
  const Status refused = write_private_key_file((dir / "no" / "key.pem").string(), "PEM");
  ASSERT_FALSE(refused.ok());
  // The error text is the path followed by the system message for the missing directory.
  EXPECT_EQ(refused.error(), (dir / "no" / "key.pem").string() + ": No such file or directory");
}

}  // namespace
}  // namespace hg::rules_server
