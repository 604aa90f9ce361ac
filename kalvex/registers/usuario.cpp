/*
 * Manages user records, their passwords and their photos. Passwords are hashed in BeforePost, just
 * before a record is written, and the SENHA column is hidden or shown around the base calls so
 * that a body can set it while the answers leave it out. The photo methods work on the record
 * already loaded in qryCadastro. Registry adds the two photo routes to the five standard ones.
 */
#include "kalvex/registers/usuario.h"

#include <crypt.h>

#include <cstring>
#include <stdexcept>

#include "kalvex/registers/photo_bytes.h"
#include "kalvex/registers/picture_routes.h"
#include "platform/text/casing.h"
#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// GetById uses this code whatever its caller passes, so changing kRoutes.lookup alone does not
// change how a user is looked up.
constexpr int kLookupUsuario = 4;
constexpr const char* kSenha = "SENHA";

constexpr FilterLine kFilters[] = {
    {"id", "and COD_FUNC = :id", FilterValue::Int64},
    {"nome", "and lower(NOME_FUNC) like :nome", FilterValue::Like},
    {"vendedor", "and VENDEDOR = :vendedor", FilterValue::Integer},
};

// Neither the password nor the photo is ever listed.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(select COD_FUNC, NOME_FUNC, VENDEDOR, CELULAR_FUNC, NIVEL_ACESSO
from FUNCIONARIOS
where 1 = 1)",
    .count = R"(select count(COD_FUNC) from FUNCIONARIOS
where 1 = 1)",
    .record = R"(select COD_FUNC, NOME_FUNC, VENDEDOR, CELULAR_FUNC, NIVEL_ACESSO, SENHA, FOTO_FUNC
from FUNCIONARIOS)",
    .filters = kFilters,
    .ordering = "order by COD_FUNC",
};

}  // namespace

// Returns a bcrypt text of 60 characters: 7 for "$2a$10$", 22 for the salt and 31 for the hash.
// The 10 is the cost, meaning 2^10 = 1024 rounds. The salt is new on each call, so the same
// password gives a different text every time and two results cannot be compared directly.
std::string HashSenha(std::string_view senha) {
    // crypt_r reads a C string and would stop at the null character: "abc", a null and "def" would
    // hash the same as "abc".
    if (senha.find('\0') != std::string_view::npos)
        throw std::runtime_error("A senha não pode conter o caractere nulo");
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given: libxcrypt draws the 16 salt bytes from the
    // system's secure generator.
    if (!crypt_gensalt_rn("$2a$", 10, nullptr, 0, salt, sizeof salt))
        throw std::runtime_error("Não foi possível gerar o sal da senha");
    crypt_data data;
    // crypt_r needs this state cleared before its first use.
    std::memset(&data, 0, sizeof data);
    // A string_view need not end in a null character, so crypt_r gets a copy that does.
    const std::string password(senha);
    const char* hash = crypt_r(password.c_str(), salt, &data);
    // On failure libxcrypt answers a text beginning with "*", never a hash.
    if (!hash || std::strncmp(hash, "$2a$10$", 7) != 0 || std::strlen(hash) != 60)
        throw std::runtime_error("Não foi possível gerar o hash da senha");
    // The hash points into data, so it must be copied before data is wiped.
    std::string out(hash);
    std::memset(&data, 0, sizeof data);
    return out;
}

TServiceUsuario::TServiceUsuario() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_FUNC", Providers::ReadOnly},
                                {"NOME_FUNC", Providers::Required},
                                {"FOTO_FUNC", Providers::Hidden}});
}

bool TServiceUsuario::Append(const boost::json::value* AJson) {
    // The base call comes first, while SENHA is still visible and can be taken from the body. It
    // is hidden afterwards, stored or not, because Create answers with this same record.
    const bool stored = TServiceRegister::Append(AJson);
    qryCadastro.markHidden(kSenha);
    return stored;
}

db::Query& TServiceUsuario::GetById(const std::string& AId, int) {
    db::Query& record = TServiceRegister::GetById(AId, kLookupUsuario);
    qryCadastro.markHidden(kSenha);
    return record;
}

bool TServiceUsuario::Update(const boost::json::value* AJson) {
    // Change runs GetById first, which hides SENHA; without showing it again a new password in the
    // body would not be taken. The column stays visible afterwards, but Change answers 204 with no
    // body.
    qryCadastro.markHidden(kSenha, false);
    return TServiceRegister::Update(AJson);
}

void TServiceUsuario::BeforePost(db::Query& query) {
    const int column = query.fieldIndex(kSenha);
    // A query without the password column has nothing to hash.
    if (column < 0) return;
    const auto c = static_cast<std::size_t>(column);
    const db::Value& now = query.value(c);
    // A new record has no old value.
    const db::Value before = query.state() == db::Dataset::State::Edit
                                 ? query.value(query.recNo(), c)
                                 : db::Value();
    // An unchanged value is what the database already holds, normally a hash. Hashing it again
    // when only a name or photo changed would lock the user out. A new record with no password
    // also ends here, as both values are null.
    if (now == before) return;
    const std::string senha = now.toString();
    // Blank passwords stay as given: such a user simply cannot log in.
    if (text::trim(senha).empty()) return;
    // Trimming only serves the blank test; the hash covers the password as given, with any spaces
    // around it.
    query.setValue(c, HashSenha(senha));
}

bool TServiceUsuario::SalvarFotoUsuario(std::string_view AFoto) {
    // Edits the current record and looks none up, so GetById must have found the user first.
    qryCadastro.edit();
    qryCadastro.setValue("FOTO_FUNC", Photos::ToValue(AFoto));
    return PostAndApply(qryCadastro);
}

std::optional<std::string> TServiceUsuario::ObterFotoUsuario() const {
    // Needs a loaded record as well; only the record text selects FOTO_FUNC, the search does not.
    return Photos::FromValue(qryCadastro.value("FOTO_FUNC"));
}

}  // namespace Services

namespace Controllers::Usuario {

namespace {

using Services::TServiceUsuario;

constexpr Registers::RouteSpec kRoutes{"/usuarios", 4, "Usuario nao cadastrado"};

// Storing answers 404 for a missing user, reading for a missing photo too.
constexpr Registers::PictureSpec kFotoNova{.path = "/usuarios/:id/foto",
                                           .lookup = kRoutes.lookup,
                                           .missing = kRoutes.notFound,
                                           .invalid = "Foto Invalida"};
constexpr Registers::PictureSpec kFoto{.path = "/usuarios/:id/foto",
                                       .lookup = kRoutes.lookup,
                                       .missing = "Foto não Cadastrada"};

}  // namespace

void Registry(web::Router& router) {
    Registers::RegisterRoutes<TServiceUsuario>(router, kRoutes);
    router.post(kFotoNova.path, Registers::PostPictureRoute<TServiceUsuario, &TServiceUsuario::SalvarFotoUsuario>(kFotoNova));
    router.get(kFoto.path, Registers::GetPictureRoute<TServiceUsuario, &TServiceUsuario::ObterFotoUsuario>(kFoto));
}

}  // namespace Controllers::Usuario
