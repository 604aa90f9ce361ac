#pragma once
// The two ways a request leaves the normal path: a route error that the
// pipeline turns into {"error": message}, and a refusal that ends the request
// with the answer a stage has already set.

#include <stdexcept>
#include <string>

#include "platform/text/errors.h"

namespace web {

// A route error with the status to answer; the message reaches the client as
// {"error": message}.
class HttpException : public text::Failure {
 public:
  explicit HttpException(const std::string& message, int status = 500)
      : text::Failure(message), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

// Thrown by a stage that has set its answer and wants nothing else to run.
// Deliberately not a std::exception, so that error translation can never
// mistake a refusal for a failure.
struct Stop {};

}  // namespace web
