#include "dorvan/auth.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dorvan/bcrypt.h"
#include "dorvan/login_throttle.h"
#include "dorvan/settings.h"
#include "platform/db/providers_connection.h"
#include "platform/db/query.h"
#include "platform/text/calendar.h"
#include "platform/text/chars.h"
#include "platform/text/datetime.h"
#include "platform/text/utf8.h"
#include "platform/web/errors.h"
#include "platform/web/jwt.h"
#include "platform/web/refusal.h"
#include "platform/web/router.h"
#include "platform/web/stages.h"

namespace Services {

// Refusal of every login while `segredo` is empty: no token is ever signed
// with an empty key.
constexpr const char* kChaveNaoConfigurada = "Chave de assinatura n\xC3\xA3o configurada";

class TServiceAuth : public Providers::TProvidersConnection {
public:
    TServiceAuth();
    ~TServiceAuth() override;

    // COD_FUNC, SENHA and NIVEL_ACESSO of the salespeople (VENDEDOR = 1)
    // named by the parameter `login`.
    db::Query& QryLogin();

    // True when a salesperson of that name exists and the password matches
    // the hash of the first row the database returns. A name longer than the
    // 45 characters of the column is simply unknown.
    bool PermitirAcesso(std::string_view usuario, std::string_view senha);

    // The employee that the last successful PermitirAcesso let in.
    std::int32_t Codigo() const;
    // Its access level as decimal text; "" when the column is null.
    std::string NivelAcesso() const;

    // True while employee `codigo` exists and is still a salesperson: a
    // refresh must not outlive the employee's right to log in.
    bool VendedorAtivo(std::int32_t codigo);

private:
    std::unique_ptr<db::Query> qryLogin_;
    std::unique_ptr<db::Query> qryVendedor_;
};

namespace {

constexpr std::size_t kNomeMax = 45;  // FUNCIONARIOS.NOME_FUNC

}  // namespace

TServiceAuth::TServiceAuth() = default;
TServiceAuth::~TServiceAuth() = default;

db::Query& TServiceAuth::QryLogin() {
    if (!qryLogin_) {
        qryLogin_ = std::make_unique<db::Query>(FDConnection());
        auto& sql = qryLogin_->sql();
        sql.add("SELECT COD_FUNC, SENHA, NIVEL_ACESSO");
        sql.add("FROM FUNCIONARIOS");
        // Compared as UTF-8: a name with characters that the column's own
        // character set lacks is an unknown name, not a conversion error.
        sql.add("WHERE CAST(NOME_FUNC AS VARCHAR(45) CHARACTER SET UTF8) = :login");
        sql.add("AND VENDEDOR = 1");
    }
    return *qryLogin_;
}

namespace {
// A refusal costs one bcrypt check whatever its reason, so the time of the
// answer never tells which employee names exist. The hash is of a password
// nobody is given.
constexpr const char* kHashDeNinguem = "$2a$10$zhdmrZKH8n2QjRKT3DhTMOTvRbq6R9lrc4.9ErEZ6f5He0oQJcXmS";

bool recusar(std::string_view senha) {
    (void)Dorvan::bcryptMatches(senha, kHashDeNinguem);
    return false;
}
}  // namespace

bool TServiceAuth::PermitirAcesso(std::string_view usuario, std::string_view senha) {
    // Longer than the column (or not text at all): no employee can carry that
    // name, and the database would refuse the parameter with an error.
    if (!text::utf8::isValid(usuario) || text::charCount(usuario) > kNomeMax) return recusar(senha);

    auto& q = QryLogin();
    q.close();
    q.setParam("login", db::Value(usuario));
    q.open();
    if (q.isEmpty()) return recusar(senha);
    q.first();
    const db::Value& hash = q.value("SENHA");
    if (hash.isNull() || !Dorvan::isBcryptHash(hash.toString())) return recusar(senha);
    return Dorvan::bcryptMatches(senha, hash.toString());
}

std::int32_t TServiceAuth::Codigo() const {
    return static_cast<std::int32_t>(qryLogin_->value("COD_FUNC").toInt64());
}

std::string TServiceAuth::NivelAcesso() const {
    const db::Value& nivel = qryLogin_->value("NIVEL_ACESSO");
    return nivel.isNull() ? std::string() : std::to_string(nivel.toInt64());
}

bool TServiceAuth::VendedorAtivo(std::int32_t codigo) {
    if (!qryVendedor_) {
        qryVendedor_ = std::make_unique<db::Query>(FDConnection());
        auto& sql = qryVendedor_->sql();
        sql.add("SELECT COD_FUNC");
        sql.add("FROM FUNCIONARIOS");
        sql.add("WHERE COD_FUNC = :codigo");
        sql.add("AND VENDEDOR = 1");
    }
    auto& q = *qryVendedor_;
    q.close();
    q.setParam("codigo", db::Value(codigo));
    q.open();
    return !q.isEmpty();
}

std::string GerarToken(std::string_view subject, const text::DateTime& expiry,
                       const text::DateTime& issuedAt) {
    const std::string& segredo = Dorvan::Settings().segredo;
    if (segredo.empty()) throw web::HttpException(kChaveNaoConfigurada, 500);

    boost::json::object header;
    header["typ"] = "JWT";
    header["alg"] = "HS256";
    boost::json::object claims;
    claims["iat"] = text::localToUnixSeconds(issuedAt);
    claims["exp"] = text::localToUnixSeconds(expiry);
    claims["sub"] = subject;
    return web::jwt::sign(header, claims, segredo);
}

std::string GerarToken(std::string_view subject, const text::DateTime& expiry) {
    return GerarToken(subject, expiry, text::now());
}

}  // namespace Services

