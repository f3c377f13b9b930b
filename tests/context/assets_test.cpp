/*
 * Checks the table that serves Brotli-compressed page files, together with the packer that builds
 * such a table as generated C++ source. The EmbeddedAssetsTest fixture compresses its own streams,
 * including broken ones, and its entries borrow pointers into those buffers. The packer tests
 * cover base64, the quoted script hash, the scan of a page for references, the choice of the page
 * script and the escaping of string literals. PackFolderTest packs a real folder, reads the byte
 * arrays back out of the generated source and serves them through a table. The last test checks
 * that the page built into this program is consistent with its recorded script hash.
 */
#include "context/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "packer.hpp"
#include "support/test_dir.hpp"

namespace hg::context {
namespace {

namespace fs = std::filesystem;
namespace pa = hg::pack_assets;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The fixed seed makes the text identical on every run. Its repeated lines compress well, and
// resize cuts the result to exactly size bytes, even if that splits the last line.
std::string compressible_text(std::size_t size) {
  std::mt19937 rng(7);
  std::string out;
  while (out.size() < size) out += "line " + std::to_string(rng() % 1000) + " of the page\n";
  out.resize(size);
  return out;
}

// A table over streams compressed here, so each stored form is under the test's control.
class EmbeddedAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = "<!doctype html><title>t</title>";
    // 1 << 20 is 1,048,576 bytes.
    big_ = compressible_text(1 << 20);  // many times the first output buffer
    std::string doc_stream = pa::brotli_compress(doc_);
    std::string big_stream = pa::brotli_compress(big_, 5);
    // The six streams are in the same order as the keys below; stream i is stored under keys[i].
    streams_ = {bytes(doc_stream), bytes(big_stream), bytes(pa::brotli_compress("")),
                // Corrupt: not a Brotli stream.
                bytes(std::string("\xff\xfe\xfd\xfc garbage", 12)),
                // Truncated: a valid stream cut short.
                bytes(big_stream.substr(0, 1000)),
                // A complete stream followed by stray bytes.
                bytes(doc_stream + "xx")};
    const char* keys[] = {"/index.html", "/assets/big.js", "/empty.txt",
                          "/bad.bin",    "/cut.js",        "/trailing.html"};
    // Each Entry holds a raw pointer into streams_[i]. The entries are therefore only usable while
    // the fixture and its streams_ are alive.
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      entries_.push_back({keys[i], streams_[i].data(), streams_[i].size()});
    }
  }
  // Each call builds a fresh table over the same borrowed entries, with a single global script
  // hash.
  EmbeddedAssets table() const {
    return EmbeddedAssets(entries_.data(), entries_.size(), {"'sha256-x'"});
  }

  std::string doc_, big_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<EmbeddedAssets::Entry> entries_;
};

TEST_F(EmbeddedAssetsTest, ReturnsDecompressedBytes) {
  EmbeddedAssets t = table();
  EXPECT_EQ(t.get("/index.html"), doc_);
  auto big = t.get("/assets/big.js");
  ASSERT_TRUE(big.has_value());
  // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print both one-megabyte
  // strings.
  EXPECT_TRUE(*big == big_);
  // A valid stream of empty input yields an empty string, not an absent value.
  EXPECT_EQ(t.get("/empty.txt"), std::string());
  EXPECT_EQ(t.global_script_hashes(), std::vector<std::string>{"'sha256-x'"});
  // keys() comes back in byte order, not in the order the entries were given.
  EXPECT_EQ(t.keys(), (std::vector<std::string>{"/assets/big.js", "/bad.bin", "/cut.js",
                                                "/empty.txt", "/index.html", "/trailing.html"}));
}

TEST_F(EmbeddedAssetsTest, UnknownKeysAndBadStreamsGiveNothing) {
  EmbeddedAssets t = table();
  // The root is mapped to the document by the shell, not by the table.
  for (const char* key : {"/", "", "index.html", "/INDEX.HTML", "/index.html/", "/assets/"}) {
    EXPECT_FALSE(t.get(key).has_value()) << key;
  }
  // All three fail instead of returning partial output. This includes a complete stream followed
  // by extra bytes, so decoding must end exactly at the end of the stored data.
  EXPECT_FALSE(t.get("/bad.bin").has_value());
  EXPECT_FALSE(t.get("/cut.js").has_value());
  EXPECT_FALSE(t.get("/trailing.html").has_value());
}

