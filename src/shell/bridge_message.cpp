/*
 * Turns one bridge text into a command name and its arguments, and builds the position message for
 * a lone surrogate from the text before it.
 */
#include "shell/bridge_message.hpp"

#include <algorithm>

#include "base/json_text.hpp"

namespace hg::shell {

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  auto parsed = json::parse_document(text);
  if (!parsed) return make_error("invalid IPC message: " + parsed.error());
  nlohmann::json& message = parsed.value();
  // A top-level array or scalar is rejected here, before any key is looked up.
  if (!message.is_object()) return make_error("invalid IPC message");
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return make_error("invalid IPC message");
  BridgeMessage out;
  out.cmd = cmd->get<std::string>();
  const auto args = message.find("args");
  // Moved, not copied: the arguments are the bulk of the message.
  out.args = args == message.end() ? nlohmann::json::object() : std::move(*args);
  return out;
}

std::string lone_surrogate_error(std::string_view before) {
  const std::size_t newline = before.rfind('\n');
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t column =
      before.size() - (newline == std::string_view::npos ? 0 : newline + 1) + 1;
  return "invalid IPC message: lone surrogate at line " + std::to_string(line) + " column " +
         std::to_string(column);
}

}  // namespace hg::shell
