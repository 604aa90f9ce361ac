#pragma once
// The log line of a request that went through the pipeline, written once its
// answer is settled: an answer of status 500 or more (ERROR, with the error
// message the client got), a request slower than the `lentoms` setting
// (WARN), or, with the access log on, any request (INFO). Held for the whole
// of a request's way through the pipeline, so that anything that logs while
// serving it (the posting retry rule) names the same request.
#include <chrono>

#include "platform/log/log.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace web {

class RequestLog {
 public:
  RequestLog(const Request& req, const Response& res);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

 private:
  const Response& res_;
  std::chrono::steady_clock::time_point start_;
  logging::RequestInfo info_;
  logging::RequestScope scope_;
};

// The error message an answer carries: "error" of a JSON object, or the text
// of a plain-text answer; empty for anything else.
std::string errorMessageOf(const Response& res);

}  // namespace web
