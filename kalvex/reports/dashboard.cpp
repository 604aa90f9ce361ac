#include "kalvex/reports/dashboard.h"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kalvex/reports/open_instalments.h"
#include "platform/json/row_json.h"
#include "platform/text/calendar.h"
#include "platform/text/rounding.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace Services {

namespace {

// The company is the one with the smallest number; chosen in SQL so that
// nothing read from the table is ever written back into a statement.
constexpr std::string_view kEmpresa = R"(select e.RAZO_SOCIAL_EMPRESA, e.NOME_FANTASIA_EMPRESA, e.COD_EMPRESA
from DADOSEMPRESA e
WHERE e.COD_EMPRESA = (select min(x.COD_EMPRESA) from DADOSEMPRESA x))";

// A sale's number is its key: counting the numbers distinct would sort every
// sale of the period to find no duplicate.
constexpr std::string_view kVendas = R"(Select count(V.Num_Venda)As QtdeTotalVenda,  SUM((V.SubTotal_Venda + V.Acresc_Venda) - V.Desconto_Venda) as ValortTotalVenda
From Vendas V
Where  1 = 1)";

// All time, every item is read once and every sale once: the sale numbers
// are compared as values (+ 0), not looked up by an index, so the engine
// joins the two tables read through in one pass each, a hash join, instead
// of an index look-up for each item, at about two thirds of the time on
// three busy years (the rows joined are the same).
constexpr std::string_view kCusto = R"(SELECT Sum((I.CUSTO * I.QUATIDADE) )AS CUSTOGERAL
FROM ITENS I
INNER JOIN VENDAS V
ON I.num_venda + 0 = V.num_venda + 0
Where 1 = 1)";

// A bounded period's cost, summed sale by sale: the same total (a sale's
// number is its key, so each item meets its sale once), read from the
// period's sales by the date index and their items by the sale index. The
// join above leaves the engine free to read every item first, which it does
// when the indexes' statistics are stale; this text gives it no such choice.
// All time, reading every item once is the cheaper way.
constexpr std::string_view kCustoPorVenda = R"(SELECT SUM((SELECT SUM(I.CUSTO * I.QUATIDADE) FROM ITENS I WHERE I.NUM_VENDA = V.NUM_VENDA)) AS CUSTOGERAL
FROM VENDAS V
Where 1 = 1)";

constexpr std::string_view kDespesasCentro = R"(Select SUM(D.Valor_Desp) as TotDesp
From Despesas D
Where  ((D.CENTRODECUSTO) = 0 OR (D.CENTRODECUSTO = 1)))";

// Inner joins: an expense whose type chain is broken has no kind to be
// summed under, rather than forming a row of nulls. The period's expenses
// are summed by expense type first (the period lines go inside), and only
// those few sums climb the type chain: the same totals as joining every
// expense to its type, group and kind, without three look-ups per expense.
constexpr std::string_view kDespesasPorTipo = R"(Select T.CODTIPOGASTO, T.DESC_TIPOGASTO, SUM(D.TotDesp) as TotDesp
From (Select D.COD_TIPODESP, SUM(D.Valor_Desp) as TotDesp
  From Despesas D
  Where 1 = 1)";
constexpr std::string_view kDespesasPorTipoFim = R"(  Group By D.COD_TIPODESP) D
INNER JOIN CADDESPESAS C
ON D.COD_TIPODESP = C.COD_DESPESA
INNER JOIN GRUPODESPESAS G
ON C.COD_GRUPDESP = G.COD_GRUPDESP
INNER JOIN TIPOGASTOS T
ON G.TIPO_DESPESA = T.CODTIPOGASTO
Group By T.CODTIPOGASTO, T.DESC_TIPOGASTO
Order By T.CODTIPOGASTO)";

constexpr std::string_view kClientes = R"(Select count(Distinct C.Num_Cliente)As QtdeClientes
From Clientes C
Where  DESCONTINUADO <> 1)";

constexpr std::string_view kProdutos = R"(Select count(Distinct P.Num_Produto)As QtdeProdutos, SUM(P.CUSTO * P.QTADE_PRODUTO)AS TotalCusto, SUM(P.VALORUNIT_PRODUTO * P.QTADE_PRODUTO)AS TotalVenda
From Produtos P
Where  DESCONTINUADO <> 1)";

// Both balances are taken on the latest day of the counter cash: the admin
// book is read on the day the store last traded. That day is found once for
// both books (the counter cash has no index that gives its latest day
// without reading every movement).
constexpr std::string_view kCaixas = R"(Select (Select SUM(C.Entrada_Caixa - C.Saida_Caixa) From CaixaADM C WHERE C.DataMovi_Caixa = M.Dia) as SaldoCaixaAdm,
  (Select SUM(C.Entrada_Caixa - C.Saida_Caixa) From Caixa C WHERE C.DataMovi_Caixa = M.Dia) as SaldoCaixa
