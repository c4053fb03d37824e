#include "platform/main_thread.h"

#include <glib.h>

#include <memory>

namespace tessarind::platform {

namespace {
using Work = std::function<void()>;

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }
}  // namespace

void post_to_main(Work work) {
    auto boxed = std::make_unique<Work>(std::move(work));
    // The main loop owns the box from here on and drops it after the one run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed.release(), [](gpointer data) { std::unique_ptr<Work>(static_cast<Work*>(data)); });
}

void run_main(Work work) {
    if (on_main_thread()) work();
    else post_to_main(std::move(work));
}

}  // namespace tessarind::platform
