#pragma once

#include <glib-object.h>

#include <memory>

namespace tessarind::platform {

// Releases a GLib, GObject or WebKit reference with the type's own release function.
template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T* p) const {
        if (p) Release(p);
    }
};

// A pointer that owns one reference; e.g. Owned<GBytes, g_bytes_unref>.
template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;

// Takes an additional reference, for objects the caller does not own yet.
template <class T>
GObjectPtr<T> add_ref(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace tessarind::platform
