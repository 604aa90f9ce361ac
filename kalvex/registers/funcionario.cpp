#include "kalvex/registers/funcionario.h"

#include "platform/text/casing.h"
#include "platform/web/router.h"

namespace Services {

namespace {

using Providers::FilterLine;
using Providers::FilterValue;

// Each key orders the list its own way; with several keys the first one
// present decides.
constexpr FilterLine kFilters[] = {
    {"id", "and COD_FUNC = :id", FilterValue::Int64, "order by COD_FUNC"},
    {"nome", "and lower(NOME_FUNC) like :nome", FilterValue::Like, "order by NOME_FUNC"},
    {"comregiao", "and REGIAO = :comregiao", FilterValue::Lower, "order by COD_FUNC"},
};

// SENHA_FUNC is the point-of-sale program's numeric PIN; the apps read and
// write it as it stands.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(select COD_FUNC, NOME_FUNC, REGIAO, SENHA_FUNC, EMAIL, MUDAR_VALOR,
  NIVEL_ACESSO, PERCMAXDESC
from FUNCIONARIOS
where VENDEDOR = 1)",
    .count = R"(select count(COD_FUNC) from FUNCIONARIOS
where VENDEDOR = 1)",
    .record = R"(select COD_FUNC, NOME_FUNC, REGIAO, SENHA_FUNC
from FUNCIONARIOS)",
    .filters = kFilters,
};

}  // namespace

TServiceFuncionario::TServiceFuncionario() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"COD_FUNC", Providers::ReadOnly},
                                {"NOME_FUNC", Providers::Required}});
}

db::Query& TServiceFuncionario::ListAll(const Providers::QueryParams& AParams) {
    auto it = AParams.find("comregiao");
    if (it != AParams.end()) {
        const std::string regiao = text::toLower(it->second);
        if (regiao.empty() || regiao == "0") {
            Providers::QueryParams params = AParams;
            params.erase("comregiao");
            return TServiceRegister::ListAll(params);
        }
    }
    return TServiceRegister::ListAll(AParams);
}

}  // namespace Services

namespace Controllers::Funcionario {

void Registry(web::Router& router) {
    using Services::TServiceFuncionario;
    constexpr Registers::RouteSpec byCode{"/funcionarios", 14, "Funcionario nao cadastrado"};
    // By name: the first row with exactly this name, salesperson or not.
    constexpr Registers::RouteSpec byName{"/funcionarios", 13, "Funcionario nao cadastrado"};
    const std::string item = Registers::ItemPath(byCode);
    router.get("/funcionarios", Registers::ListRoute<TServiceFuncionario>());
    router.get(item, Registers::ReadRoute<TServiceFuncionario>(byCode));
    router.get("/funcionarios/nome/:id", Registers::ReadRoute<TServiceFuncionario>(byName));
    router.post("/funcionarios", Registers::CreateRoute<TServiceFuncionario>());
    router.put(item, Registers::UpdateRoute<TServiceFuncionario>(byCode));
    router.del(item, Registers::DeleteRoute<TServiceFuncionario>(byCode));
}

}  // namespace Controllers::Funcionario
