#pragma once
// The add-on products of a main product, nested under it:
// "/produtos/:id_produto/produtoadicional" and ".../produtoadicional/:id",
// where ":id" is the add-on's product number.
#include <string>

#include "kalvex/registers/register_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceProdutoAdicional : public Registers::TServiceRegister {
public:
    TServiceProdutoAdicional();
    // The numbers as the path has them; one that is not an integer fails
    // before anything runs.
    db::Query& ListAllByProduto(const Providers::QueryParams& AParams, const std::string& AIdProduto);
    // The add-on AIProdutoAdicional (a product number) of main product
    // AIdProduto, the main product hidden so an update cannot move it.
    db::Query& GetByProduto(const std::string& AIdProduto, const std::string& AIProdutoAdicional);
};

}  // namespace Services

namespace Controllers::ProdutoAdicional {
void Registry(web::Router& router);
}
