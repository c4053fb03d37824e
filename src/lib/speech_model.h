#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessarind {
namespace platform {
class Application;
}

inline constexpr std::string_view MODEL_FILE_NAME = "ggml-small-q5_1.bin";
// Reads and writes of the download go in pieces of this size.
inline constexpr std::size_t MODEL_IO_UNIT = 8192;

// Where the model comes from and the digest it must have (64 lower-case hexadecimal digits).
struct ModelSource {
    std::string url;
    std::string sha256;
};

// One GET as the model download sees it. `on_head` gets the final reply's status once its head has
// arrived; `on_chunk` each piece of a 2xx body with the body's length when the server announced it. Either
// returning false stops the transfer.
struct ModelReplyHandler {
    std::function<bool(long status)> on_head;
    std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)> on_chunk;
};
// Succeeds when the whole body was received; otherwise the transfer's own cause.
using ModelFetch = std::function<platform::Result<bool>(const std::string& url, const ModelReplyHandler& handler)>;

// What ensure_whisper_model uses, managed as state by the composition root.
struct SpeechModelServices {
    ModelSource source;
    ModelFetch fetch;
};

// <data>/models/ggml-small-q5_1.bin
std::filesystem::path model_path(const std::filesystem::path& data_dir);

// "404 Not Found"; a code without a standard reason phrase gives "<code> <unknown status code>".
std::string model_status_text(long status);

// Makes sure the model is in place under `data_dir`: when nothing is at its path, downloads it once,
// checks its digest and moves it into place. Every outcome goes to `log` (at most two lines); meanwhile the
// status file of model_status.h says how far the download is or why it failed, and goes once the model is there.
void provision_model(const platform::Result<std::filesystem::path>& data_dir, const ModelSource& source,
                     const ModelFetch& fetch, const std::function<void(const std::string&)>& log);

// provision_model with the application's data folder, services and log. Runs on its own thread.
void ensure_whisper_model(platform::Application& app);

}  // namespace tessarind
