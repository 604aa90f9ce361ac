/*
 * Stores and returns an employee's photo through two pairs of routes that share one column, one
 * lookup and one save path. The raw pair uses the generic picture handlers, while the JSON pair
 * has handlers here that take the text of "foto" and pass it to the same save method. Either way
 * the lookup must run first, because saving and reading both work on the row it leaves in
 * qryCadastro. What one pair stores the other returns as it stands, so a client has to read in the
 * form it wrote.
 */
#include "kalvex/registers/imagem_funcionario.h"

#include <boost/json/object.hpp>

#include "kalvex/registers/photo_bytes.h"
#include "kalvex/registers/picture_routes.h"
#include "platform/json/row_json.h"
#include "platform/web/errors.h"
#include "platform/web/router.h"

namespace Services {

namespace {

constexpr Registers::RegisterDesign kDesign{
    .search = {},
    .count = {},
    .record = R"(select COD_FUNC, DATA_ALTERACAO, FOTO_FUNC
from FUNCIONARIOS)",
};

}  // namespace

TServiceImagemFuncionario::TServiceImagemFuncionario() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_FUNC", Providers::ReadOnly},
                                {"DATA_ALTERACAO", Providers::ReadOnly}});
}

bool TServiceImagemFuncionario::SalvarImagemFuncionario(std::string_view AFoto,
                                                        const std::string&) {
    // Puts the row found by the route's lookup into edit mode, so a lookup that found an employee
    // has to come first. The id argument is unnamed because that row already settles which
    // employee is changed.
    qryCadastro.edit();
    qryCadastro.setValue("FOTO_FUNC", Photos::ToValue(AFoto));
    return PostAndApply(qryCadastro);
}

std::optional<std::string> TServiceImagemFuncionario::ObterImagemFuncionario() const {
    return Photos::FromValue(qryCadastro.value("FOTO_FUNC"));
}

bool TServiceImagemFuncionarioB64::SalvarImagemFuncionarioB64(std::string_view AFoto,
                                                              const std::string& id) {
    return SalvarImagemFuncionario(AFoto, id);
}

std::string TServiceImagemFuncionarioB64::ObterImagemFuncionarioB64() const {
    // Folds a NULL photo and a zero-length one into the same empty text, so the caller needs a
    // single test for "no photo".
    return ObterImagemFuncionario().value_or(std::string());
}

}  // namespace Services

namespace {

// Shared by the raw and the JSON routes, so that both find the employee in the same way.
constexpr int kLookupFoto = 23;

// "foto" of the body as text; absent, null, or no JSON object at all give
// the empty text, which the route refuses as an invalid image.
std::string FotoDoCorpo(const web::Request& req) {
    const boost::json::value* body = req.bodyJson();
    if (!body || !body->is_object()) return {};
    const boost::json::value* foto = body->get_object().if_contains("foto");
    if (!foto || foto->is_null()) return {};
    return rowjson::valueText(*foto);
}

}  // namespace

namespace Controllers::ImagemFuncionario {

void Registry(web::Router& router) {
    using Services::TServiceImagemFuncionario;
    constexpr Registers::PictureSpec kSpec{"/funcionarios/:id/imagem", kLookupFoto,
                                           "Imagem de funcionario não cadastrado"};
    // The save method takes (bytes, id) and the read method takes nothing; the route templates
    // pick the matching call at compile time from these signatures.
    router.post(kSpec.path,
                Registers::PostPictureRoute<TServiceImagemFuncionario,
                                            &TServiceImagemFuncionario::SalvarImagemFuncionario>(kSpec));
    router.get(kSpec.path,
               Registers::GetPictureRoute<TServiceImagemFuncionario,
                                          &TServiceImagemFuncionario::ObterImagemFuncionario>(kSpec));
}

}  // namespace Controllers::ImagemFuncionario

namespace Controllers::ImagemFuncionarioB64 {

namespace {

using Services::TServiceImagemFuncionarioB64;

void Salvar(web::Request& req, web::Response& res) {
    TServiceImagemFuncionarioB64 s;
    const std::string foto = FotoDoCorpo(req);
    const std::string id(req.param("id"));
    // The lookup comes before the check of the text, so an unknown employee is reported as such
    // even when the body is bad too.
    Registers::steps::Find(s, id, kLookupFoto, "Funcionario não encontrado");
    if (foto.empty()) throw web::HttpException("Imagem Invalida", 400);
    if (!s.SalvarImagemFuncionarioB64(foto, id)) Registers::steps::Refused(s);
    res.status(204);
}

void Obter(web::Request& req, web::Response& res) {
    TServiceImagemFuncionarioB64 s;
    Registers::steps::Find(s, req.param("id"), kLookupFoto,
                           "Imagem de funcionario não encontrado");
    std::string foto = s.ObterImagemFuncionarioB64();
    if (foto.empty()) throw web::HttpException("Imagem de funcionario não cadastradata", 404);
    boost::json::object answer;
    answer["foto"] = foto;
    res.json(std::move(answer));
}

}  // namespace

void Registry(web::Router& router) {
    router.post("/funcionarios/:id/imagemb64", Salvar);
    router.get("/funcionarios/:id/imagemb64", Obter);
}

}  // namespace Controllers::ImagemFuncionarioB64
