#pragma once

namespace tessarind {
namespace platform {
class Application;
}

// Downloads and verifies the speech-recognition model when it is missing. Runs on its own thread.
void ensure_whisper_model(platform::Application& app);

}  // namespace tessarind
