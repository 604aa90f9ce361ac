#pragma once
// The request body type of the server's parser. A body is read into a
// string, except a form upload, which goes to an unnamed temporary file as
// it arrives: an upload may be hundreds of megabytes, and none of it should
// sit in memory or take from the memory budget of request bodies (it takes
// from the disk budget instead). Which of
// the two is decided once the header is in, before the first body byte.
// Only session.cpp, the one translation unit that sees Beast, includes this.

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/web/body_budget.h"
#include "platform/web/spooled_body.h"

namespace web {

struct UploadBody {
  class value_type {
   public:
    // Bytes kept in memory are charged to `memory` as they arrive, bytes
    // spooled to a file to `disk`; either may be null (no budget).
    void chargeTo(Reservation* memory, Reservation* disk) {
      memory_ = memory;
      disk_ = disk;
    }
    // Sends the body to a new temporary file; false (the body stays in
    // memory) when none can be made.
    bool spoolToFile() {
      file_ = SpooledBody::create();
      return file_ != nullptr;
    }
    bool spooled() const { return file_ != nullptr; }
    // False when the bytes cannot be kept: the disk refused them, or a
    // budget had no room (then overBudget() says which).
    bool append(std::string_view bytes) {
      if (file_) {
        if (disk_ && !disk_->add(bytes.size())) {
          overDisk_ = true;
          return false;
        }
        return file_->append(bytes);
      }
      if (!grow(text_.size() + bytes.size())) return false;
      text_.append(bytes);
      return true;
    }
    // The whole body is written out (once it is in).
    bool flush() { return !file_ || file_->flush(); }
    std::string& text() { return text_; }
    std::shared_ptr<SpooledBody> takeFile() { return std::move(file_); }
    void expect(std::uint64_t length) { declared_ = length; }
    bool overMemory() const { return overMemory_; }
    bool overDisk() const { return overDisk_; }

   private:
    // The text's room grows by doubling, never past the declared length, and
    // each step is charged before it is made: the old block and the new one
    // are both held while the bytes move across.
    bool grow(std::size_t need) {
      if (need <= granted_) return true;
      constexpr std::size_t kFirstStep = 64 * 1024;
      std::size_t want = std::max({need, granted_ * 2, kFirstStep});
      if (declared_ > 0 && want > declared_) want = std::max<std::size_t>(need, static_cast<std::size_t>(declared_));
      if (memory_ && !memory_->add(want)) {
        overMemory_ = true;
        return false;
      }
      text_.reserve(want);
      if (memory_) memory_->give(granted_);
      granted_ = want;
      return true;
    }

    std::string text_;
    std::shared_ptr<SpooledBody> file_;
    Reservation* memory_ = nullptr;
    Reservation* disk_ = nullptr;
    std::uint64_t declared_ = 0;
    std::size_t granted_ = 0;
    bool overMemory_ = false;
    bool overDisk_ = false;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      ec = {};
      if (length) {
        if (*length > body_.text().max_size()) {
          ec = boost::beast::http::error::buffer_overflow;
          return;
        }
        body_.expect(*length);
      }
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      std::size_t done = 0;
      for (const auto b : boost::beast::buffers_range_ref(buffers)) {
        // A disk that takes no more refuses the body as too large for it
        // (a budget without room is told apart by the body).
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
// on, chunked ones too (their chunks then go to the file, charged to the
// disk budget instead of the memory one); returns true when it is. Every other body is left as it was.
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
