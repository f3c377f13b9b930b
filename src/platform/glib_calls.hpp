#pragma once
// Typed ways into GLib's C callbacks, so that no handler casts its gpointer back by hand:
// a signal or a C callback bound to a member function, a signal connected to a lambda, a
// callable posted to the main loop, a one-time completion of an async call, and C++ values
// owned by GLib objects. A handler's parameters must be the signal's own, in its order, without the
// trailing user data: as with any GCallback, nothing can check that against the signal.
#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace hg::platform::glib {
namespace detail {

template <class F>
struct Call;
template <class C, class R, class... A>
struct Call<R (C::*)(A...)> {
  template <auto Method>
  static R trampoline(A... a, gpointer self) {
    return (static_cast<C*>(self)->*Method)(a...);
  }
  template <auto Method>
  static GCallback member() {
    return G_CALLBACK(&trampoline<Method>);
  }
  template <class Fn>
  static GCallback functor() {
    return G_CALLBACK(+[](A... a, gpointer fn) -> R { return (*static_cast<Fn*>(fn))(a...); });
  }
};
template <class C, class R, class... A>
struct Call<R (C::*)(A...) const> : Call<R (C::*)(A...)> {};

}  // namespace detail

// `Method` as a C callback of its own parameters followed by the user data, which must be the
// object: for GLib and WebKit calls that take a typed callback and its data (a URI scheme's
// handler, a signal's emission hook).
template <auto Method>
inline constexpr auto member_callback =
    &detail::Call<decltype(Method)>::template trampoline<Method>;

// Connects `signal` of `instance` to `Method` of `self`, which must outlive the connection (or
// disconnect it by the returned id).
template <auto Method, class Self>
gulong connect(gpointer instance, const char* signal, Self* self) {
  return g_signal_connect(instance, signal,
                          detail::Call<decltype(Method)>::template member<Method>(), self);
}

// Connects `signal` of `instance` to `fn`, which the connection owns and frees with it.
// `fn`'s parameters are the signal's, so it cannot be a generic lambda.
template <class Fn>
gulong connect(gpointer instance, const char* signal, Fn fn,
               GConnectFlags flags = GConnectFlags{}) {
  return g_signal_connect_data(
      instance, signal, detail::Call<decltype(&Fn::operator())>::template functor<Fn>(),
      new Fn(std::move(fn)), [](gpointer p, GClosure*) { delete static_cast<Fn*>(p); }, flags);
}

// As connect, for an `instance` that outlives `owner`: the connection ends when `owner` is
// finalised (or by the returned id), so `fn` may use what `owner` holds.
template <class Fn>
gulong connect_while(gpointer instance, const char* signal, gpointer owner, Fn fn) {
  GClosure* closure = g_cclosure_new(
      detail::Call<decltype(&Fn::operator())>::template functor<Fn>(), new Fn(std::move(fn)),
      [](gpointer p, GClosure*) { delete static_cast<Fn*>(p); });
  g_object_watch_closure(G_OBJECT(owner), closure);
  return g_signal_connect_closure(instance, signal, closure, FALSE);
}

namespace detail {
template <class Fn>
gboolean run_once(gpointer fn) {
  (*static_cast<Fn*>(fn))();
  return G_SOURCE_REMOVE;
}
template <class Fn>
void destroy(gpointer fn) {
  delete static_cast<Fn*>(fn);
}
}  // namespace detail

// Runs `fn` once on the main loop, from any thread; `fn` is freed there afterwards (or with the
// source, if that is removed first). Returns the source's id.
template <class Fn>
guint post(Fn fn, gint priority = G_PRIORITY_DEFAULT) {
  return g_idle_add_full(priority, detail::run_once<Fn>, new Fn(std::move(fn)),
                         detail::destroy<Fn>);
}

// Runs `fn` once on the main loop after `ms` milliseconds.
template <class Fn>
guint post_after(guint ms, Fn fn, gint priority = G_PRIORITY_DEFAULT) {
  return g_timeout_add_full(priority, ms, detail::run_once<Fn>, new Fn(std::move(fn)),
                            detail::destroy<Fn>);
}

// Runs `fn` once on the main loop after `seconds` seconds, grouped with other such timers.
template <class Fn>
guint post_after_seconds(guint seconds, Fn fn, gint priority = G_PRIORITY_DEFAULT) {
  return g_timeout_add_seconds_full(priority, seconds, detail::run_once<Fn>, new Fn(std::move(fn)),
                                    detail::destroy<Fn>);
}

// The completion of one async call, owning `fn` until it runs: pass `.callback` and `.data` as
// the call's GAsyncReadyCallback and user data. `fn` takes (GObject* source, GAsyncResult*).
// GLib always completes an async call, cancelled or not, so `fn` is always freed.
struct Completion {
  GAsyncReadyCallback callback;
  gpointer data;
};
template <class Fn>
Completion when_done(Fn fn) {
  return {[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Fn> owned(static_cast<Fn*>(data));
            (*owned)(source, result);
          },
          new Fn(std::move(fn))};
}

// A value of type T that `object` owns under `key`, freed with it (or when replaced).
template <class T>
T& set_owned(gpointer object, const char* key, std::unique_ptr<T> value) {
  T* raw = value.release();
  g_object_set_data_full(G_OBJECT(object), key, raw, [](gpointer p) { delete static_cast<T*>(p); });
  return *raw;
}
// The value set_owned gave `object` under `key`, or null. T must be the type it was given as.
template <class T>
T* owned(gpointer object, const char* key) {
  return static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
}

// GBytes that own `text` without copying it.
inline GBytes* bytes_owning(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
}

}  // namespace hg::platform::glib