From (SELECT Max(X.DataMovi_Caixa) as Dia FROM Caixa X) M)";

constexpr std::string_view kAPagar = R"(SELECT SUM(C.Valor_ContaPagar - C.ValorPago_ContaPagar) as ValorAPagar
FROM ContasPagar C , Fornecedor F
Where  C.CodFonec_ContaPagar = F.Cod_Fornec and C.Pago_ContaPagar = :tipotemp)";

// Open instalments of registered customers: inner joins, as the condition on
// the instalment would drop any row a left join filled with nulls.
constexpr std::string_view kAReceber =
    "Select SUM(P.Valor_Parcela - P.ValorPago_Parcela) as ValorAReceber\n" KALVEX_PARCELAS_ABERTAS_TODAS;

struct Period {
    std::optional<db::Value> inicial;
    std::optional<db::Value> final;
};

// Bounds present in the request, converted before any statement runs.
Period ReadPeriod(const Providers::QueryParams& params) {
    Period p;
    if (auto it = params.find("datainicial"); it != params.end())
        p.inicial = Providers::ConvertFilterValue(Providers::FilterValue::Date, it->second);
    if (auto it = params.find("datafinal"); it != params.end())
        p.final = Providers::ConvertFilterValue(Providers::FilterValue::Date, it->second);
    return p;
}

// The same months one year earlier; a day the target month lacks becomes
// its last day (29/02 -> 28/02).
Period YearEarlier(const Period& p) {
    auto back = [](const std::optional<db::Value>& v) -> std::optional<db::Value> {
        if (!v) return std::nullopt;
        return db::Value(text::addMonths(v->asDate(), -12));
    };
    return {back(p.inicial), back(p.final)};
}

void AddPeriod(db::Query& q, std::string_view column, const Period& p) {
    if (p.inicial) {
        q.sql().add("and " + std::string(column) + " >= :datainicial");
        q.setParam("datainicial", *p.inicial);
    }
    if (p.final) {
        q.sql().add("and " + std::string(column) + " <= :datafinal");
        q.setParam("datafinal", *p.final);
    }
}

// A sum over no rows is null in SQL and 0 on the panel.
double Number(const db::Query& q, std::string_view column) {
    if (q.isEmpty()) return 0;
    const db::Value& v = q.value(column);
    return v.isNull() ? 0 : v.toDouble();
}

std::int64_t Count(const db::Query& q, std::string_view column) {
    if (q.isEmpty()) return 0;
    const db::Value& v = q.value(column);
    return v.isNull() ? 0 : v.toInt64();
}

db::Field Column(std::string name, db::FieldKind kind) {
    db::Field f;
    f.name = std::move(name);
    f.kind = kind;
    return f;
}

}  // namespace

DashboardRatios ComputeRatios(const DashboardSums& s) {
    auto round2 = [](double v) { return text::roundAbnt(v, 2, 0.00001); };
    DashboardRatios r;

    double pv = 0;
    if (s.V > 0 && s.Vy > 0)
        pv = s.V * 100 / s.Vy - 100;
    else if (s.V == 0)
        pv = -100;
    else if (s.Vy == 0)
        pv = 100;
    r.PercVendasYoY = round2(pv);

    r.TicketMedio = s.V > 0 && s.Q >= 1 ? round2(s.V / static_cast<double>(s.Q)) : 0;
    r.TicketMedioYoY = s.Vy > 0 && s.Qy >= 1 ? round2(s.Vy / static_cast<double>(s.Qy)) : 0;

    if (r.TicketMedio > 0 && r.TicketMedioYoY > 0)
        r.PercTicketMedioYoY = round2(r.TicketMedio * 100 / r.TicketMedioYoY - 100);
    else if (r.TicketMedio == 0)
        r.PercTicketMedioYoY = -100;
    else
        r.PercTicketMedioYoY = 100;

    // The margin comes from the stock at sale price against the period's
    // cost of sales, as the store's accountant reads the break-even point.
    const double margem = s.S - s.C > 0 && s.S > 0 ? (s.S - s.C) / s.S : 0;
    const double equilibrio = s.E > 0 && margem > 0 ? s.E / margem : 0;
    r.PontoEquilibrioContabil = round2(equilibrio);
    return r;
}

TServiceDashboard::TServiceDashboard()
    : Consultas(FDConnection()), qryDespesa(FDConnection()) {
    qryPesquisa.setSql(kEmpresa);
    qryDespesa.setSql(kDespesasPorTipo);
}

