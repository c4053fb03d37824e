#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/child_process.h"

namespace tessarind {

// The running engine's process handle; empty until the setup hook stores it, emptied at exit.
struct SidecarState {
    std::mutex mutex;
    std::unique_ptr<platform::ChildHandle> handle;
};

// The interface language the page reported: "", then always "it" or "en".
struct UiLang {
    std::mutex mutex;
    std::string code;
};

}  // namespace tessarind
