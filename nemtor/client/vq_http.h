#pragma once
// One synchronous HTTP POST over libcurl, the only transport of the client.
// Redirects are not followed, only http and https are allowed, certificates
// are checked and no proxy is used unless one is given. A transport failure
// of any kind (refused, unreachable, time-out, TLS) comes back as status 0;
// libcurl's own texts are never passed on, so nothing of the request's
// credentials can reach a message.
#include <cstdint>
#include <string>

namespace Vq {

struct THttpRequest {
    std::string Url;
    std::string Body;
    std::string ContentType = "application/json";
    std::string UserName;  // basic authorization only when not empty
    std::string Password;
    std::string ProxyServer;  // empty: no proxy, whatever the environment says
    std::int32_t ProxyPort = 0;
    std::string ProxyUserName;
    std::string ProxyPassword;
    long ConnectTimeoutSeconds = 15;
    long TimeoutSeconds = 600;
};

struct THttpResponse {
    int StatusCode = 0;  // 0 when nothing was answered
    std::string Content;
};

THttpResponse HttpPost(const THttpRequest& request);

}  // namespace Vq
