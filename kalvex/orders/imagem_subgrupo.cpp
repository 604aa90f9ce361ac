/*
 * Ties one picture column of a subgroup row to two HTTP routes. The design's SELECT supplies the
 * row, one method writes IMAGEM through qryCadastro and the other reads it back. Both act on the
 * record qryCadastro holds, so that record has to be found before either is called. Registry
 * passes the two methods to the shared picture routes as template arguments, with one spec for
 * both.
 */
#include "kalvex/orders/imagem_subgrupo.h"

#include "kalvex/registers/photo_bytes.h"
#include "kalvex/registers/picture_routes.h"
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

// The second parameter has no name because the id plays no part here: the row is the one already
// loaded. The edit has to be opened before the value is set, and the result of PostAndApply goes
// straight back to the route.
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

void Registry(web::Router& router) {
    using Services::TServiceImagemSubGrupoProduto;
    // No subgroup: nothing to put the picture on, and the store refuses a
    // row without its required group.
    constexpr Registers::PictureSpec kSpec{"/subgrupoprodutos/:id/imagem", 24,
                                           "Imagem do subgrupo de produtos não cadastrado",
                                           Registers::WithoutRecord::Refused,
                                           "Field 'COD_GRUPO' must have a value"};
    router.post(kSpec.path, Registers::PostPictureRoute<TServiceImagemSubGrupoProduto,
                                                        &TServiceImagemSubGrupoProduto::SalvarImagemSubGrupoProduto>(
                                kSpec));
    router.get(kSpec.path, Registers::GetPictureRoute<TServiceImagemSubGrupoProduto,
                                                      &TServiceImagemSubGrupoProduto::ObterImagemSubGrupoProduto>(
                               kSpec));
}

}  // namespace Controllers::ImagemSubgrupo
