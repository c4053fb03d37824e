/*
 * Declares two JavaScript source texts for the application's web pages.
 */
#pragma once

namespace tessarind::config {

extern const char* const command_object_script;
extern const char* const frame_guard_script;

}  // namespace tessarind::config
