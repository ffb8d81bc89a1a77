#pragma once
// Failures as values: a Result holds the value or one user-facing sentence.
#include <string>
#include <utility>
#include <variant>

namespace vantoril {

struct Failure {
    std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const std::string& error() const { return std::get<1>(state_).text; }
    Failure failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), text_(std::move(failure.text)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const std::string& error() const { return text_; }
    Failure failure() const { return Failure{text_}; }

private:
    bool failed_ = false;
    std::string text_;
};

}  // namespace vantoril

// Propagates a failure out of a function returning any Result; otherwise
// yields the value (moved out when `expr` is a temporary, copied when it names a
// Result; nothing for Result<void>). A GCC statement expression, so it serves
// both as a statement and as a value:
//     VANTORIL_TRY(validate(x));
//     auto file = VANTORIL_TRY(open_file(path));
#define VANTORIL_TRY(expr)                                                          \
    ({                                                                              \
        auto&& vantoril_try_result_ = (expr);                                       \
        if (!vantoril_try_result_.ok()) return vantoril_try_result_.failure();      \
        std::forward<decltype(vantoril_try_result_)>(vantoril_try_result_).value(); \
    })
