#pragma once
// Failures as values: a Result holds the value or one user-facing sentence,
// with a code beside it that callers branch on (never on the sentence).
#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace vantoril {

// What happened, for the failures some caller treats differently.
enum class FailureCode {
    none,                       // a plain failure: its sentence says it all
    provider_cli_missing,       // the provider's program is not located
    save_failed,                // the settings were not written; the change was put back
    manager_references_remain,  // manager roles or work still refer to the workspace
    job_assignment_failed,      // a started child could not be put into its process job
    link_on_path,               // a symbolic link on the way to a file was refused
    uncertain,                  // an effect may exist: the outcome is not known
    gate_limit,                 // a size or count gate refused the change
    not_found,                  // what was named is no longer there
    busy,                       // not now: still starting, or another turn runs; it may wait
};

struct Failure {
    std::string text;
    FailureCode code = FailureCode::none;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }
inline Failure fail(FailureCode code, std::string text) { return Failure{std::move(text), code}; }

// The value, or a failure: by default a sentence with its code (`Failure`);
// the network layers use typed errors of their own as `E`.
template <class T, class E = Failure>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    // The sentence of a `Failure`; a typed error as it is.
    const std::string& error() const
        requires std::same_as<E, Failure>
    {
        return std::get<1>(state_).text;
    }
    const E& error() const
        requires(!std::same_as<E, Failure>)
    {
        return std::get<1>(state_);
    }
    FailureCode code() const
        requires std::same_as<E, Failure>
    {
        return std::get<1>(state_).code;
    }
    E failure() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E failure) : failed_(true), failure_(std::move(failure)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const std::string& error() const
        requires std::same_as<E, Failure>
    {
        return failure_.text;
    }
    const E& error() const
        requires(!std::same_as<E, Failure>)
    {
        return failure_;
    }
    FailureCode code() const
        requires std::same_as<E, Failure>
    {
        return failure_.code;
    }
    E failure() const { return failure_; }

private:
    bool failed_ = false;
    E failure_{};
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
