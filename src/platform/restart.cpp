/*
 * Finds the running program's path and replaces the process image through execv, returning an
 * error text if that fails.
 */
#include "platform/restart.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessarind::platform {

std::filesystem::path running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow from argv, which must stay unchanged until execv.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    if (args.empty()) args.push_back(const_cast<char*>(program.c_str()));
    args.push_back(nullptr);
    // Marking descriptors close-on-exec, rather than closing them here, leaves them open if execv
    // fails.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) return std::string("close_range: ") + std::strerror(errno);
    ::execv(program.c_str(), args.data());
    return std::string("exec: ") + std::strerror(errno);
}

}  // namespace tessarind::platform
