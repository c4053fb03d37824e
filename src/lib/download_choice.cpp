#include "lib/download_choice.h"

#include <nlohmann/json.hpp>

#include "platform/uri_rules.h"

namespace tessarind {

platform::SaveProposal propose_save(std::string_view suggested, const std::filesystem::path& download_dir,
                                    const std::filesystem::path& home, std::string_view lang) {
    platform::SaveProposal proposal;
    proposal.folder = download_dir.empty() ? home : download_dir;
    proposal.name = platform::unique_download_path(proposal.folder, platform::safe_download_name(suggested))
                        .filename()
                        .string();
    proposal.title = lang == "en" ? "Save file" : "Salva il file";
    return proposal;
}

std::string download_outcome_script(const platform::DownloadOutcome& outcome) {
    nlohmann::json detail = {{"source", outcome.source}};
    switch (outcome.end) {
        case platform::DownloadEnd::Saved:
            detail["outcome"] = "saved";
            detail["path"] = outcome.path;
            break;
        case platform::DownloadEnd::Cancelled:
            detail["outcome"] = "cancelled";
            break;
        case platform::DownloadEnd::Failed:
            detail["outcome"] = "failed";
            detail["error"] = outcome.error;
            break;
    }
    // JSON text is a script literal: quotes, backslashes and control characters are escaped, and bytes that
    // are not UTF-8 are replaced, so no file name can end the literal early.
    return "window.dispatchEvent(new CustomEvent('tessarind-download', { detail: " +
           detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " }));";
}

}  // namespace tessarind
