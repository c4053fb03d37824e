#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "fakes.h"
#include "lib/download_choice.h"

namespace fs = std::filesystem;
using tessarind::download_outcome_script;
using tessarind::propose_save;
using tessarind::platform::DownloadEnd;
using tessarind::platform::DownloadOutcome;
using tessarind::testing::TempDir;

namespace {

TEST(DownloadChoice, StartsInTheDownloadFolderElseHomeWithASafeNameThatReplacesNothing) {
    TempDir downloads, home;
    auto p = propose_save("Mappa «Firenze».pdf", downloads.path, home.path, "it");
    EXPECT_EQ(p.folder, downloads.path);
    EXPECT_EQ(p.name, "Mappa «Firenze».pdf");
    EXPECT_EQ(p.title, "Salva il file");

    // No download folder named by the desktop: the home folder.
    p = propose_save("map.md", "", home.path, "en");
    EXPECT_EQ(p.folder, home.path);
    EXPECT_EQ(p.title, "Save file");

    // A name that exists is numbered; one that would name another folder stays one file name.
    std::ofstream(downloads.path / "map.md") << "x";
    EXPECT_EQ(propose_save("map.md", downloads.path, home.path, "it").name, "map (1).md");
    for (const char* hostile : {"../../etc/passwd", "..", "a/b\\c", ""}) {
        const auto name = propose_save(hostile, downloads.path, home.path, "it").name;
        EXPECT_EQ(fs::path(name).filename().string(), name) << hostile;
        EXPECT_NE(name, "..") << hostile;
        EXPECT_FALSE(name.empty()) << hostile;
    }
}

// The detail the page reads, taken back out of the script's one JSON literal.
nlohmann::json detail_of(const std::string& script) {
    const std::string head = "window.dispatchEvent(new CustomEvent('tessarind-download', { detail: ";
    const std::string tail = " }));";
    EXPECT_EQ(script.substr(0, head.size()), head);
    EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
    return nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()));
}

TEST(DownloadChoice, TellsThePageEachEndingWithoutLettingANameOutOfItsLiteral) {
    const std::string tricky = "/home/u/a'b\"c\\d </script> \n\u2028 ok.pdf";
    auto saved = detail_of(download_outcome_script({"blob:tessarind://localhost/1", DownloadEnd::Saved, tricky, {}}));
    EXPECT_EQ(saved, (nlohmann::json{{"source", "blob:tessarind://localhost/1"}, {"outcome", "saved"}, {"path", tricky}}));
    auto cancelled = detail_of(download_outcome_script({"blob:x", DownloadEnd::Cancelled, {}, {}}));
    EXPECT_EQ(cancelled, (nlohmann::json{{"source", "blob:x"}, {"outcome", "cancelled"}}));
    auto failed = detail_of(download_outcome_script({"blob:y", DownloadEnd::Failed, {}, "disk full"}));
    EXPECT_EQ(failed, (nlohmann::json{{"source", "blob:y"}, {"outcome", "failed"}, {"error", "disk full"}}));
    // Bytes that are not UTF-8 (a file name on a Latin-1 disk) are replaced, never passed through raw.
    const std::string script = download_outcome_script({"blob:z", DownloadEnd::Saved, "/tmp/caf\xe9.pdf", {}});
    EXPECT_EQ(detail_of(script)["path"], "/tmp/caf\xef\xbf\xbd.pdf");
}

}  // namespace
