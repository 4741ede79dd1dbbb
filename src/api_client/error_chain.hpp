#pragma once
// The service-side error value: a chain of context messages, outermost first, whose root
// may be a status error of the service (found by the message mappers).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api_client/status_error.hpp"
#include "common/result.hpp"

namespace api_client {

class ErrorChain {
public:
    // An empty message; lets Result<void, ErrorChain> exist.
    ErrorChain() : messages_(1) {}
    // A plain error value with one message.
    explicit ErrorChain(std::string message);
    // An error whose root is the service's status error; its text is the status message.
    explicit ErrorChain(ApiStatusError status);

    // Adds an outer context message (it becomes the error's text).
    ErrorChain& context(std::string message) &;
    ErrorChain&& context(std::string message) &&;

    // The plain display form: the outermost message alone.
    const std::string& text() const { return messages_.front(); }
    // All messages, outermost first; the last is the root's.
    const std::vector<std::string>& messages() const { return messages_; }
    // One line: every message joined by ": ".
    std::string one_line() const;
    // The outermost message, then "\n\nCaused by:" and each cause indented by four blanks.
    std::string long_form() const;

    // The status error at the root, when the chain has one.
    const ApiStatusError* status_error() const { return status_ ? &*status_ : nullptr; }

private:
    std::vector<std::string> messages_;
    std::optional<ApiStatusError> status_;
};

template <class T>
using ApiResult = common::Result<T, ErrorChain>;

}  // namespace api_client