namespace Controllers::Auth {

namespace {

constexpr std::int64_t kAcessoMs = 60 * 60 * 1000;  // an access token lives 60 minutes
constexpr const char* kMuitasTentativas = "Muitas tentativas de login. Tente novamente em um minuto.";
constexpr const char* kMuitosAoMesmoTempo = "Muitas tentativas de login ao mesmo tempo. Tente novamente em instantes.";

// A body member that can be read as text: a string as it is, a number or a
// boolean as its JSON text. Absent, null, objects and arrays cannot.
std::optional<std::string> textMember(const boost::json::value* body, std::string_view key) {
    if (body == nullptr || !body->is_object()) return std::nullopt;
    const boost::json::value* v = body->get_object().if_contains(key);
    if (v == nullptr) return std::nullopt;
    if (v->is_string()) return std::string(v->get_string());
    if (v->is_number() || v->is_bool()) return boost::json::serialize(*v);
    return std::nullopt;
}

void PostLogin(web::Request& req, web::Response& res) {
    const auto usuario = textMember(req.bodyJson(), "username");
    if (!usuario) throw web::HttpException("Usuario n\xC3\xA3o informado", 400);
    const auto senha = textMember(req.bodyJson(), "password");
    if (!senha) throw web::HttpException("Senha n\xC3\xA3o informada", 400);
    if (Dorvan::Settings().segredo.empty()) throw web::HttpException(Services::kChaveNaoConfigurada, 500);

    // A password check costs a core tens of milliseconds: a few at once per
    // device, and never so many that the other routes find no room.
    const std::string& endereco = req.remoteAddress();
    Dorvan::LoginsInProgress& emAndamento = Dorvan::TheLoginsInProgress();
    switch (emAndamento.Enter(endereco)) {
        case Dorvan::LoginsInProgress::Outcome::entered: break;
        case Dorvan::LoginsInProgress::Outcome::addressBusy:
            web::limitRefused("logins-in-progress", 429, endereco, "too many logins at once from one address");
            res.setHeader("Retry-After", "1");
            web::refuse(res, 429, kMuitosAoMesmoTempo);
        case Dorvan::LoginsInProgress::Outcome::allBusy:
            web::limitRefused("logins-in-progress", 503, endereco, "too many logins at once");
            res.setHeader("Retry-After", "1");
            web::refuse(res, 503, kMuitosAoMesmoTempo);
    }
    const struct Sai {
        Dorvan::LoginsInProgress& logins;
        const std::string& endereco;
        ~Sai() { logins.Leave(endereco); }
    } sai{emAndamento, endereco};

    // Guessing is slowed per device and name, never per name alone: a
    // waiter whose name someone else is guessing still logs in at once from
    // a device of the store. A device that tries name after name is slowed
    // over all of them.
    Dorvan::LoginThrottle& throttle = Dorvan::TheLoginThrottle();
    if (const auto wait = throttle.Admit(endereco, *usuario); wait.count() > 0) {
        web::limitRefused("login-failures", 429, endereco, "too many failed logins");
        res.setHeader("Retry-After", std::to_string(wait.count()));
        web::refuse(res, 429, kMuitasTentativas);
    }
    bool permitido = false;
    std::optional<Services::TServiceAuth> service;
    try {
        permitido = service.emplace().PermitirAcesso(*usuario, *senha);
    } catch (...) {
        throttle.Forgive(endereco, *usuario);
        throw;
    }
    // The same words as a missing password, on purpose: a client learns
    // nothing about which of name or password was wrong.
    if (!permitido) throw web::HttpException("Senha n\xC3\xA3o informada", 401);
    throttle.Succeeded(endereco, *usuario);

    // One reading of the clock for both tokens.
    const text::DateTime agora = text::now();
    const std::string codigo = std::to_string(service->Codigo());
    boost::json::object answer;
    answer["acess"] = Services::GerarToken(codigo, text::addMilliseconds(agora, kAcessoMs), agora);
    answer["refresh"] = Services::GerarToken(codigo, text::addMonths(agora, 1), agora);
    answer["Codigo"] = codigo;
    answer["NivelAcesso"] = service->NivelAcesso();
    res.status(200).json(std::move(answer));
}

// The employee code a token names, when it is one.
std::optional<std::int32_t> codigoDoToken(const boost::json::object& claims) {
    const boost::json::value* sub = claims.if_contains("sub");
    if (sub == nullptr || !sub->is_string()) return std::nullopt;
    const std::string_view text = sub->get_string();
    std::int32_t codigo = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), codigo);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return codigo;
}

void GetRefresh(web::Request& req, web::Response& res) {
    // Tokens cannot be revoked, so a refresh asks the database whether the
    // employee may still log in before it extends the session.
    const auto codigo = codigoDoToken(req.claims());
    if (!codigo) web::refuse(res, 401, "Unauthorized");
    Services::TServiceAuth service;
    if (!service.VendedorAtivo(*codigo)) web::refuse(res, 401, "Unauthorized");

    const text::DateTime agora = text::now();
    const std::string sub(req.claims().at("sub").get_string());
    boost::json::object answer;
    answer["acess"] = Services::GerarToken(sub, text::addMilliseconds(agora, kAcessoMs), agora);
    res.status(200).json(std::move(answer));
}

}  // namespace

void Registry(web::Router& router) {
    router.post("/login", PostLogin);
    // The only guarded route of dorvan; an empty secret lets no token through.
    router.get("/refresh", GetRefresh, {web::tokenCheck(Dorvan::Settings().segredo)});
}

}  // namespace Controllers::Auth
