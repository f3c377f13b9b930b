// JSON text from outside: the strict reader's document parser agrees with a second parser
// (nlohmann) on what is JSON and on the value, and the record readers that read straight from
// text (key set, token claims) and from a document (rule pack) accept nothing that is not JSON.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_text.hpp"
#include "support.hpp"
#include "sync/formats.hpp"

namespace fuzz = hg::fuzz;
using nlohmann::json;

namespace {

bool is_integer(const json& v) { return v.is_number_integer(); }

// The same value, numbers compared by what they are: integers exactly, floats as doubles.
bool same(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) {
    if (is_integer(a) && is_integer(b)) {
      if (a.is_number_unsigned() != b.is_number_unsigned()) {
        // 0 may be read as either class.
        return a.get<std::int64_t>() == 0 && b.get<std::int64_t>() == 0;
      }
      return a.is_number_unsigned() ? a.get<std::uint64_t>() == b.get<std::uint64_t>()
                                    : a.get<std::int64_t>() == b.get<std::int64_t>();
    }
    return a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

// The second parser's reading, and whether it refused only for a number beyond the double range.
// Readers that skip a value do not work out its number (as serde-style readers do), so they may
// take a text the second parser refuses for that alone.
json second_parse(std::string_view text, bool& overflow) {
  overflow = false;
  try {
    return json::parse(text);
  } catch (const json::out_of_range& e) {
    overflow = e.id == 406;
  } catch (const json::exception&) {
  }
  json discarded(json::value_t::discarded);
  return discarded;
}

// The first field of a record, in its object form (by key) or its array form (first element).
const json* field(const json& record, const char* key) {
  if (record.is_object()) {
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
  }
  if (record.is_array() && !record.empty()) return &record[0];
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto doc = hg::json::parse_document(text);
  // The second parser ends the text at a NUL byte, so texts with one are not compared.
  const bool comparable = text.find('\0') == std::string_view::npos;
  bool overflow = false;
  const json other = comparable ? second_parse(text, overflow) : json(nullptr);
  const bool other_ok = comparable && !other.is_discarded();

  if (doc) {
    if (comparable) {
      fuzz::check(other_ok, "what the strict reader accepts is JSON to the second parser", text);
      fuzz::check(same(doc.value(), other), "both parsers read the same value", text);
    }
  } else if (other_ok) {
    const bool deep = doc.error().starts_with("recursion limit exceeded");
    fuzz::check(deep,
                "what the second parser accepts the strict reader accepts (within 127 levels)",
                std::string(text) + "\n--- strict reader: " + doc.error());
  }
  if (doc) {
    auto pack = hg::sync::read_rule_pack(doc.value());
    if (pack && doc.value().is_object()) {
      const auto version = doc.value().find("version");
      fuzz::check(version != doc.value().end() && *version == pack.value().version,
                  "the pack's version is the document's", text);
    }
  }

  // Readers straight from text.
  auto jwks = hg::sync::read_jwks(text);
  if (jwks && comparable && !overflow) {
    fuzz::check(other_ok, "a key set read from text is JSON", text);
    const json* keys = field(other, "keys");
    fuzz::check(keys != nullptr && keys->size() == jwks.value().keys.size(), "every key is read",
                text);
  }
  auto claims = hg::sync::read_sig_claims(text);
  if (claims && comparable && !overflow) {
    fuzz::check(other_ok, "token claims read from text are JSON", text);
    const json* sha = field(other, "sha256");
    fuzz::check(sha != nullptr && *sha == claims.value().sha256, "the claim is the document's",
                text);
  }
  return 0;
}
