// The CSV splitter: a line always has a field; writing the fields back with the pipeline's
// quoting and splitting again gives the same fields; and a text read as CSV comes out of the
// pipeline as valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/redact.hpp"
#include "support.hpp"

using namespace hg;

namespace {

// Cells joined by commas; a cell holding a comma, a double quote or a line feed is quoted,
// with its double quotes doubled.
std::string write_line(const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& c = cells[i];
    if (c.find_first_of(",\"\n") == std::string::npos) {
      out += c;
      continue;
    }
    out += '"';
    for (const char ch : c) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto cells = engine::split_csv_line(line);
  fuzz::check(!cells.empty(), "a line has at least one field", line);
  std::size_t bytes = 0;
  for (const auto& c : cells) bytes += c.size();
  fuzz::check(bytes <= line.size(), "fields hold no byte the line does not", line);
  const std::string written = write_line(cells);
  fuzz::check(engine::split_csv_line(written) == cells, "split(write(split(x))) = split(x)",
              std::string(line) + "\n--- written ---\n" + written);

  // As a table: a header of recognised columns, then the input's lines.
  const std::string table = "id,Email, phone ,name,iban\n" + sanitize_utf8(line);
  auto result = engine::redact_text(table);
  fuzz::check(result.ok() && fuzz::valid_utf8(result.value().redacted),
              "a table comes out as valid UTF-8", table);
  return 0;
}
