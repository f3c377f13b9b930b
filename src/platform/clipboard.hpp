#pragma once
// The system clipboard as the page writes it. WebKitGTK offers no text at all when the page
// writes an empty text (navigator.clipboard.writeText("")): the clipboard then holds only the
// web view's private data, and other programs read nothing. A wipe must leave an empty text.
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace hg::platform {

// True when a clipboard offer, given by its target names, holds the web view's private data
// and nothing another program can paste: what is left of an empty text written by the page.
bool is_textless_page_write(const std::vector<std::string>& targets);

// Watches the clipboard for such offers made by this process and replaces them with an
// empty text. Call once, after GTK is initialised.
void keep_empty_page_writes_as_text();

}  // namespace hg::platform
