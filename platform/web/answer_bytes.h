#pragma once
// The bytes of an answer held in memory, made one of two ways: written by
// hand straight into one buffer (the common answers, without building a
// message), or through Beast's serializer (every answer). The two must give
// the very same bytes wherever the first applies; a test holds them to it.
// Both are defined in session.cpp, the translation unit that sees Beast; each
// turns the pipeline's content into the body and takes it from the response.

#include "platform/web/response.h"

#include <optional>
#include <string>

namespace web {

// Nothing for an answer it leaves to the serializer: a header that changes
// the framing, a status without a body or unknown to HTTP, another version.
std::optional<std::string> directAnswer(Response& res, unsigned version, bool keepAlive, bool head);

struct SerializedAnswer {
  std::string bytes;
  bool keepAlive;  // whether the connection may carry another request
};
SerializedAnswer serializedAnswer(Response& res, unsigned version, bool keepAlive, bool head);

}  // namespace web
