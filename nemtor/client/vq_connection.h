#pragma once
// Where the remote-data server is and what every request carries.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "nemtor/client/vq_consts.h"

namespace Vq {

// Every failure of the client: its text is what the console shows.
class EVqClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVqConnection {
public:
    TVqConnection() = default;
    TVqConnection(const TVqConnection&) = delete;
    TVqConnection& operator=(const TVqConnection&) = delete;

    std::string About() const { return GetAbout(); }
    std::string GetAbout() const { return GetClientVersion(); }

    std::string BaseURL;
    std::string Resource = "resource";
    bool UseCompression = false;  // kept for the form; no request reads it
    std::string UserName;
    std::string Password;
    // Runs on every connection check, before the address is checked, so it
    // may still fill in the base URL or the resource.
    std::function<void(TVqConnection&)> BeforeConnect;
    std::string ProxyServer;
    std::int32_t ProxyPort = 0;
    std::string ProxyUserName;
    std::string ProxyPassword;
    std::string MyContent;
    std::string SecurityKey;

    void DoBeforeConnect() {
        if (BeforeConnect) BeforeConnect(*this);
    }
};

}  // namespace Vq
