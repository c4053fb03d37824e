#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/environment.h"

namespace tessarind {

namespace platform {
class Application;
}

inline constexpr std::uint16_t FALLBACK_ENGINE_PORT = 32123;

// The label of the one window the application opens.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// A free loopback port at this moment (bind 127.0.0.1:0, read, close), else 32123.
std::uint16_t pick_free_port();

struct HealthTiming {
    std::chrono::milliseconds limit{90'000};         // no new try once this much time has passed
    std::chrono::milliseconds pause{400};            // after each failed try
    std::chrono::milliseconds read_timeout{2'000};   // per try
};

enum class Health { Healthy, TimedOut };

// The first bytes (at most 256) of a /healthz reply: healthy when they begin with
// "HTTP/1.0 200" or "HTTP/1.1 200" or contain " 200 ".
bool is_healthy_reply(std::string_view bytes);

Health wait_for_engine_health(std::uint16_t port, const HealthTiming& timing = {});

// window.__TESSARIND_API_BASE__ = 'http://127.0.0.1:<port>';
std::string api_base_script(std::uint16_t port);

// Whether the web view's WebGL is surely drawn in software: no GPU render node to draw on, or Mesa told
// to use software. The web view hides its renderer's name from the page, which draws more cheaply when
// every pixel costs CPU time. A GPU that the web view cannot use still counts as a GPU here.
bool software_rendering(bool has_gpu_render_node, const EnvLookup& env);

// window.__TESSARIND_SOFTWARE_GL__ = true; (or false)
std::string software_rendering_script(bool software);

// Logs "FATALE: <message>" and queues the start-up failure dialog; returns at once.
void show_fatal(platform::Application& app, const std::string& message);

// The setup hook: port, speech model, engine, health wait, main window, update check.
void setup_app(platform::Application& app, const HealthTiming& timing = {});

}  // namespace tessarind
