/*
 * Serves the start-screen picture by reading one column of the settings table and streaming its
 * bytes. A missing row and a missing picture both reach the route as an empty optional, which it
 * answers with 404.
 */
#include "kalvex/orders/totem_tela_inicial.h"

#include "kalvex/registers/photo_bytes.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace Services {

std::optional<std::string> TServiceImagemTelaIniTotem::ObterImagemTelaInicial() {
    qryCadastro.setSql(R"(select M.IMAGEM_TOTEM
FROM  MESA_COMA_CONFIG M)");
    OpenQuery(qryCadastro);
    if (qryCadastro.isEmpty()) return std::nullopt;
    return Photos::FromValue(qryCadastro.value("IMAGEM_TOTEM"));
}

}  // namespace Services

namespace Controllers::TotemTelaInicial {

void Registry(web::Router& router) {
    router.get("/totem/imageminicial", [](web::Request&, web::Response& res) {
        Services::TServiceImagemTelaIniTotem s;
        auto imagem = s.ObterImagemTelaInicial();
        if (!imagem) throw web::HttpException("Imagem de tela inicial não cadastrada", 404);
        // The picture is given up here; nothing reads it afterwards.
        res.stream(std::move(*imagem));
    });
}

}  // namespace Controllers::TotemTelaInicial
