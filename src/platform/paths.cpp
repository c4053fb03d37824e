/*
 * Finds the executable's folder through /proc/self/exe and the home folder through the user
 * database, reporting failure as an error text.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tessarind::platform {

Result<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("executable path: " + ec.message());
    return exe.parent_path();
}

Result<std::filesystem::path> account_home_dir() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to offer; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    // getpwuid_r returns 0 with a null result for a user without an entry.
    if (rc != 0 || !found || !pw.pw_dir || !*pw.pw_dir) return fail("unknown path");
    return std::filesystem::path(pw.pw_dir);
}

}  // namespace tessarind::platform
