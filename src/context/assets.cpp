/*
 * Serves the embedded page table: get() finds an entry by a linear scan of the static table and
 * Brotli-decodes it again on every call, while keys() lists the entry keys in sorted order.
 */
#include "context/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace hg::context {

namespace {

// Decodes one complete Brotli stream; nothing when it is corrupt, truncated or followed by
// stray bytes.
std::optional<std::string> decompress(const std::uint8_t* data, std::size_t size) {
  // The unique_ptr releases the decoder state on every return path.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // Pages compress about four to one; start there and double as needed.
  std::string out(std::max<std::size_t>(size * 4, 256), '\0');
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  std::size_t written = 0;
  while (true) {
    // Each pass resumes writing where the last one stopped; the decoder keeps its own input
    // position in next_in and available_in.
    std::size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // available_out is the room left unused, so written becomes the total number of bytes produced
    // so far.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Input left over after a complete stream is stray bytes, which reject the whole entry.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Resizing keeps the bytes already written; for example, a 100-byte entry starts with 400
        // bytes of room, then 800.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (entries_[i].key == key) return decompress(entries_[i].data, entries_[i].size);
  }
  return std::nullopt;
}

std::vector<std::string> EmbeddedAssets::keys() const {
  std::vector<std::string> keys;
  keys.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) keys.emplace_back(entries_[i].key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace hg::context
