#include "kalvex/reports/caixa.h"

#include "kalvex/reports/finance_filters.h"

namespace Services {

namespace {

using Reports::ReportColumn;
using Reports::ReportDesign;

// On one day the opening comes first, then the movements by number.
constexpr std::string_view kTail = "ORDER BY C.DATAMOVI_CAIXA, C.Abertura desc, C.CODMOVI_CAIXA  ";

constexpr ReportColumn kCaixaColumns[] = {
    {"CODMOVI_CAIXA"}, {"DATAMOVI_CAIXA"}, {"HISTMOV_CAIXA"},     {"ENTRADA_CAIXA"},
    {"SAIDA_CAIXA"},   {"ABERTURA"},       {"CAIU"},              {"TIPO_MOVCAIXA"},
    {"HORAMOVI_CAIXA"}, {"DESC_TIPOMOVCAIXA"}, {"USUARIOCX"},     {"NUM_CONTROLE"},
};

// Each book is read by its date index up to the page's last day; the type
// lookup, by its key, neither adds nor removes a movement.
constexpr Reports::PageCut kCaixaCut{
    .select = "Select C.DATAMOVI_CAIXA\nFrom CAIXA C\nWhere C.CAIU = 1 ",
    .column = "C.DATAMOVI_CAIXA",
};
constexpr Reports::PageCut kCaixaAdmCut{
    .select = "Select C.DATAMOVI_CAIXA\nFrom CAIXAADM C\nWhere C.CAIU = 1 ",
    .column = "C.DATAMOVI_CAIXA",
};

// "records" is the number of movements on the page, not of every match.
constexpr ReportDesign kCaixa{
    .search = "Select C.CODMOVI_CAIXA, C.DATAMOVI_CAIXA, C.HISTMOV_CAIXA, C.ENTRADA_CAIXA, C.SAIDA_CAIXA,\n"
              "  C.ABERTURA, C.CAIU, C.TIPO_MOVCAIXA, C.HORAMOVI_CAIXA, T.DESC_TIPOMOVCAIXA, C.USUARIOCX,\n"
              "  C.NUM_CONTROLE\n"
              "From CAIXA C\n"
              "LEFT JOIN TIPOMOV_CAIXA T\n"
              "ON C.TIPO_MOVCAIXA = T.COD_TIPOMOVICAIXA\n"
              "Where C.CAIU = 1 ",
    .filters = Reports::kCaixaFilters,
    .tail = kTail,
    .columns = kCaixaColumns,
    .records = Reports::RecordsFrom::PageRows,
    .cut = &kCaixaCut,
};

constexpr ReportColumn kCaixaAdmColumns[] = {
    {"CODMOVI_CAIXA"}, {"DATAMOVI_CAIXA"}, {"HORAMOVI_CAIXA"}, {"HISTMOV_CAIXA"},
    {"ENTRADA_CAIXA"}, {"SAIDA_CAIXA"},    {"ABERTURA"},       {"CAIU"},
    {"TIPO_MOVCAIXA"}, {"DESC_TIPOMOVCAIXA"}, {"USUARIOCX"},
};

constexpr ReportDesign kCaixaAdm{
    .search = "Select C.CODMOVI_CAIXA, C.DATAMOVI_CAIXA, C.HORAMOVI_CAIXA, C.HISTMOV_CAIXA, C.ENTRADA_CAIXA,\n"
              "  C.SAIDA_CAIXA, C.ABERTURA, C.CAIU, C.TIPO_MOVCAIXA, T.DESC_TIPOMOVCAIXA, C.USUARIOCX\n"
              "From CAIXAADM C\n"
              "LEFT JOIN TIPOMOV_CAIXA T\n"
              "ON C.TIPO_MOVCAIXA = T.COD_TIPOMOVICAIXA\n"
              "Where C.CAIU = 1 ",
    .filters = Reports::kCaixaFilters,
    .tail = kTail,
    .columns = kCaixaAdmColumns,
    .records = Reports::RecordsFrom::PageRows,
    .cut = &kCaixaAdmCut,
};

}  // namespace

TServiceCaixaDetalhado::TServiceCaixaDetalhado() : TServiceReport(kCaixa) {}
TServiceCaixaADMDetalhado::TServiceCaixaADMDetalhado() : TServiceReport(kCaixaAdm) {}

}  // namespace Services

namespace Controllers::Caixa::Detalhado {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceCaixaDetalhado>(router, "/caixadetalhado");
}
}  // namespace Controllers::Caixa::Detalhado

namespace Controllers::CaixaADM::Detalhado {
void Registry(web::Router& router) {
    Reports::RegisterReport<Services::TServiceCaixaADMDetalhado>(router, "/caixaadmdetalhado");
}
}  // namespace Controllers::CaixaADM::Detalhado
