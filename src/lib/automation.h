#pragma once

#include <string_view>

#include "lib/environment.h"

namespace tessarind {

// Set to "1" in a WebDriver server's environment by a test; the server passes its environment on
// to the shell it starts. The shell's command line is never read, so this is the only switch.
inline constexpr std::string_view AUTOMATION_VARIABLE = "TESSARIND_AUTOMATION";

// Whether WebDriver sessions may drive the main window: only when the variable is exactly "1" and
// a WebDriver server has given the shell the address of its inspector connection
// (WEBKIT_INSPECTOR_SERVER). Anything else, as in every normal start, keeps automation off.
bool automation_requested(const EnvLookup& env);

}  // namespace tessarind
