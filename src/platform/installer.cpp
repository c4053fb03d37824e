/*
 * Replaces an installed folder with the contents of a package. The caller takes the lock from
 * begin(), puts the package in place and calls install, which unpacks into a staging folder beside
 * the tree, checks the executable, syncs the new tree and swaps the two names. unpack_package
 * checks entries one by one before writing them, then links_stay_inside checks the links of the
 * finished tree together. remove_leftovers takes the same lock and clears what an interrupted run
 * left behind.
 */
#include "platform/installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/update_package.h"
#include "platform/unique_fd.h"

namespace tessarind::platform {

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadFree>;
using WriteArchive = std::unique_ptr<archive, WriteFree>;

using Fd = UniqueFd;

// The file type first: a symbolic link's target must never be taken for a hard link's.
PackageEntryType entry_type(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) return PackageEntryType::Symlink;
    if (type == AE_IFDIR) return PackageEntryType::Directory;
    // Asked before the regular-file test, because a hard link entry can carry the regular-file
    // type too.
    if (archive_entry_hardlink(entry)) return PackageEntryType::Hardlink;
    if (type == AE_IFREG) return PackageEntryType::File;
    return PackageEntryType::Special;
}

std::string archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

bool fsync_path(const fs::path& path, int flags) {
    // O_NOFOLLOW makes a symbolic link in the last place an error, so the sync never lands on a
    // file elsewhere. Callers add O_DIRECTORY for folders.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// Files and folders reach the disk before the exchange makes them the installed tree.
Result<bool> make_durable(const fs::path& tree) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The type of the entry itself, not of a link's target: links are passed over here and
        // reach the disk with the folder that holds them.
        const auto status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_regular_file(status) && !fsync_path(it->path(), 0))
            return fail("install: cannot sync " + it->path().string() + ": " + errno_text());
        if (fs::is_directory(status) && !fsync_path(it->path(), O_DIRECTORY))
            return fail("install: cannot sync " + it->path().string() + ": " + errno_text());
    }
    if (ec) return fail("install: cannot list " + tree.string() + ": " + ec.message());
    // The iterator visits only what lies below the tree, so the top folder needs its own sync.
    if (!fsync_path(tree, O_DIRECTORY)) return fail("install: cannot sync " + tree.string() + ": " + errno_text());
    return true;
}

}  // namespace

namespace {

// Each entry's link was checked on its own, read lexically; through another link (`up -> .`, then
// `escape -> up/..`) it can still lead out. So every link of the finished tree is resolved again, through
// whatever links it meets, and must end inside it.
Result<bool> links_stay_inside(const fs::path& tree) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        const fs::path link = it->path();
        const fs::path target = fs::read_symlink(link, ec);
        const std::string shown = link.lexically_relative(tree).string() + " -> " + target.string();
        if (ec) return fail("install: link leading out of the tree: " + shown);
        // A relative target is read from the link's own folder; an absolute one replaces that
        // folder in the join. A part of the path that does not exist is kept as written, so a
        // dangling link is judged by where it would lead.
        const fs::path resolved = fs::weakly_canonical(link.parent_path() / target, ec);
        if (ec) return fail("install: link leading out of the tree: " + shown);
        // Needs a tree path that is already canonical, as unpack_package passes it. For a tree
        // /opt/.t.update-new with `up -> .`, the link `escape -> up/..` resolves to /opt, which
        // gives ".." and is refused. A link to the tree itself gives "." and passes.
        const fs::path inside = resolved.lexically_relative(tree);
        if (inside.empty() || *inside.begin() == "..") return fail("install: link leading out of the tree: " + shown);
    }
    if (ec) return fail("install: cannot read the new tree: " + ec.message());
    return true;
}

}  // namespace

