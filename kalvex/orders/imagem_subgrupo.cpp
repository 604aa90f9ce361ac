#include "kalvex/orders/imagem_subgrupo.h"

#include "kalvex/registers/photo_bytes.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace Services {

namespace {

constexpr Registers::RegisterDesign kDesign{
    .search = {},
    .count = {},
    .record = R"(SELECT S.COD_GRUPO, S.COD_SUBGRUPROD, S.DATA_ALTERACAO, S.IMAGEM
FROM  SUBGRUPOPRODUTOS S)",
};

}  // namespace

// Only the picture is written here; the subgroup register owns the rest.
TServiceImagemSubGrupoProduto::TServiceImagemSubGrupoProduto() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_GRUPO", Providers::Required},
                                {"COD_SUBGRUPROD", Providers::Required},
                                {"DATA_ALTERACAO", Providers::ReadOnly}});
}

bool TServiceImagemSubGrupoProduto::SalvarImagemSubGrupoProduto(std::string_view AImagem,
                                                                const std::string&) {
    qryCadastro.edit();
    qryCadastro.setValue("IMAGEM", Photos::ToValue(AImagem));
    return PostAndApply(qryCadastro);
}

std::optional<std::string> TServiceImagemSubGrupoProduto::ObterImagemSubGrupoProduto() const {
    return Photos::FromValue(qryCadastro.value("IMAGEM"));
}

}  // namespace Services

namespace Controllers::ImagemSubgrupo {

namespace {

using Services::TServiceImagemSubGrupoProduto;
constexpr int kLookupSubgrupo = 24;
constexpr const char* kSemImagem = "Imagem do subgrupo de produtos não cadastrado";

void Salvar(web::Request& req, web::Response& res) {
    TServiceImagemSubGrupoProduto s;
    const std::string id(req.param("id"));
    db::Query& record = s.GetById(id, kLookupSubgrupo);
    const std::string* imagem = req.bodyStream();
    if (!imagem) throw web::HttpException("Imagem Invalida", 400);
    // No subgroup: nothing to put the picture on, and the store refuses a
    // row without its required group.
    if (record.isEmpty()) throw web::HttpException("Field 'COD_GRUPO' must have a value", 500);
    if (!s.SalvarImagemSubGrupoProduto(*imagem, id)) Registers::steps::Refused(s);
    res.status(204);
}

void Obter(web::Request& req, web::Response& res) {
    TServiceImagemSubGrupoProduto s;
    Registers::steps::Find(s, req.param("id"), kLookupSubgrupo, kSemImagem);
    auto imagem = s.ObterImagemSubGrupoProduto();
    if (!imagem) throw web::HttpException(kSemImagem, 404);
    res.stream(std::move(*imagem));
}

}  // namespace

void Registry(web::Router& router) {
    router.post("/subgrupoprodutos/:id/imagem", Salvar);
    router.get("/subgrupoprodutos/:id/imagem", Obter);
}

}  // namespace Controllers::ImagemSubgrupo
