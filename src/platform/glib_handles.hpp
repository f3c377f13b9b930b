#pragma once
// Owning handles for GLib, GObject and WebKit objects, so every path frees what it made.
// Each holds one reference (or the allocation) and drops it once; moving hands it over.
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace hg::platform::glib {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

// A GObject made with a full reference. Not for widgets: a new widget's reference is floating
// and goes to its container, and a toplevel window belongs to the toolkit.
template <class T>
using Object = std::unique_ptr<T, Deleter<g_object_unref>>;

// Takes a new reference to `p`, which the caller keeps.
template <class T>
Object<T> ref(T* p) {
  return Object<T>(static_cast<T*>(g_object_ref(p)));
}

using Bytes = std::unique_ptr<GBytes, Deleter<g_bytes_unref>>;
using Error = std::unique_ptr<GError, Deleter<g_error_free>>;
using String = std::unique_ptr<gchar, Deleter<g_free>>;  // g_malloc'd text
using StringList = std::unique_ptr<gchar*, Deleter<g_strfreev>>;
using ScriptMessageReply =
    std::unique_ptr<WebKitScriptMessageReply, Deleter<webkit_script_message_reply_unref>>;
using ApplicationInfo =
    std::unique_ptr<WebKitApplicationInfo, Deleter<webkit_application_info_unref>>;

// Fills a handle through a C out-parameter (GError**, gchar**), once the call's full
// expression has ended: `glib::Error e; if (!f(..., glib::out(e))) use(e);`.
template <class Handle>
class Out {
 public:
  using Pointer = typename Handle::pointer;
  explicit Out(Handle& target) : target_(target) {}
  ~Out() { target_.reset(raw_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  operator Pointer*() { return &raw_; }  // NOLINT: implicit on purpose

 private:
  Handle& target_;
  Pointer raw_ = nullptr;
};
template <class Handle>
Out<Handle> out(Handle& target) {
  return Out<Handle>(target);
}

}  // namespace hg::platform::glib
