/*
 * Sends one blocking POST through a libcurl handle made for the call and released when it ends.
 * HttpPost turns the request into options, Collect gathers the body while the transfer runs, and
 * the status is read only once the transfer has succeeded.
 */
#include "nemtor/client/vq_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace Vq {

namespace {

// libcurl may call this several times for one answer, so each piece is appended. Returning a
// number other than size * count would make libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

THttpResponse HttpPost(const THttpRequest& request) {
    // The global set-up has to come before the first handle; threads arriving together wait here
    // until it is done.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    THttpResponse response;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return response;
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        // A null result means the line could not be added; the old list is then still whole and
        // stays owned. On success the head is usually the same pointer, so it is released first: a
        // plain reset would free the list just grown.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    addHeader("Content-Type: " + request.ContentType);
    // A large body would otherwise wait a second for "100 Continue".
    addHeader("Expect:");

    curl_easy_setopt(c, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.ConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, request.TimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the body, so the request must live until the
    // transfer ends. The explicit size lets a body with zero bytes go out whole.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.Content);

    if (!request.UserName.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, request.UserName.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.Password.c_str());
    }
    // An empty proxy text turns off the proxy variables of the environment too.
    curl_easy_setopt(c, CURLOPT_PROXY, request.ProxyServer.c_str());
    if (!request.ProxyServer.empty()) {
        // With a port of 0 or less, the port comes from the proxy text or from libcurl's default.
        if (request.ProxyPort > 0) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(request.ProxyPort));
        if (!request.ProxyUserName.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, request.ProxyUserName.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, request.ProxyPassword.c_str());
        }
    }

    // An HTTP error such as 404 still counts as a completed transfer and keeps its status and
    // body. On a transport failure, a body received in part is dropped.
    if (curl_easy_perform(c) != CURLE_OK) {
        response.StatusCode = 0;
        response.Content.clear();
        return response;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.StatusCode = static_cast<int>(status);
    return response;
}

}  // namespace Vq
