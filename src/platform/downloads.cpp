/*
 * Follows each download of a web context from its start to its last signal. A Job is created when
 * a download starts; it asks for a destination with a save dialog, passes the choice to WebKit,
 * notes a refusal or an error, and at the end runs a script in the page with the outcome. The
 * proposal and that script come from the rules held by Downloads, which must be set before the
 * first download. Finished jobs move from jobs_ to ended_ and are destroyed when the main loop is
 * idle.
 */
#include "platform/downloads.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>

#include "platform/log.h"
#include "platform/owned.h"
#include "platform/save_dialog.h"

namespace tessarind::platform {

SaveProposal Downloads::propose(std::string_view suggested) const {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::filesystem::path download_dir = special ? special : "";
    // Mode 0700 gives a newly made folder to its owner alone; a folder that exists keeps its mode.
    if (!download_dir.empty()) g_mkdir_with_parents(download_dir.c_str(), 0700);
    return rules_.propose(suggested, download_dir, g_get_home_dir());
}

std::string Downloads::outcome_script(const DownloadOutcome& outcome) const { return rules_.outcome_script(outcome); }

// One download from its start to its end: the dialog, the chosen destination and what the page is told.
class DownloadWatch::Job {
public:
    // The job holds its own reference, so the download still exists when the destructor
    // disconnects from it.
    Job(DownloadWatch& watch, WebKitDownload* download) : watch_(watch), download_(add_ref(download)) {
        if (WebKitURIRequest* request = webkit_download_get_request(download)) {
            if (const char* uri = webkit_uri_request_get_uri(request)) source_ = uri;
        }
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), this);
        g_signal_connect(download, "failed", G_CALLBACK(on_failed), this);
        g_signal_connect(download, "finished", G_CALLBACK(on_finished), this);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() { g_signal_handlers_disconnect_by_data(download_.get(), this); }

private:
    // The destination is set later, once the user has answered the dialog; the download waits meanwhile.
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
        auto& job = *static_cast<Job*>(self);
        const SaveProposal proposal = job.watch_.downloads_.propose(suggested ? suggested : "");
        // A download may have no view, and a view outside a window has a toplevel that is not a
        // window; in both cases the dialog opens without a parent.
        GtkWidget* view = GTK_WIDGET(webkit_download_get_web_view(download));
        GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
        GtkWindow* parent = top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
        // The callback may capture the job by reference because the job owns the dialog.
        job.dialog_ = std::make_unique<SaveDialog>(parent, proposal.title, proposal.folder, proposal.name,
                                                   [&job](std::optional<std::filesystem::path> file) { job.chosen(file); });
        // TRUE tells WebKit that the destination will follow, so the download waits instead of
        // taking a default.
        return TRUE;
    }

    void chosen(const std::optional<std::filesystem::path>& file) {
        g_autofree gchar* uri = file ? g_filename_to_uri(file->c_str(), nullptr, nullptr) : nullptr;
        if (!uri) {
            // Set before the cancel, which itself raises the failed signal; on_failed then sees
            // the flag and does not record an error.
            declined_ = true;
            webkit_download_cancel(download_.get());
            return;
        }
        // The dialog asked before replacing a file that exists.
        webkit_download_set_allow_overwrite(download_.get(), TRUE);
        // This releases the waiting download, so overwriting has to be allowed before it.
        webkit_download_set_destination(download_.get(), uri);
        destination_ = *file;
    }

    static void on_failed(WebKitDownload*, GError* error, gpointer self) {
        auto& job = *static_cast<Job*>(self);
        if (job.declined_) return;
        // Just recorded here: the finished signal follows a failure, and on_finished reports it to
        // the page.
        job.error_ = error ? error->message : "?";
        log_line("download non riuscito: " + *job.error_);
    }

    // The last signal of a download: the page is told, then the job ends.
    static void on_finished(WebKitDownload* download, gpointer self) {
        auto& job = *static_cast<Job*>(self);
        // Starts as Saved and is corrected below. A refusal is tested before an error, and a
        // failure carries the error text with an empty path.
        DownloadOutcome outcome{job.source_, DownloadEnd::Saved, job.destination_.string(), {}};
        if (job.declined_) outcome.end = DownloadEnd::Cancelled;
        else if (job.error_) outcome = {job.source_, DownloadEnd::Failed, {}, *job.error_};
        // If the view is gone there is no page to tell, but the job still has to be forgotten.
        if (WebKitWebView* view = webkit_download_get_web_view(download)) {
            const std::string script = job.watch_.downloads_.outcome_script(outcome);
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        job.watch_.forget(&job);
    }

    DownloadWatch& watch_;
    GObjectPtr<WebKitDownload> download_;
    std::string source_;
    std::unique_ptr<SaveDialog> dialog_;
    std::filesystem::path destination_;
    bool declined_ = false;
    std::optional<std::string> error_;
};

// The Downloads object is kept by reference and must outlive this watch.
DownloadWatch::DownloadWatch(WebKitWebContext* context, const Downloads& downloads)
    : context_(context), downloads_(downloads) {
    g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

DownloadWatch::~DownloadWatch() {
    g_signal_handlers_disconnect_by_data(context_, this);
    // A pending sweep would otherwise run with a pointer to a destroyed watch.
    if (sweep_ != 0) g_source_remove(sweep_);
}

void DownloadWatch::on_started(WebKitWebContext*, WebKitDownload* download, void* self) {
    auto& watch = *static_cast<DownloadWatch*>(self);
    watch.jobs_.push_back(std::make_unique<Job>(watch, download));
}

// Called from the job's last signal: the job is kept until the loop is idle, so that neither it nor its
// dialog is destroyed inside one of its own handlers.
void DownloadWatch::forget(const Job* job) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [job](const std::unique_ptr<Job>& j) { return j.get() == job; });
    if (it == jobs_.end()) return;
    // Ownership moves out before the erase, which would otherwise destroy the job while its own
    // handler is running.
    ended_.push_back(std::move(*it));
    jobs_.erase(it);
    // Jobs that end before the loop is idle share one sweep: if two finish in a row, the second
    // finds sweep_ set and just joins ended_.
    if (sweep_ == 0)
        sweep_ = g_idle_add(
            [](gpointer self) -> gboolean {
                auto& watch = *static_cast<DownloadWatch*>(self);
                // The source ends with this call, so its id is cleared to keep the destructor from
                // removing it again and to let the next ended job schedule a new sweep.
                watch.sweep_ = 0;
                watch.ended_.clear();
                return G_SOURCE_REMOVE;
            },
            this);
}

}  // namespace tessarind::platform
