/*
 * Client::request sets up one libcurl transfer, blocks until it ends and returns the Reply that
 * the two static callbacks filled on the way. The easy handle outlives the call, so a later
 * request can reuse its open connection, and connectsOfLastRequest tells whether it did. A failed
 * transfer shows only as status 0, possibly with the headers and body that came before the
 * failure.
 */
#pragma once
// A small libcurl client for the server tests: raw bytes in and out, no
// automatic decompression, headers by lower-cased name.

#include <curl/curl.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace webtest {

struct Reply {
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-cased names
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) != 0; }
  // Gives an empty string for a missing header as well as for an empty one; has() tells them
  // apart.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Part {
  std::string name, fileName, content;
};

class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Reply request(const std::string& method, const std::string& url,
                const std::vector<std::string>& headers = {}, const std::string* body = nullptr,
                const std::vector<Part>* parts = nullptr) {
    Reply reply;
    // Drops the options of the previous request, such as its body or NOBODY, but keeps the live
    // connections.
    curl_easy_reset(curl_);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
    // CUSTOMREQUEST changes only the method word; without NOBODY libcurl would wait for a body
    // that a HEAD answer never sends.
    if (method == "HEAD") curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_slist* list = nullptr;
    bool expect = false;
    for (const auto& h : headers) {
      list = curl_slist_append(list, h.c_str());
      expect = expect || h.rfind("Expect:", 0) == 0;
    }
    // A name with no value stops libcurl from adding its own Expect header to larger bodies; a
    // test that passes one keeps it.
    if (!expect) list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_mime* mime = nullptr;
    if (parts) {
      mime = curl_mime_init(curl_);
      for (const auto& p : *parts) {
        auto* part = curl_mime_addpart(mime);
        curl_mime_name(part, p.name.c_str());
        curl_mime_data(part, p.content.data(), p.content.size());
        if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
      }
      curl_easy_setopt(curl_, CURLOPT_MIMEPOST, mime);
    } else if (body) {
      // libcurl keeps this pointer without copying, so the body must live until the transfer ends.
      // The explicit size lets zero bytes through.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::onBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Client::onHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply);
    const CURLcode rc = curl_easy_perform(curl_);
    if (rc == CURLE_OK) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
    // The transfer reads the list and the mime parts, so they are freed only after it.
    curl_slist_free_all(list);
    if (mime) curl_mime_free(mime);
    return reply;
  }

  long connectsOfLastRequest() {
    // 0 means an open connection was reused, 1 that a new one was made.
    long n = -1;
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &n);
    return n;
  }

 private:
  static size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<Reply*>(user)->body.append(data, size * n);
    // Any other count would make libcurl abort the transfer.
    return size * n;
  }
  static size_t onHeader(char* data, size_t size, size_t n, void* user) {
    std::string line(data, size * n);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
      // A repeated header keeps only its last value.
      static_cast<Reply*>(user)->headers[name] = value;
    } else if (line.rfind("HTTP/", 0) == 0) {
      static_cast<Reply*>(user)->headers.clear();  // a 100 Continue before the answer
    }
    return size * n;
  }
  CURL* curl_;
};

}  // namespace webtest
