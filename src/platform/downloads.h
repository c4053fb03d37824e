#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;

namespace tessarind::platform {

// Where the save dialog starts, and what it is called.
struct SaveProposal {
    std::filesystem::path folder;
    std::string name;
    std::string title;
};

// How a download ended, as the page is told.
enum class DownloadEnd { Saved, Cancelled, Failed };

struct DownloadOutcome {
    std::string source;  // the address the page downloaded
    DownloadEnd end = DownloadEnd::Failed;
    std::string path;    // the saved file, when saved
    std::string error;   // the cause, when failed
};

// The program's decisions on downloads: where the dialog starts (from the page's suggested name, the
// desktop's download folder, empty when it names none, and the home folder), and the script that tells
// the page how a download ended.
struct DownloadRules {
    std::function<SaveProposal(std::string_view suggested, const std::filesystem::path& download_dir,
                               const std::filesystem::path& home)>
        propose;
    std::function<std::string(const DownloadOutcome&)> outcome_script;
};

// The page's downloads are saved where the user says in the desktop's save dialog; set once, before the
// main loop runs.
class Downloads {
public:
    void set_rules(DownloadRules rules) { rules_ = std::move(rules); }

    // The dialog's start for a suggested name; the desktop's download folder is made when it is missing.
    SaveProposal propose(std::string_view suggested) const;
    std::string outcome_script(const DownloadOutcome& outcome) const;

private:
    DownloadRules rules_;
};

// Every download of the context opens the save dialog over its window; the chosen file is written (a
// cancelled dialog saves nothing) and the page that started the download is told how it ended.
class DownloadWatch {
public:
    DownloadWatch(WebKitWebContext* context, const Downloads& downloads);
    DownloadWatch(const DownloadWatch&) = delete;
    DownloadWatch& operator=(const DownloadWatch&) = delete;
    ~DownloadWatch();

private:
    class Job;
    static void on_started(WebKitWebContext* context, WebKitDownload* download, void* self);
    void forget(const Job* job);

    WebKitWebContext* context_;
    const Downloads& downloads_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<std::unique_ptr<Job>> ended_;  // destroyed when the loop is next idle
    unsigned sweep_ = 0;
};

}  // namespace tessarind::platform
