#include <string>
#include <utility>

#include "base/utf8.hpp"
#include "context/context.hpp"

namespace hg::context {

namespace {

// Every command the page in the window "main" may invoke, in byte order. They come with the
// shell's core parts and the four registered plugins; the page itself uses only event listen
// and unlisten.
constexpr std::string_view kGrantedCommands[] = {
    "plugin:app|bundle_type",
    "plugin:app|hearth_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|version",
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:fs|exists",
    "plugin:fs|mkdir",
    "plugin:fs|read_dir",
    "plugin:fs|read_file",
    "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines",
    "plugin:fs|read_text_file_lines_next",
    "plugin:fs|scope-app-index",
    "plugin:fs|scope-app-recursive",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:shell|spawn",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

// Two permission sets of the shell plugin both grant these; the copy changes no outcome.
constexpr std::string_view kDoublyGranted[] = {"plugin:shell|open", "plugin:shell|spawn"};

constexpr std::string_view kPluginPrefix = "plugin:";

bool matches_any(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& pattern : patterns) {
    if (wildcard_match(pattern, label)) return true;
  }
  return false;
}

bool entry_matches(const GrantEntry& entry, const Caller& caller) {
  if (entry.local && !caller.local) return false;
  return matches_any(entry.windows, caller.window) || matches_any(entry.webviews, caller.webview);
}

bool any_entry_matches(const std::map<std::string, std::vector<GrantEntry>>& map,
                       std::string_view key, const Caller& caller) {
  auto it = map.find(std::string(key));
  if (it == map.end()) return false;
  for (const GrantEntry& entry : it->second) {
    if (entry_matches(entry, caller)) return true;
  }
  return false;
}

}  // namespace

// The shell's core, its nine core parts, and the four registered plugins.
std::vector<std::string> permission_catalogue() {
  return {"core", "app",     "event",  "image",  "menu", "path",   "resources",
          "tray", "webview", "window", "dialog", "fs",   "opener", "shell"};
}

GrantList build_grant_list() {
  const GrantEntry entry{{"main"}, {}, true};
  GrantList grants;
  for (std::string_view key : kGrantedCommands) {
    grants.allowed[std::string(key)].push_back(entry);
  }
  for (std::string_view key : kDoublyGranted) {
    grants.allowed[std::string(key)].push_back(entry);
  }
  grants.global_scopes["fs"] = Scope{};
  Scope opener;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    opener.allow.push_back(nlohmann::json{{"url", url}});
  }
  grants.global_scopes["opener"] = std::move(opener);
  return grants;
}

Status Authority::check(std::string_view key, const Caller& caller) const {
  // The application's own commands have no manifest; the dispatcher answers them.
  if (key.substr(0, kPluginPrefix.size()) != kPluginPrefix) return ok_status();
  if (!any_entry_matches(grants_.denied, key, caller) &&
      any_entry_matches(grants_.allowed, key, caller)) {
    return ok_status();
  }
  return make_error("Command " + std::string(key) + " not allowed by ACL");
}

const Scope* Authority::global_scope(std::string_view plugin) const {
  auto it = grants_.global_scopes.find(std::string(plugin));
  return it == grants_.global_scopes.end() ? nullptr : &it->second;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy scan that backtracks only to the most recent "*": linear for practical patterns.
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_t = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += scan_utf8(text, t).length;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size() && t == text.size();
}

}  // namespace hg::context
