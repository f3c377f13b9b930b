#pragma once
// The page's command messages as they cross the bridge: one JSON text {"cmd": ..., "args": ...}.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hg::shell {

struct BridgeMessage {
  std::string cmd;
  nlohmann::json args;  // an empty object when the message has none
};

// Reads one message. Nesting is limited to 127 levels, the message's own object included, so
// that no later step (copying, writing, destroying) walks an unbounded tree. Errors:
// "invalid IPC message: " and the JSON reader's text for a text that does not parse (such as
// "recursion limit exceeded at line 1 column 129"), "invalid IPC message" for a value that is
// not an object with a string "cmd".
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// The answer to a message whose text holds a lone UTF-16 surrogate, which no UTF-8 text can
// carry: the web view hands over only the part `before` it, which alone would read as an
// unfinished string. "invalid IPC message: lone surrogate at line L column C", counted in bytes
// as the reader's own messages are, C being the column where the surrogate stands.
std::string lone_surrogate_error(std::string_view before);

}  // namespace hg::shell
