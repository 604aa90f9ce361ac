#include "kalvex/orders/cm_imagem.h"

#include "kalvex/registers/photo_bytes.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace Services::ComandaMesa {

namespace {

constexpr Registers::RegisterDesign kDesign{
    .search = {},
    .count = {},
    .record = R"(SELECT I.ID_MESA_COMA_IMAGEM, I.IMAGEM, I.DATA_ALTERACAO
FROM  MESA_COMA_IMAGENS I)",
};

}  // namespace

TServiceCMImagem::TServiceCMImagem() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"ID_MESA_COMA_IMAGEM", Providers::ReadOnly},
                                {"DATA_ALTERACAO", Providers::ReadOnly}});
}

std::optional<std::string> TServiceCMImagem::ObterImagemProduto() const {
    return Photos::FromValue(qryCadastro.value("IMAGEM"));
}

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa::Imagem {

namespace {

constexpr int kLookupImagem = 11;
// A row without a picture is as missing as no row at all.
constexpr const char* kSemImagem = "Imagem de produto não cadastrada";

void Obter(web::Request& req, web::Response& res) {
    Services::ComandaMesa::TServiceCMImagem s;
    Registers::steps::Find(s, req.param("id"), kLookupImagem, kSemImagem);
    auto imagem = s.ObterImagemProduto();
    if (!imagem) throw web::HttpException(kSemImagem, 404);
    res.stream(std::move(*imagem));
}

}  // namespace

void Registry(web::Router& router) {
    router.get("/comandamesaimagem/:id", Obter);
}

}  // namespace Controllers::ComandaMesa::Imagem
