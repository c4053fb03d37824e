#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarind {

// What a package entry is, as far as the safety rules care.
enum class PackageEntryType { File, Directory, Symlink, Hardlink, Special };

// Why an entry of a package may not be unpacked into the new tree, or nullopt when it may.
// `path` is the entry's name in the archive; `link_target` the target of a link entry (a hard
// link's target is another entry's name).
std::optional<std::string> unsafe_package_entry(std::string_view path, PackageEntryType type,
                                                std::string_view link_target = {});

// The entry's name relative to the tree's top ("./a/b" -> "a/b", "./" -> ""), assuming it is safe.
std::string package_relative_path(std::string_view path);

}  // namespace tessarind
