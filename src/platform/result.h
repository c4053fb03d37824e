#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tessarind::platform {

// The text of a failed step, e.g. "spawn: No such file or directory".
struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

// A value or the text explaining why there is none.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_).text; }

private:
    std::variant<T, Error> v_;
};

}  // namespace tessarind::platform