Result<bool> unpack_package(const fs::path& package, const fs::path& target_dir) {
    std::error_code ec;
    // Resolved once, so the secure-symlink check of the writer only ever meets the package's links.
    const fs::path target = fs::canonical(target_dir, ec);
    if (ec) return fail("install: " + target_dir.string() + ": " + ec.message());

    ReadArchive in(archive_read_new());
    WriteArchive out(archive_write_disk_new());
    if (!in || !out) return fail("install: cannot start the unpacker");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // No owner option is set, so the files belong to the user running the install. libarchive's
    // option against absolute paths cannot be used, because the loop below gives the writer
    // absolute paths under the target.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(in.get(), package.c_str(), 1 << 16) != ARCHIVE_OK)
        return fail("install: unreadable package: " + archive_error(in.get()));

    archive_entry* entry = nullptr;
    while (true) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // libarchive's codes fall with severity, so this lets warnings pass and stops on real
        // failures.
        if (r < ARCHIVE_WARN) return fail("install: unreadable package: " + archive_error(in.get()));
        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        const PackageEntryType type = entry_type(entry);
        const char* link = type == PackageEntryType::Hardlink  ? archive_entry_hardlink(entry)
                           : type == PackageEntryType::Symlink ? archive_entry_symlink(entry)
                                                               : nullptr;
        // Must see the name and link as the package wrote them, so it runs before both are
        // rewritten below. A refusal ends the unpacking and leaves the entries written so far;
        // install's guard removes them.
        if (auto refusal = unsafe_package_entry(name, type, link ? link : "")) return fail(*refusal);

        const std::string relative = package_relative_path(name);
        if (relative.empty()) continue;  // the tree's top folder is the target itself
        archive_entry_set_pathname(entry, (target / relative).c_str());
        if (type == PackageEntryType::Hardlink)
            archive_entry_set_hardlink(entry, (target / package_relative_path(link)).c_str());
        // Set-id bits would make the next start run with someone else's rights.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            return fail("install: cannot write " + relative + ": " + archive_error(out.get()));
        if (archive_entry_size(entry) > 0 && type == PackageEntryType::File) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int d;
            // Each block carries its own offset, so holes in a sparse file keep their place. The
            // loop ends with ARCHIVE_EOF on success; any other code means the package broke off or
            // is damaged.
            while ((d = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
                    return fail("install: cannot write " + relative + ": " + archive_error(out.get()));
            }
            if (d != ARCHIVE_EOF) return fail("install: unreadable package: " + archive_error(in.get()));
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            return fail("install: cannot write " + relative + ": " + archive_error(out.get()));
    }
    // libarchive sets the final modes and times of folders only on closing, so that a read-only
    // folder can still take its files. The close must therefore come before the tree is checked
    // and synced.
    if (archive_write_close(out.get()) < ARCHIVE_WARN)
        return fail("install: cannot finish the tree: " + archive_error(out.get()));
    return links_stay_inside(target);
}

Installer::Installer(fs::path install_dir, std::string executable_name)
    : install_dir_(fs::weakly_canonical(install_dir).lexically_normal()),
      executable_name_(std::move(executable_name)) {
    // A trailing slash leaves an empty file name, and sibling() would build its names from
    // nothing: "/opt/app/" becomes "/opt/app" here.
    if (install_dir_.has_filename() == false) install_dir_ = install_dir_.parent_path();
}

fs::path Installer::sibling(const std::string& suffix) const {
    // For /opt/app and ".update-new" this gives /opt/.app.update-new, in the same parent folder.
    return install_dir_.parent_path() / ("." + install_dir_.filename().string() + suffix);
}

fs::path Installer::download_path() const { return sibling(".update-download"); }
fs::path Installer::staging_path() const { return sibling(".update-new"); }

Result<std::unique_ptr<Installer::Lock>> Installer::begin() {
    bool expected = false;
    // Test and set in one atomic step, so of two callers at the same time only one gets the lock.
    // Destroying the Lock clears the flag again.
    if (!busy_.compare_exchange_strong(expected, true)) return fail("install: another update is being installed");
    return std::make_unique<Lock>(busy_);
}

Result<bool> Installer::install(const fs::path& package, const Lock&) {
    const fs::path staging = staging_path();
    // Fails if anything already has this name, so an install never unpacks over older files. The
    // guard is made only afterwards and so does not delete what was there before.
    if (::mkdir(staging.c_str(), 0755) != 0)
        return fail("install: cannot create " + staging.string() + ": " + errno_text());
    // Until the exchange, every failure takes the half-made tree away again.
    struct Staging {
        fs::path path;
        bool keep = false;
        ~Staging() {
            std::error_code ec;
            if (!keep) fs::remove_all(path, ec);
        }
    } guard{staging};

    if (auto unpacked = unpack_package(package, staging); !unpacked) return unpacked;
    // Looks at the entry itself, so a symbolic link under the executable's name is refused, as is
    // a file its owner may not run.
    const auto exe = fs::symlink_status(staging / executable_name_);
    if (!fs::is_regular_file(exe) || (exe.permissions() & fs::perms::owner_exec) == fs::perms::none)
        return fail("install: the package has no executable " + executable_name_);
    // Without this, a power cut soon after the exchange could leave the installed name on files
    // whose contents never reached the disk.
    if (auto durable = make_durable(staging); !durable) return durable;

    // Both names must exist and lie on one file system. The kernel swaps them atomically, so the
    // installed path never goes missing or names a half-made tree.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir_.c_str(), RENAME_EXCHANGE) != 0)
        return fail("install: cannot exchange " + install_dir_.string() + ": " + errno_text());
    (void)fsync_path(install_dir_.parent_path(), O_DIRECTORY);
    // The staging name now holds the old tree; the guard removes it.
    return true;
}

void Installer::remove_leftovers() {
    // Holding the lock keeps this from deleting the staging folder or download of a running
    // install; if one is running, nothing is removed.
    auto lock = begin();
    if (!lock) return;
    // Only what an install makes under these names: a folder there, a regular file here. Anything
    // else was put there by someone else and is left alone (the next install then fails clearly).
    std::error_code ec;
    // The status does not follow links, so a symbolic link under the staging name is left alone
    // along with its target.
    if (fs::is_directory(fs::symlink_status(staging_path(), ec))) fs::remove_all(staging_path(), ec);
    if (fs::is_regular_file(fs::symlink_status(download_path(), ec))) fs::remove(download_path(), ec);
}

}  // namespace tessarind::platform