TEST(Packer, Base64AndScriptHash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  // Each 3 input bytes become 4 characters, and a short final group is padded with "=". One byte
  // gives "Zg==", two give "Zm8=" and three give "Zm9v".
  for (const Case& c : cases) EXPECT_EQ(pa::base64(c.in), c.out) << c.in;
  // SHA-256 of the empty text and of "abc", known digests.
  EXPECT_EQ(pa::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  std::string abc = pa::script_hash("abc");
  EXPECT_EQ(abc, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // 53 = 8 for "'sha256-" + 44 base64 characters for the 32-byte digest + 1 for the closing quote.
  EXPECT_EQ(abc.size(), 53u);
}

TEST(Packer, ScanDocumentFindsAssetReferences) {
  // Only real tags count. The commented-out script and the tag text inside the inline script are
  // ignored, while upper-case tag names and unquoted attribute values are recognised.
  pa::DocumentRefs refs = pa::scan_document(R"(<!doctype html>
<html><head>
  <link rel="icon" type="image/svg+xml" href="/favicon.svg" />
  <!-- <script src="/assets/commented.js"></script> -->
  <SCRIPT TYPE=module crossorigin SRC=/assets/index-A1.js></SCRIPT>
  <script>const s = '<script src="/assets/inline.js">';</script>
  <link rel='stylesheet' href='./assets/index-B2.css?v=1'>
  <link rel="preconnect" href="https://assets.example/assets/x.js">
  <link rel="dns-prefetch" href="//cdn.example/x.js">
  <img src="assets/pic.png#frag" alt=""><img src="data:image/png;base64,AAAA">
  <a href="#top">top</a><a href="/help.html">help</a>
</head></html>)");
  // The scheme URL, the protocol-relative URL, the data: URL, the fragment link and the <a> link
  // are absent. Relative and "./" paths gain a leading "/" and lose any query or fragment, and
  // "loaded" keeps document order.
  EXPECT_EQ(refs.scripts, std::vector<std::string>{"/assets/index-A1.js"});
  EXPECT_EQ(refs.loaded, (std::vector<std::string>{"/favicon.svg", "/assets/index-A1.js",
                                                   "/assets/index-B2.css", "/assets/pic.png"}));
}

TEST(Packer, PageScriptKeyChecksTheDocumentAgainstTheFolder) {
  std::vector<std::string> keys = {"/assets/a.css", "/assets/a.js", "/assets/b.js", "/index.html"};
  // Each DocumentRefs is written as {scripts, loaded}.
  EXPECT_EQ(pa::page_script_key({{"/assets/a.js"}, {"/assets/a.js", "/assets/a.css"}}, keys),
            "/assets/a.js");
  // Files loaded from outside "/assets/" must exist too, but none of them is the page script.
  EXPECT_EQ(pa::page_script_key({{"/assets/a.js"}, {"/index.html", "/assets/a.js"}}, keys),
            "/assets/a.js");
  struct Case {
    pa::DocumentRefs refs;
    const char* error;
  } failures[] = {
      {{{}, {"/assets/a.css"}}, "index.html must load exactly one script under /assets/, found 0"},
      {{{"/assets/a.js", "/assets/b.js"}, {"/assets/a.js", "/assets/b.js"}},
       "index.html must load exactly one script under /assets/, found 2"},
      {{{"/assets/a.js"}, {"/assets/a.js", "/assets/gone.css"}},
       "index.html refers to /assets/gone.css, which is not in the folder"},
      {{{"/assets/a.js"}, {"/favicon.svg", "/assets/a.js"}},
       "index.html refers to /favicon.svg, which is not in the folder"},
  };
  // A call that returns instead of throwing is reported through ADD_FAILURE. A thrown PackError
  // must carry exactly the expected text.
  for (const Case& c : failures) {
    try {
      pa::page_script_key(c.refs, keys);
      ADD_FAILURE() << "accepted: " << c.error;
    } catch (const pa::PackError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(Packer, CppStringLiteralEscapes) {
  EXPECT_EQ(pa::cpp_string_literal("/index.html"), "\"/index.html\"");
  EXPECT_EQ(pa::cpp_string_literal("a\"b\\c"), R"("a\"b\\c")");
  // The literal is split so that "\xff" is not read together with the following "7" as one hex
  // escape. Octal escapes always have three digits, so "\377" followed by "7" stays unambiguous,
  // and "?" is escaped as well.
  EXPECT_EQ(pa::cpp_string_literal(std::string("\n\x01\xff"
                                               "7?",
                                               5)),
            R"("\012\001\3777\077")");
}

// Reads the byte arrays and the key table back out of generated source.
std::map<std::string, std::string> parse_generated(const std::string& source) {
  // "arrays" maps each array's name suffix to its bytes, and "by_key" maps each table key to the
  // bytes of the array it names.
  std::map<std::string, std::string> arrays, by_key;
  const std::string array_start = "constexpr std::uint8_t kAsset";
  for (std::size_t pos = source.find(array_start); pos != std::string::npos;
       pos = source.find(array_start, pos)) {
    pos += array_start.size();
    // The name is the text between "kAsset" and the '[' of the array size.
    std::string name = source.substr(pos, source.find('[', pos) - pos);
    std::size_t close = source.find('}', pos);
    std::string data;
    // Each byte is written as "0x" plus two hex digits. Scanning stops at the array's closing
    // brace, and b + 4 steps past one "0xHH".
    for (std::size_t b = source.find("0x", pos); b < close; b = source.find("0x", b + 4)) {
      data += static_cast<char>(std::stoi(source.substr(b + 2, 2), nullptr, 16));
    }
    arrays[name] = data;
  }
  // Entries look like: {"/key", kAssetN, sizeof(kAssetN)},
  const std::string entry_start = "    {\"";
  for (std::size_t pos = source.find(entry_start); pos != std::string::npos;
       pos = source.find(entry_start, pos)) {
    pos += entry_start.size();
    std::size_t quote = source.find('"', pos);
    std::string key = source.substr(pos, quote - pos);
    std::size_t name = source.find("kAsset", quote) + 6;
    // at() throws if an entry names an array that was not found above.
    by_key[key] = arrays.at(source.substr(name, source.find(',', name) - name));
  }
  return by_key;
}

class PackFolderTest : public testing_support::TestDir {
 protected:
  PackFolderTest() : TestDir("hg_pack_test") {}
  void SetUp() override {
    TestDir::SetUp();
    fs::create_directories(dir / "assets");
  }
  void write(const std::string& rel, const std::string& text) {
    // Binary mode keeps the bytes exactly as given on every platform.
    std::ofstream(dir / rel, std::ios::binary) << text;
  }
  // The page refers to the icon, the script and the style sheet, so all four files must be present
  // for packing to succeed.
  void write_page() {
    write("index.html",
          "<html><head><link rel=\"icon\" href=\"/icon.svg\">"
          "<script type=\"module\" src=\"/assets/index-Q.js\"></script>"
          "<link rel=\"stylesheet\" href=\"/assets/index-Q.css\"></head></html>");
    write("assets/index-Q.js", script_);
    write("assets/index-Q.css", "body{margin:0}");
    write("icon.svg", "<svg/>");
  }
  std::string script_ = compressible_text(200000);
};

TEST_F(PackFolderTest, RoundTripsEveryFileThroughTheGeneratedTable) {
  write_page();
  std::string source = pa::pack_folder(dir);
  std::map<std::string, std::string> stored = parse_generated(source);
  // There is one entry per written file, and the page itself is stored under "/index.html".
  ASSERT_EQ(stored.size(), 4u);

  std::vector<EmbeddedAssets::Entry> entries;
  for (const auto& [key, data] : stored) {
    entries.push_back({key, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  }
  // The empty hash list matters here because only get() and keys() are checked on this table.
  EmbeddedAssets table(entries.data(), entries.size(), {});
  EXPECT_EQ(table.keys(), (std::vector<std::string>{"/assets/index-Q.css", "/assets/index-Q.js",
                                                    "/icon.svg", "/index.html"}));
  for (const auto& file : pa::list_files(dir)) {
    EXPECT_EQ(table.get(file.key), pa::read_file(file.path)) << file.key;
  }
  // Getting under half the size shows the stored form is compressed; the input text repeats
  // heavily.
  EXPECT_LT(stored.at("/assets/index-Q.js").size(), script_.size() / 2);
  // The quoted hash of the page script appears in the generated source as a string literal.
  EXPECT_NE(source.find("\"" + pa::script_hash(script_) + "\""), std::string::npos);
}

// Each step repairs the previous problem and then introduces the next one, so the steps must stay
// in this order for each throw to have a single cause.
TEST_F(PackFolderTest, FailsOnAnInconsistentFolder) {
  EXPECT_THROW(pa::pack_folder(dir / "missing"), pa::PackError);
  write("assets/index-Q.js", script_);
  EXPECT_THROW(pa::pack_folder(dir), pa::PackError);  // no index.html
  write_page();
  fs::remove(dir / "icon.svg");
  EXPECT_THROW(pa::pack_folder(dir), pa::PackError);  // the icon link points nowhere
  write("icon.svg", "<svg/>");
  fs::remove(dir / "assets/index-Q.css");
  EXPECT_THROW(pa::pack_folder(dir), pa::PackError);  // the style sheet is missing
}

// The page actually built into this program.
TEST(EmbeddedPage, DocumentScriptAndHashAgree) {
  std::shared_ptr<const EmbeddedAssets> assets = embedded_assets();
  ASSERT_NE(assets, nullptr);
  std::optional<std::string> index = assets->get("/index.html");
  ASSERT_TRUE(index.has_value());
  std::vector<std::string> keys = assets->keys();
  std::string script_key = pa::page_script_key(pa::scan_document(*index), keys);
  std::optional<std::string> script = assets->get(script_key);
  ASSERT_TRUE(script.has_value());
  // The recorded hash list must hold exactly one entry, the hash of the page script as it is
  // stored now.
  EXPECT_EQ(assets->global_script_hashes(), std::vector<std::string>{pa::script_hash(*script)});
  for (const std::string& key : keys) {
    EXPECT_EQ(key.front(), '/');
    EXPECT_TRUE(assets->get(key).has_value()) << key;
  }
}

}  // namespace
}  // namespace hg::context
