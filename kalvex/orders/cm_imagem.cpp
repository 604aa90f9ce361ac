/*
 * Answers one route with the picture bytes of a stored table-order image, found by its key. The
 * register base finds the record, and the picture route then calls the service's accessor on it.
 */
#include "kalvex/orders/cm_imagem.h"

#include "kalvex/registers/photo_bytes.h"
#include "kalvex/registers/picture_routes.h"
#include "platform/web/router.h"

namespace Services::ComandaMesa {

namespace {

// Search and count stay empty because no list route is registered here; adding one would need both
// statements first.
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

void Registry(web::Router& router) {
    using Services::ComandaMesa::TServiceCMImagem;
    // A row without a picture is as missing as no row at all.
    constexpr Registers::PictureSpec kSpec{"/comandamesaimagem/:id", 11, "Imagem de produto não cadastrada"};
    // The accessor is a template argument, so its signature must keep matching what the picture
    // route expects.
    router.get(kSpec.path, Registers::GetPictureRoute<TServiceCMImagem, &TServiceCMImagem::ObterImagemProduto>(kSpec));
}

}  // namespace Controllers::ComandaMesa::Imagem
