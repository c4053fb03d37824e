/*
 * Fetches the speech model once and lets it appear under its final name only after its digest has
 * matched. provision does the work in order: look for the model, make the folder, download into a
 * .part file, hash that file, rename it. Each step that fails returns a text beginning with the
 * step's name, and provision_model turns that text into a log line and a "failed" status. The HTTP
 * client is passed in as a function, so nothing here depends on a particular one.
 */
#include "lib/speech_model.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "lib/engine.h"
#include "lib/environment.h"
#include "lib/http_status.h"
#include "lib/model_status.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tessarind {

namespace fs = std::filesystem;
using platform::Result;

namespace {

// Closes the file on the early returns. The result of fclose is lost here, which is why download
// closes by hand once the body is complete.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string system_error_text(int error) { return std::generic_category().message(error); }

// The byte 0xaf gives "af". The digits are lower case because the result is compared as text with
// ModelSource::sha256.
std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

// SHA-256 of a file, read MODEL_IO_UNIT bytes at a time.
Result<std::string> file_sha256(std::FILE* file) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[MODEL_IO_UNIT];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n > 0) crypto_hash_sha256_update(&state, buffer, n);
        // A short read means the end or an error, and only ferror tells which. A file of 16384
        // bytes takes two full reads and a third of 0 bytes.
        if (n < sizeof buffer) {
            if (std::ferror(file)) return platform::fail("hash: " + system_error_text(errno ? errno : EIO));
            break;
        }
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return hex(digest, sizeof digest);
}

// The download into `part`, its progress written to `status_file`; the error text of the failed step, or nothing.
std::optional<std::string> download(const ModelSource& source, const ModelFetch& fetch, const fs::path& part,
                                    const fs::path& status_file) {
    // The two handlers below capture these locals by reference, so fetch must make its last call
    // to them before it returns.
    File out;
    std::uint64_t received = 0;
    ProgressPacer pacer;
    std::optional<long> status;
    std::optional<std::string> step_error;
    ModelReplyHandler handler;
    handler.on_head = [&](long code) {
        status = code;
        // No file is opened for such a reply, so an error page never lands in the .part file; the
        // status is reported after the fetch.
        if (code < 200 || code > 299) return true;  // the client refuses the body itself
        // Truncates a file left by an earlier attempt: a download always starts from the beginning.
        out.reset(std::fopen(part.c_str(), "wb"));
        if (!out) {
            step_error = "create: " + system_error_text(errno);
            return false;
        }
        return true;
    };
    handler.on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t> total) {
        if (!out) return false;
        if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) {
            step_error = "copia: " + system_error_text(errno ? errno : EIO);
            return false;
        }
        received += chunk.size();
        // Progress that cannot be written only goes unseen: the download itself goes on.
        if (pacer.due(received, total)) write_status_file(status_file, downloading_status(received, total));
        return true;
    };
    const Result<bool> got = fetch(source.url, handler);
    // The order of these checks picks the most telling cause. A handler that returned false also
    // makes the fetch fail, but its own error text says why; a refused status likewise comes
    // before the transfer's error.
    if (step_error) return step_error;
    if (status && (*status < 200 || *status > 299)) return "HTTP " + model_status_text(*status);
    // Once a status has arrived the failure belongs to the copying, before that to the request.
    if (!got) return (status ? "copia: " : "get: ") + got.error();
    if (!out) return "create: no reply body";
    // Written bytes may still sit in the stream's buffer, so a full disk can show up only at the
    // flush or the close. Both results are checked, which the deleter would not do.
    std::FILE* f = out.release();
    if (std::fflush(f) != 0 || std::ferror(f)) {
        const int error = errno ? errno : EIO;
        std::fclose(f);
        return "copia: " + system_error_text(error);
    }
    if (std::fclose(f) != 0) return "copia: " + system_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> provision(const Result<fs::path>& data_dir, const ModelSource& source, const ModelFetch& fetch,
                                     const std::function<void(const std::string&)>& log) {
    if (!data_dir) return "app data dir: " + data_dir.error();
    const fs::path model = model_path(data_dir.value());
    const fs::path status_file = model_status_path(data_dir.value());
    std::error_code ec;
    // Anything at the path (even an empty file or a folder) counts as the model; a failed look counts as none.
    if (fs::exists(fs::symlink_status(model, ec)) && !ec) {
        fs::remove(status_file, ec);  // what an interrupted start left
        return std::nullopt;
    }

    fs::create_directories(model.parent_path(), ec);
    if (ec) return "mkdir: " + ec.message();

    log("download modello whisper (" + std::string(MODEL_FILE_NAME) + ", ~182MB)\u2026");
    // Written before the request so that a reader sees a download under way even while the server
    // has not answered. It has to follow create_directories, as the status file lies in the same
    // folder.
    write_status_file(status_file, downloading_status(0, std::nullopt));
    // The part file is beside the model, which keeps the later rename within one folder.
    fs::path part = model;
    part.replace_extension("part");

    if (auto error = download(source, fetch, part, status_file)) return error;

    // The digest is taken from the file read back, so it covers what was stored and not just what
    // was received.
    File in(std::fopen(part.c_str(), "rb"));
    if (!in) return "open: " + system_error_text(errno);
    const Result<std::string> digest = file_sha256(in.get());
    in.reset();
    if (!digest) return digest.error();
    // A file with the wrong digest is removed, and the next start downloads it again from the
    // beginning.
    if (digest.value() != source.sha256) {
        fs::remove(part, ec);
        return "sha256 mismatch: atteso " + source.sha256 + ", ottenuto " + digest.value();
    }
    // Whatever is at the model's path is accepted at the next start without hashing, so this
    // rename must stay after the digest check.
    fs::rename(part, model, ec);
    if (ec) return "rename: " + ec.message();
    fs::remove(status_file, ec);
    log("modello pronto: " + model.string());
    return std::nullopt;
}

}  // namespace

fs::path model_path(const fs::path& data_dir) { return data_dir / "models" / std::string(MODEL_FILE_NAME); }

std::string model_status_text(long status) {
    const auto reason = http_reason_phrase(status);
    return std::to_string(status) + " " + std::string(reason ? *reason : "<unknown status code>");
}

void provision_model(const Result<fs::path>& data_dir, const ModelSource& source, const ModelFetch& fetch,
                     const std::function<void(const std::string&)>& log) {
    auto error = provision(data_dir, source, fetch, log);
    if (!error) return;
    log("modello whisper: " + *error);
    // Without a models folder there is nowhere to say it; the log line stands alone then.
    if (data_dir) write_status_file(model_status_path(data_dir.value()), failed_status(*error));
}

void ensure_whisper_model(platform::Application& app) {
    const SpeechModelServices* found = nullptr;
    try {
        found = &app.state<SpeechModelServices>();
    } catch (const std::logic_error&) {
        return;  // an application assembled without the download (test fakes) fetches nothing
    }
    const SpeechModelServices& services = *found;
    // A missing data folder is not handled here: the failed result goes on to provision_model,
    // which logs it.
    const Result<fs::path> data = app_data_dir(process_env(), platform::account_home_dir);
    provision_model(data, services.source, services.fetch, [](const std::string& line) { log_line(line); });
}

}  // namespace tessarind
