// The canonical writer: canonical(parse(canonical(x))) is canonical(x); the canonical text is
// JSON to a second parser, holds no member "signature", and the pack digest has 43 characters.
#include "sync/canonical.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_text.hpp"
#include "support.hpp"

namespace fuzz = hg::fuzz;
using nlohmann::json;

namespace {

bool has_signature_member(const json& v) {
  if (v.is_object()) {
    if (v.contains("signature")) return true;
    for (const auto& [key, member] : v.items()) {
      if (has_signature_member(member)) return true;
    }
  } else if (v.is_array()) {
    for (const auto& e : v) {
      if (has_signature_member(e)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto doc = hg::json::parse_document(text);
  if (!doc) return 0;
  const json canon = hg::sync::canonical_json(doc.value());
  fuzz::check(!has_signature_member(canon), "no member named signature remains", text);
  const std::string once = hg::sync::write_canonical(canon);
  fuzz::check(fuzz::valid_utf8(once), "the canonical text is valid UTF-8", text);

  const auto again = hg::json::parse_document(once);
  fuzz::check(again.ok(), "the canonical text parses", once);
  const std::string twice = hg::sync::write_canonical(hg::sync::canonical_json(again.value()));
  fuzz::check(twice == once, "canonical(parse(canonical(x))) = canonical(x)",
              once + "\n--- then ---\n" + twice);
  fuzz::check(!json::parse(once, nullptr, false).is_discarded(),
              "the canonical text is JSON to a second parser", once);
  fuzz::check(hg::sync::pack_digest(doc.value()).size() == 43, "the digest has 43 characters",
              text);
  return 0;
}
