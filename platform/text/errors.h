#pragma once
// The failure types whose messages reach clients. A message built from
// request text may hold any byte, a NUL included; what() ends at the first
// NUL, so these keep the whole text for the error object.
#include <memory>
#include <stdexcept>
#include <string>

namespace text {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message)
        : std::runtime_error(message), message_(std::make_shared<const std::string>(message)) {}
    explicit Failure(const char* message) : Failure(std::string(message)) {}
    // Every byte of the message.
    const std::string& message() const noexcept { return *message_; }

private:
    std::shared_ptr<const std::string> message_;  // shared: copying an exception must not throw
};

// The one failure type of the text conversions. Its message is the text the
// client sees in the error object, so callers let it travel unchanged.
struct ConversionError : Failure {
    using Failure::Failure;
};

// The whole message of any exception: every byte for a Failure, what()
// otherwise.
inline std::string messageOf(const std::exception& e) {
    if (const auto* f = dynamic_cast<const Failure*>(&e)) return f->message();
    return e.what();
}

}  // namespace text
