#pragma once
// The counter's barcode scanner: GET "/produtos/:codigo/codigodebarras"
// finds the products that carry a barcode (a code can be shared).
#include <string>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceProdutoCodigosdeBarra : public Registers::TServiceRegister {
public:
    TServiceProdutoCodigosdeBarra();
    // Binds the code as text to the search and the count, pages the search
    // and opens both. Nothing when any of it failed; Falha() says why.
    db::Query* TrazerCodigoDoProduto(const std::string& NumeroCodigo,
                                     const Providers::QueryParams& AParams);
    const std::string& Falha() const { return falha_; }

private:
    std::string falha_;
};

}  // namespace Services

namespace Controllers::Produto::CodigoDeBarras {
void Registry(web::Router& router);
}
