#pragma once
// The add-on products of a main product, nested under it:
// "/produtos/:id_produto/produtoadicional" and ".../produtoadicional/:id",
// where ":id" is the add-on's product number.
#include <cstdint>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceProdutoAdicional : public Registers::TServiceRegister {
public:
    TServiceProdutoAdicional();
    db::Query& ListAllByProduto(const Providers::QueryParams& AParams, std::int64_t AIdProduto);
    // The add-on AIProdutoAdicional (a product number) of main product
    // AIdProduto, the main product hidden so an update cannot move it.
    db::Query& GetByProduto(std::int64_t AIdProduto, std::int64_t AIProdutoAdicional);
    bool Append(const boost::json::value* AJson) override;
};

}  // namespace Services

namespace Controllers::ProdutoAdicional {
void Registry(web::Router& router);
}
