#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tessarind {

// While the speech model is being downloaded, a small status file beside it tells the engine (and through
// it the page) how far the download is, or why it failed; it goes once the model is in place. One JSON
// object: {"state":"downloading","receivedBytes":N,"totalBytes":N} (0 when the server gave no length) or
// {"state":"failed","reason":"<the step's error text>"}.

// <data>/models/ggml-small-q5_1.status
std::filesystem::path model_status_path(const std::filesystem::path& data_dir);

std::string downloading_status(std::uint64_t received, std::optional<std::uint64_t> total);
std::string failed_status(const std::string& reason);

// Replaces `file` with `text` through a temporary name beside it, so a reader finds the old or the new text
// whole, never a mix. Returns false when it could not.
bool write_status_file(const std::filesystem::path& file, const std::string& text);

// When a download's progress is worth writing again: at each further whole percent of a known length, or
// each further mebibyte of an unknown one.
class ProgressPacer {
public:
    bool due(std::uint64_t received, std::optional<std::uint64_t> total);

private:
    std::optional<std::uint64_t> last_step_;
};

}  // namespace tessarind
