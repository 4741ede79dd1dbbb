/*
 * Keeps an error's messages in one vector, outermost first and root last, and renders them on one
 * line or as an indented cause list.
 */
#include "api_client/error_chain.hpp"

namespace api_client {

ErrorChain::ErrorChain(std::string message) { messages_.push_back(std::move(message)); }

ErrorChain::ErrorChain(ApiStatusError status) : status_(std::move(status)) {
    messages_.push_back(status_->message);
}

ErrorChain& ErrorChain::context(std::string message) & {
    // Inserting at the front keeps the root last: "refused" given context "Login failed" prints as
    // "Login failed: refused".
    messages_.insert(messages_.begin(), std::move(message));
    return *this;
}

ErrorChain&& ErrorChain::context(std::string message) && {
    context(std::move(message));
    return std::move(*this);
}

std::string ErrorChain::one_line() const {
    std::string out;
    for (const auto& m : messages_) {
        // Tests the text so far, so leading empty messages add no separator.
        if (!out.empty()) out += ": ";
        out += m;
    }
    return out;
}

std::string ErrorChain::long_form() const {
    std::string out = messages_.front();
    if (messages_.size() > 1) {
        out += "\n\nCaused by:";
        for (std::size_t i = 1; i < messages_.size(); ++i) {
            out += "\n    ";
            out += messages_[i];
        }
    }
    return out;
}

}  // namespace api_client
