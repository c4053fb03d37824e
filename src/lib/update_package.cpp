/*
 * Judges archive entries by their names alone, without touching the file system.
 * unsafe_package_entry applies the rules shared by all types first, then those of the entry's own
 * type, and gives the first reason to refuse. package_relative_path makes no checks, so it belongs
 * after an accepted entry.
 */
#include "lib/update_package.h"

#include <vector>

namespace tessarind {

namespace {

// Empty and "." parts are dropped, so "./a//b/" gives "a" and "b", while ".." is kept for the
// callers to judge. The views point into the caller's text.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

bool has_dotdot(std::string_view path) {
    for (auto part : components(path))
        if (part == "..") return true;
    return false;
}

// Whether a symbolic link at `entry` pointing to `target` stays inside the tree, read lexically
// from the link's own folder.
bool link_stays_inside(std::string_view entry, std::string_view target) {
    auto parts = components(entry);
    long depth = static_cast<long>(parts.size()) - 1;  // the folder holding the link
    for (auto part : components(target)) {
        // Checked after each step, so a path that leaves and comes back is refused too: from
        // "a/link" (depth 1), "../b" goes 0, 1 and stays, while "../../a" reaches -1.
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> unsafe_package_entry(std::string_view path, PackageEntryType type,
                                                std::string_view link_target) {
    const std::string name(path);
    if (path.starts_with('/')) return "install: absolute path in the package: " + name;
    if (has_dotdot(path)) return "install: \"..\" in a package path: " + name;
    switch (type) {
        case PackageEntryType::Special:
            return "install: device or special file in the package: " + name;
        case PackageEntryType::Symlink:
            if (link_target.empty() || link_target.starts_with('/') || !link_stays_inside(path, link_target))
                return "install: link leading out of the tree: " + name + " -> " + std::string(link_target);
            return std::nullopt;
        // The target is read from the tree's top, not from the link's folder, so one ".." is
        // enough to refuse it.
        case PackageEntryType::Hardlink:
            if (link_target.starts_with('/') || has_dotdot(link_target) || components(link_target).empty())
                return "install: link leading out of the tree: " + name + " -> " + std::string(link_target);
            return std::nullopt;
        default:
            if (components(path).empty() && type != PackageEntryType::Directory)
                return "install: unnamed entry in the package";
            return std::nullopt;
    }
}

std::string package_relative_path(std::string_view path) {
    std::string out;
    for (auto part : components(path)) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

}  // namespace tessarind
