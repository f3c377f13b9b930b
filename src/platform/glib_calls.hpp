#pragma once
// Typed ways into GLib's C callbacks, so that no handler casts its gpointer back by hand:
// a signal connected to a member function or to a lambda, and a callable posted to the main
// loop. A handler's parameters must be the signal's own, in its order, without the trailing user
// data: as with any GCallback, nothing can check that against the signal.
#include <glib-object.h>

#include <utility>

namespace hg::platform::glib {
namespace detail {

template <class F>
struct Call;
template <class C, class R, class... A>
struct Call<R (C::*)(A...)> {
  template <auto Method>
  static GCallback member() {
    return G_CALLBACK(
        +[](A... a, gpointer self) -> R { return (static_cast<C*>(self)->*Method)(a...); });
  }
  template <class Fn>
  static GCallback functor() {
    return G_CALLBACK(+[](A... a, gpointer fn) -> R { return (*static_cast<Fn*>(fn))(a...); });
  }
};
template <class C, class R, class... A>
struct Call<R (C::*)(A...) const> : Call<R (C::*)(A...)> {};

}  // namespace detail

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

}  // namespace hg::platform::glib
