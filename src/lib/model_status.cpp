/*
 * Produces the status file that reports the speech model's download. The two text builders make
 * its JSON, write_status_file puts it in place by a rename, and ProgressPacer holds back writes
 * that would show no new step, so the file is not rewritten for each chunk.
 */
#include "lib/model_status.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "lib/speech_model.h"

namespace tessarind {

namespace fs = std::filesystem;

fs::path model_status_path(const fs::path& data_dir) {
    fs::path path = model_path(data_dir);
    path.replace_extension("status");
    return path;
}

std::string downloading_status(std::uint64_t received, std::optional<std::uint64_t> total) {
    return nlohmann::json{{"state", "downloading"}, {"receivedBytes", received}, {"totalBytes", total.value_or(0)}}.dump();
}

std::string failed_status(const std::string& reason) {
    // Error texts of the system may carry bytes that are not UTF-8; they are replaced, not refused.
    return nlohmann::json{{"state", "failed"}, {"reason", reason}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool write_status_file(const fs::path& file, const std::string& text) {
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (!ec) return true;
    fs::remove(temporary, ec);
    return false;
}

bool ProgressPacer::due(std::uint64_t received, std::optional<std::uint64_t> total) {
    constexpr std::uint64_t MIB = 1024 * 1024;
    // 50 of 200 bytes is step 25. Without a length, or with a length of 0, 3,500,000 bytes is step
    // 3. The first call is due whatever the step, as no step is stored yet.
    const std::uint64_t step = total && *total > 0 ? received * 100 / *total : received / MIB;
    if (last_step_ && *last_step_ == step) return false;
    last_step_ = step;
    return true;
}

}  // namespace tessarind