db::Query& TServiceDashboard::ListAll(const Providers::QueryParams& AParams) {
    const Period atual = ReadPeriod(AParams);
    const Period anterior = YearEarlier(atual);

    // One query serves every single-row figure in turn.
    auto consulta = [this](std::string_view text) -> db::Query& {
        Consultas.close();
        Consultas.clearParams();
        Consultas.setSql(text);
        return Consultas;
    };
    auto vendas = [&](const Period& p, std::int64_t& q, double& v) {
        AddPeriod(consulta(kVendas), "V.DATA_VENDA", p);
        Consultas.open();
        q = Count(Consultas, "QtdeTotalVenda");
        v = Number(Consultas, "ValortTotalVenda");
    };
    auto custo = [&](const Period& p) {
        AddPeriod(consulta(p.inicial || p.final ? kCustoPorVenda : kCusto), "V.DATA_VENDA", p);
        Consultas.open();
        return Number(Consultas, "CUSTOGERAL");
    };

    DashboardSums s;
    vendas(atual, s.Q, s.V);
    s.C = custo(atual);

    AddPeriod(consulta(kDespesasCentro), "D.DATA_DESP", atual);
    Consultas.open();
    s.E = Number(Consultas, "TotDesp");

    // Without bounds both periods are all time: the same figures, read once.
    double Cy = s.C;
    if (atual.inicial || atual.final) {
        vendas(anterior, s.Qy, s.Vy);
        Cy = custo(anterior);
    } else {
        s.Qy = s.Q;
        s.Vy = s.V;
    }

    AddPeriod(qryDespesa, "D.DATA_DESP", atual);
    qryDespesa.sql().add(kDespesasPorTipoFim);
    OpenQuery(qryDespesa);

    consulta(kClientes).open();
    const std::int64_t clientes = Count(Consultas, "QtdeClientes");
    consulta(kProdutos).open();
    const std::int64_t produtos = Count(Consultas, "QtdeProdutos");
    const double estoqueCusto = Number(Consultas, "TotalCusto");
    s.S = Number(Consultas, "TotalVenda");
    consulta(kCaixas).open();
    const double caixaAdm = Number(Consultas, "SaldoCaixaAdm");
    const double caixa = Number(Consultas, "SaldoCaixa");
    consulta(kAPagar).setParam("tipotemp", "N");
    Consultas.open();
    const double aPagar = Number(Consultas, "ValorAPagar");
    consulta(kAReceber).open();
    const double aReceber = Number(Consultas, "ValorAReceber");

    using db::FieldKind;
    EstFinPatri.setFields({
        Column("QtdeClientes", FieldKind::ftInteger), Column("QtdeProdutos", FieldKind::ftInteger),
        Column("ValorEstoqueCusto", FieldKind::ftFloat), Column("ValorEstoqueVenda", FieldKind::ftFloat),
        Column("SaldoCaixaAdm", FieldKind::ftFloat), Column("SaldoCaixaBalcao", FieldKind::ftFloat),
        Column("ValorAPagar", FieldKind::ftFloat), Column("ValorAReceber", FieldKind::ftFloat),
    });
    EstFinPatri.loadRow({static_cast<std::int32_t>(clientes), static_cast<std::int32_t>(produtos),
                         estoqueCusto, s.S, caixaAdm, caixa, aPagar, aReceber});

    const DashboardRatios r = ComputeRatios(s);
    DadosDashboard.setFields({
        Column("VendasNoMes", FieldKind::ftFloat), Column("CustoDasVendas", FieldKind::ftFloat),
        Column("QuantidadeVendas", FieldKind::ftInteger), Column("TicketMedio", FieldKind::ftFloat),
        Column("VendasNoMesYoY", FieldKind::ftFloat), Column("CustoDasVendasYoY", FieldKind::ftFloat),
        Column("QuantidadeVendasYoY", FieldKind::ftFloat), Column("TicketMedioYoY", FieldKind::ftFloat),
        Column("PercVendasYoY", FieldKind::ftFloat), Column("PercTicketMedioYoY", FieldKind::ftFloat),
        Column("PontoEquilibrioContabil", FieldKind::ftFloat),
    });
    DadosDashboard.loadRow({s.V, s.C, static_cast<std::int32_t>(s.Q), r.TicketMedio, s.Vy, Cy,
                            static_cast<double>(s.Qy), r.TicketMedioYoY, r.PercVendasYoY,
                            r.PercTicketMedioYoY, r.PontoEquilibrioContabil});

    return TProvidersCadastro::ListAll(AParams);
}

}  // namespace Services

namespace Controllers::Dashboard {

void Registry(web::Router& router) {
    router.get("/dashboard", [](web::Request& req, web::Response& res) {
        Services::TServiceDashboard s;
        s.ListAll(req.query());
        boost::json::object answer;
        answer["empresa"] = rowjson::listToJson(s.qryPesquisa);
        answer["vendas"] = rowjson::listToJson(s.DadosDashboard);
        answer["despesas"] = rowjson::listToJson(s.qryDespesa);
        answer["patrimonial"] = rowjson::listToJson(s.EstFinPatri);
        res.json(std::move(answer));
    });
}

}  // namespace Controllers::Dashboard
