#pragma once
// The application handle as the commands see it: emitting named events with a JSON payload to
// every listener of the page. Implementations must accept calls from any thread.
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"

namespace hg::shell {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
};

using AppHandle = std::shared_ptr<EventEmitter>;

}  // namespace hg::shell
