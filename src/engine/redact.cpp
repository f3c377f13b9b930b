#include "engine/redact.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <array>
#include <cstring>

#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "engine/key_values.hpp"
#include "engine/regex.hpp"
#include "engine/rules_state.hpp"

namespace hg::engine {
namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// First position at or after i holding E2 or EF, the lead bytes of the zero-width characters.
std::size_t find_zero_width_lead(std::string_view s, std::size_t i) {
  const char* p = s.data() + i;
  const std::size_t n = s.size() - i;
  const auto* e2 = static_cast<const char*>(std::memchr(p, 0xE2, n));
  const auto* ef = static_cast<const char*>(
      std::memchr(p, 0xEF, e2 != nullptr ? static_cast<std::size_t>(e2 - p) : n));
  if (ef != nullptr) return static_cast<std::size_t>(ef - s.data());
  if (e2 != nullptr) return static_cast<std::size_t>(e2 - s.data());
  return std::string_view::npos;
}

// U+200B, U+200C, U+200D (E2 80 8B..8D) and U+FEFF (EF BB BF).
std::string remove_zero_width(std::string_view s) {
  std::size_t j = find_zero_width_lead(s, 0);
  if (j == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (j != std::string_view::npos && j < i) j = find_zero_width_lead(s, i);
    if (j == std::string_view::npos) break;
    out.append(s.substr(i, j - i));
    if (j + 2 < s.size()) {
      const auto b1 = static_cast<unsigned char>(s[j + 1]);
      const auto b2 = static_cast<unsigned char>(s[j + 2]);
      const bool zw = static_cast<unsigned char>(s[j]) == 0xE2
                          ? (b1 == 0x80 && b2 >= 0x8B && b2 <= 0x8D)
                          : (b1 == 0xBB && b2 == 0xBF);
      if (zw) {
        i = j + 3;
        continue;
      }
    }
    out += s[j];
    i = j + 1;
  }
  out.append(s.substr(i));
  return out;
}

// NFKC; ASCII text and text the quick check finds normalised are returned as they are.
void normalize_nfkc(std::string& text) {
  if (is_ascii(text)) return;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return;
  const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (nfkc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return;
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  nfkc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_SUCCESS(status)) text.swap(out);
}

// Lines split at line feeds; a carriage return right before a line feed belongs to the line
// end, and a final line feed opens no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (nl != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

struct CsvColumn {
  std::array<std::string_view, 2> names;
  std::string_view placeholder;
};

constexpr std::array<CsvColumn, 5> kCsvColumns{{
    {{"email", ""}, "<EMAIL>"},
    {{"phone", ""}, "<PHONE>"},
    {{"name", "full_name"}, "<SECRET>"},
    {{"cc_number", "credit_card"}, "<CC>"},
    {{"iban", ""}, "<IBAN>"},
}};

void append_csv_cell(std::string& out, std::string_view cell) {
  if (cell.find_first_of(",\"\n") == std::string_view::npos) {
    out.append(cell);
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// False when no cell of the header line can be a recognised column name. A cell is trimmed
// and lower-cased (A to Z only) before it is compared, so without quotes, which split_csv_line
// removes from inside a cell, a recognised cell stands in the line as one of these strings in
// some letter case.
bool may_name_a_column(std::string_view line) {
  if (line.find('"') != std::string_view::npos) return true;
  std::string lower(line);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const CsvColumn& column : kCsvColumns) {
    for (std::string_view name : column.names) {
      if (!name.empty() && lower.find(name) != std::string::npos) return true;
    }
  }
  return false;
}

// Replaces the cells of recognised columns when the first line is a CSV header.
void csv_step(std::string& text, std::uint32_t& total) {
  const std::size_t nl = text.find('\n');
  std::string_view first = std::string_view(text).substr(0, nl);
  if (nl != std::string::npos && !first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (text.empty() || first.find(',') == std::string_view::npos) return;
  if (!may_name_a_column(first)) return;

  std::array<bool, kCsvColumns.size()> present{};
  std::array<std::size_t, kCsvColumns.size()> index{};
  const auto header = split_csv_line(first);
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string cell(trim_white_space(header[i]));
    for (char& c : cell) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::size_t k = 0; k < kCsvColumns.size(); ++k) {
      for (std::string_view name : kCsvColumns[k].names) {
        if (!name.empty() && cell == name) {
          present[k] = true;
          index[k] = i;
        }
      }
    }
  }
  bool any = false;
  for (bool p : present) any = any || p;
  if (!any) return;

  const auto lines = split_lines(text);
  std::string out;
  out.reserve(text.size());
  out.append(lines.front());
  for (std::size_t l = 1; l < lines.size(); ++l) {
    out += '\n';
    const std::string_view line = lines[l];
    if (trim_white_space(line).empty()) {
      out.append(line);
      continue;
    }
    auto cells = split_csv_line(line);
    for (std::size_t k = 0; k < kCsvColumns.size(); ++k) {
      if (present[k] && index[k] < cells.size()) {
        cells[index[k]] = std::string(kCsvColumns[k].placeholder);
        total = add_saturating(total, 1);
      }
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out += ',';
      append_csv_cell(out, cells[c]);
    }
  }
  text.swap(out);
}

}  // namespace

std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (!quoted) {
        quoted = true;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ',' && !quoted) {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(std::move(field));
  return fields;
}

Result<RuleSetPtr> rules_for_redaction() {
  auto rules = RULES().read();
  if (rules.poisoned()) return make_error("rules poisoned");
  return RuleSetPtr(*rules);
}

Result<RedactResult> redact_text(std::string_view input) {
  auto rules = rules_for_redaction();
  if (!rules) return make_error(rules.error());
  return redact_with(*rules.value(), input);
}

RedactResult redact_with(const RuleSet& rules, std::string_view input) {
  std::string text = remove_zero_width(input);
  normalize_nfkc(text);
  std::uint32_t total = 0;
  csv_step(text, total);
  // Byte statistics of the text (while it is short) let most passes and rules be dismissed
  // without a search; they are recounted whenever the text changes.
  TextFacts facts(text);
  redact_key_values_in_place(text, facts, total);

  std::string scratch;
  for (const CompiledRule& rule : rules) {
    const std::size_t n = rule.regex->replace_all(text, facts, rule.replacement, scratch);
    if (n == 0) continue;
    total = add_saturating(total, n);
    text.swap(scratch);
  }
  return RedactResult{std::move(text), total};
}

nlohmann::json to_json(const RedactResult& r) {
  return nlohmann::json{{"redacted", r.redacted}, {"total", r.total}};
}

}  // namespace hg::engine
