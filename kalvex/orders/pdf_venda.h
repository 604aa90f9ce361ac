#pragma once
// GET "/vendas/:id/pdf": the receipt of one sale as a PDF for an 80 mm roll
// printer, kept as "PDF/PDFVenda_<n>.pdf" beside the executable and sent as
// the answer.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kalvex/providers/cadastro.h"

namespace web { class Router; }

namespace Services {

class TServicePDFVenda : public Providers::TProvidersCadastro {
public:
    TServicePDFVenda();

    // The PDF's bytes of the sale numbered by the text, or nothing when the
    // text is not a whole number, the sale does not exist, or anything on the
    // way fails (the database, the drawing, the file).
    std::optional<std::string> TrazerPDFVenda(std::string_view venda);

    // Where the receipt of sale n is kept.
    static std::filesystem::path ArquivoPDF(int venda);

    db::Query EmpresaTbl;
    db::Query VenParaCliTbl;
    db::Query ItensVendaTbl;
    db::Query ClientesTbl;
    db::Query FormasPgtoVendaQry;
    db::Query LocaliParcQry;

private:
    void AbrirVenda(int venda);
    std::string GerarPDF(int venda);
};

}  // namespace Services

namespace Controllers::PDFVenda {
void Registry(web::Router& router);
}
