#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/downloads.h"

namespace tessarind {

// Where the save dialog starts for a download the page began: the desktop's download folder (the home
// folder when it names none, `download_dir` empty), the page's file name made safe and numbered when that
// file exists already, and the dialog's title in the interface language ("en", else Italian).
platform::SaveProposal propose_save(std::string_view suggested, const std::filesystem::path& download_dir,
                                    const std::filesystem::path& home, std::string_view lang);

// The script that tells the page how a download ended: the event "tessarind-download" on its window, with
// the detail {source, outcome: "saved" | "cancelled" | "failed", path (saved), error (failed)}.
std::string download_outcome_script(const platform::DownloadOutcome& outcome);

}  // namespace tessarind
