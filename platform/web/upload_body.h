#pragma once
// The request body type of the server's parser. A body is read into a
// string, except a form upload, which goes to an unnamed temporary file as
// it arrives: an upload may be hundreds of megabytes, and none of it should
// sit in memory or take from the memory budget of request bodies. Which of
// the two is decided once the header is in, before the first body byte.
// Only the server's own translation unit includes this (it is Beast's).

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/web/spooled_body.h"

namespace web {

struct UploadBody {
  class value_type {
   public:
    // Sends the body to a new temporary file; false (the body stays in
    // memory) when none can be made.
    bool spoolToFile() {
      file_ = SpooledBody::create();
      return file_ != nullptr;
    }
    bool spooled() const { return file_ != nullptr; }
    bool append(std::string_view bytes) {
      if (file_) return file_->append(bytes);
      text_.append(bytes);
      return true;
    }
    // The whole body is written out (once it is in).
    bool flush() { return !file_ || file_->flush(); }
    std::string& text() { return text_; }
    std::shared_ptr<SpooledBody> takeFile() { return std::move(file_); }

   private:
    std::string text_;
    std::shared_ptr<SpooledBody> file_;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      ec = {};
      if (length && !body_.spooled()) {
        if (*length > body_.text().max_size()) {
          ec = boost::beast::http::error::buffer_overflow;
          return;
        }
        body_.text().reserve(static_cast<std::size_t>(*length));
      }
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      std::size_t done = 0;
      for (const auto b : boost::beast::buffers_range_ref(buffers)) {
        // A disk that takes no more refuses the body as too large for it.
        if (!body_.append(std::string_view(static_cast<const char*>(b.data()), b.size()))) {
          ec = boost::beast::http::error::body_limit;
          return done;
        }
        done += b.size();
      }
      return done;
    }

    void finish(boost::beast::error_code& ec) {
      ec = {};
      if (!body_.flush()) ec = boost::beast::http::error::body_limit;
    }

   private:
    value_type& body_;
  };
};

// Called once the header is in. A form upload is spooled to a file from here
// on, chunked ones too (their chunks then bypass the memory budget's
// callbacks); returns true when it is. Every other body is left as it was.
template <class Parser, class ChunkHeader, class ChunkBody>
bool spoolFormUpload(Parser& parser, ChunkHeader& onChunkHeader, ChunkBody& onChunkBody) {
  auto& msg = parser.get();
  if (const auto length = parser.content_length(); length && *length == 0) return false;
  const auto type = msg[boost::beast::http::field::content_type];
  if (!isFormUpload(std::string_view(type.data(), type.size())) || !msg.body().spoolToFile()) return false;
  onChunkHeader = [](std::uint64_t, boost::beast::string_view, boost::beast::error_code&) {};
  onChunkBody = [&msg](std::uint64_t, boost::beast::string_view bytes, boost::beast::error_code& ec) -> std::size_t {
    if (!msg.body().append(std::string_view(bytes.data(), bytes.size()))) ec = boost::beast::http::error::body_limit;
    return bytes.size();
  };
  return true;
}

}  // namespace web
