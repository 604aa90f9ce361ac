// GET "/vendas/:id/pdf" against the real kalvex on a fresh store database.
// The receipts are read back with poppler's tools (pdfinfo, pdftotext,
// pdfimages), which know nothing of how they were drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kalvex_fixture.h"
#include "tests/support/threads.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

// The same answer serves a sale that does not exist and a receipt that could not be written to
// disk.
const char* kErro = "Não foi possivel gerar PDF. Verifique se numero de venda existe.";

// One receipt as the outside tools see it, filled by Read.
struct Recibo {
    std::string bytes;
    std::string info;  // pdfinfo
    std::string text;  // pdftotext -layout, blanks squeezed to one
    int images = 0;    // pictures drawn on the page
};

// Makes the text comparable whatever column widths pdftotext chose. Blanks are held back until the
// next character shows whether they matter, so those at the start or end of a line vanish and
// inner runs become one: "QTDE   TOTAL  " followed by a newline and "  1" gives "QTDE TOTAL",
// newline, "1". Newlines are kept, which lets a case check that lines follow one another.
std::string Squeeze(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !out.empty() && out.back() != '\n' && c != '\n') out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Throws on a non-zero exit, so a PDF that poppler cannot open fails the test at once and is not
// mistaken for a receipt with no text.
std::string Tool(const std::vector<std::string>& argv) {
    auto r = testsupport::runCommand(argv);
    if (r.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
    return r.out;
}

// Width in points as pdfinfo prints it. Returns 0 when the line is missing, which fails the
// comparison with the expected width.
double PageWidth(const std::string& info) {
    std::smatch m;
    static const std::regex re(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)");
    if (!std::regex_search(info, m, re)) return 0;
    return std::stod(m[1]);
}

// Each test gets its own service and database with sales 501 to 505 added. The usual path is Get,
// which fetches a receipt and checks its headers, then Read, which saves the bytes under tmp and
// runs the poppler tools on them; the tests then search the resulting text, page data and picture
// count.
class PDFVenda : public ::testing::Test {
protected:
    testsupport::KalvexStore store{"pdf-venda-segredo-de-teste", "kalvex-pdf"};
    testsupport::TempDir tmp{"pdf-venda"};

    // The amounts are chosen so the receipt's sums can be checked by hand. Sale 501 has items of
    // 1.5 x 7.00 = 10.50 and 1224.00 - 2.00 = 1222.00; its total is 1234.50 + 0.50 - 2.00 =
    // 1233.00, and 1300.00 paid leaves 67.00 change. The instalments of 503 go in as 2, 1, 3 so
    // that only a receipt that sorts them prints them in order.
    void SetUp() override {
        // A person with accents in every field the receipt prints, and the
        // sales of the cases below.
        for (const char* sql : {
                 "INSERT INTO CLIENTES (NUM_CLIENTE, TIPOCLIENTE, NOME_CLIENTE, CPF_CLIENTE, RG_CLIENTE, "
                 "INSCEST, END_CLIENTE, NUMEND, BAIRRO, CID_CLIENTE, TEL_CLIENTE, CEP) VALUES (20, 'F', "
                 "'João Ávila', '111.222.333-44', '22.333.444-5', 'ISENTO', 'Rua Conceição', 42, "
                 "'Água Branca', 3550308, '(11) 3333-2222', '05001-000')",
                 // 501: compact, a person, change.
                 "INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA, "
                 "DESCONTO_VENDA, ACRESC_VENDA, QTDPARC_VENDA, VENDEDOR, OBS_VENDA, FORMAPGTO, ENTRADA_VENDA) "
                 "VALUES (501, 20, '2024-03-15', '14:30:05', 1234.50, 2.00, 0.50, 1, 2, 'Entregar às 14h', "
                 "'D', 0)",
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO) "
                 "VALUES (501, 4, 7.00, 1.5, 0)",
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO) "
                 "VALUES (501, 5, 1224.00, 1, 2.00)",
                 "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO) "
                 "VALUES (501, 'D', 1, 1300.00)",
                 // 502: a company, exact payment in two methods.
                 "INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA, "
                 "DESCONTO_VENDA, ACRESC_VENDA, QTDPARC_VENDA, VENDEDOR, FORMAPGTO) "
                 "VALUES (502, 2, '2024-01-02', '09:05:00', 25.80, 0, 0, 1, 1, 'C')",
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO) "
                 "VALUES (502, 2, 12.90, 2, 0)",
                 "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO) "
                 "VALUES (502, 'X', 1, 10.00)",
                 "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO) "
                 "VALUES (502, 'C', 1, 15.80)",
                 // 503: on credit, three instalments.
                 "INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA, "
                 "DESCONTO_VENDA, ACRESC_VENDA, QTDPARC_VENDA, VENDEDOR, FORMAPGTO) "
                 "VALUES (503, 20, '2024-03-15', '10:00:00', 30.00, 0, 0, 1, 1, 'P')",
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO) "
                 "VALUES (503, 1, 5.50, 2, 0)",
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO) "
                 "VALUES (503, 6, 19.00, 1, 0)",
                 "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO) "
                 "VALUES (503, 'P', 3, 30.00)",
                 "INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA) "
                 "VALUES (503, 2, 10.00, '2024-05-15')",
                 "INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA) "
                 "VALUES (503, 1, 10.00, '2024-04-15')",
                 "INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA) "
                 "VALUES (503, 3, 10.00, '2024-06-15')",
                 // 504: instalment rows but paid in cash.
                 "INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA, "
                 "DESCONTO_VENDA, ACRESC_VENDA, QTDPARC_VENDA, VENDEDOR, FORMAPGTO) "
                 "VALUES (504, 1, '2024-03-16', '11:00:00', 20.00, 0, 0, 1, 1, 'D')",
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO) "
                 "VALUES (504, 5, 10.00, 2, 0)",
                 "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO) "
                 "VALUES (504, 'D', 1, 20.00)",
                 "INSERT INTO PARCELAS (NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VENC_PARCELA) "
                 "VALUES (504, 1, 20.00, '2024-04-16')",
                 // 505: over the counter, no customer and no seller, an entry paid.
                 "INSERT INTO VENDAS (NUM_VENDA, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA, DESCONTO_VENDA, "
                 "ACRESC_VENDA, QTDPARC_VENDA, FORMAPGTO, ENTRADA_VENDA) "
                 "VALUES (505, '2024-03-17', '08:00:00', 10.00, 0, 0, 1, 'D', 5.25)",
                 "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO) "
                 "VALUES (505, 3, 10.00, 1, 0)",
             })
            store.db().execute(sql);
    }

    // Picks the receipt layout: 1 is the compact one, 2 the complete one. The update has no WHERE,
    // so it reaches whichever company the receipt is printed for. It takes effect on the next
    // request, so call it before Get.
    void Layout(int bobEconomica) {
        store.db().execute("UPDATE DADOSEMPRESA SET BOB_ECONOMICA = " + std::to_string(bobEconomica));
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result; after a bad status
    // the run goes on to Read, where pdfinfo rejects a body that is not a PDF. A second Get of the
    // same sale overwrites the saved copy.
    Recibo Get(const std::string& id) {
        auto r = store.http().get("/vendas/" + id + "/pdf");
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("Content-Type").value_or(""), "application/octet-stream");
        EXPECT_EQ(r.header("Content-Disposition").value_or(""), "attachment");
        return Read(r.body, "recibo-" + id);
    }

    // The name has to be unique within a test if the earlier file is still needed.
    Recibo Read(const std::string& bytes, const std::string& name) {
        const fs::path file = tmp.path() / (name + ".pdf");
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the tools open the file.
        std::ofstream(file, std::ios::binary) << bytes;
        Recibo out;
        out.bytes = bytes;
        out.info = Tool({"pdfinfo", file.string()});
        out.text = Squeeze(Tool({"pdftotext", "-layout", "-enc", "UTF-8", file.string(), "-"}));
        std::istringstream list(Tool({"pdfimages", "-list", file.string()}));
        std::string line;
        // pdfimages -list prints two heading lines first; each non-empty line after them is one
        // picture.
        for (int n = 0; std::getline(list, line); ++n)
            if (n >= 2 && !line.empty()) ++out.images;
        return out;
    }

    // A file that cannot be opened reads as an empty string, so a missing receipt shows up as a
    // failed comparison and not as an exception.
    std::string ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Macros rather than functions, so a failure is reported at the caller's line. The text argument
// is evaluated again to print it when the check fails, so a call to Read passed here runs the
// tools twice in that case.
#define EXPECT_HAS(text, piece) EXPECT_NE((text).find(piece), std::string::npos) << "missing: " << (piece) << "\n" << (text)
#define EXPECT_LACKS(text, piece) EXPECT_EQ((text).find(piece), std::string::npos) << "present: " << (piece) << "\n" << (text)

TEST_F(PDFVenda, ReceiptsByLayoutCustomerAndPayment) {
    struct Case {
        const char* venda;
        int bobEconomica;
        std::vector<std::string> has;
        std::vector<std::string> lacks;
    };
    // Sales 501 and 502 cover the two layouts. In 502 the payments 10.00 + 15.80 equal the total
    // of 25.80, so the complete layout prints no change line, while the compact one still prints
    // "TROCO: 0,00" for 503 and 504. The promise to pay depends on the payment method: 504 has an
    // instalment row but was paid in cash, so neither the instalment table nor the promise may
    // appear.
    const std::vector<Case> cases = {
        {"501", 1,
         {"Bom Prato", "RESTAURANTE BOM PRATO LTDA", "CNPJ: 12.345.678/0001-90 - IE: 123456",
          "End.: Rua das Flores - 150", "Bairro: Jardim - Fone: (27) 3222-1111", "Serra - ES - CEP: 29160-000",
          "DADOS DO CLIENTE", "20 - João Ávila", "CPF: 111.222.333-44 RG: 22.333.444-5 IE:ISENTO",
          "End.: Rua Conceição, 42", "Bairro: Água Branca - Fone: (11) 3333-2222",
          "São Paulo - SP - CEP: 05001-000", "VENDA Nº 501 - 15/03/2024 - 14:30:05", "OBS: Entregar às 14h",
          "VENDEDOR: João Souza", "DETALHES DOS ÍTENS VENDIDOS", "QTDE DESCRICAO PRODUTO TOTAL",
          "1,5 Suco de Maçã 300ml 10,50", "1 Água Mineral sem Gás 500ml 1.222,00", "SUBTOTAL: 1.234,50",
          "JUROS (+): 0,50", "DESC(-): 2,00", "TOTAL GERAL: 1.233,00", "ENTRADA: 0,00",
          "DETALHES DO PAGAMENTO", "PARCELAS FORMA DE PAGAMENTO VALOR", "1 DINHEIRO 1.300,00",
          "SUBTOTAL: 1.300,00", "TROCO: 67,00", "Pág. 1", "Data Hora Impressão: "},
         {"DESCRIÇÃO", "ME COMPROMETO", "____/"}},
        {"502", 2,
         {"ÍTEM CÓDIGO DESCRIÇÃO", "QTDE VALOR UNIT. TOTAL", "2 Coca-Cola 2 Litros", "2 X 12,90 25,80",
          "2 - José Carlos", "Mariana Ltda", "OBS:\nVENDEDOR: ", "CNPJ: 77.888.999/0001-90 IE: 110.042.490.114",
          "1 PIX 10,00", "1 CARTÃO DE CRÉDITO 15,80", "SUBTOTAL: 25,80", "TOTAL GERAL: 25,80"},
         // The complete layout drops a change of nothing; no entry line.
         {"TROCO:", "ENTRADA:", "DESCRICAO PRODUTO", "CPF:"}},
        {"503", 1,
         {"3 A PRAZO 30,00", "TROCO: 0,00", "PARCELAS 3", "PARC. VENCMTO VALOR DATA PGTO",
          "1 15/04/2024 10,00 ____/_____/_____\n2 15/05/2024 10,00 ____/_____/_____\n"
          "3 15/06/2024 10,00 ____/_____/_____",
          "EU, João Ávila\nME COMPROMETO A PAGAR O VALOR ACIMA\nDESCRITO, NAS DATAS PREVISTAS NESTE\nDOCUMENTO."},
         {}},
        {"504", 1, {"1 - ANA PAULA SOUZA", "TROCO: 0,00"}, {"PARCELAS 1", "ME COMPROMETO", "____/", "20,00 ____"}},
        // No customer: the section stays, its lines of blanks do not.
        {"505", 1,
         {"DADOS DO CLIENTE", "VENDA Nº 505 - 17/03/2024 - 08:00:00", "1 Guaraná Antarctica Lata 10,00",
          "ENTRADA: 5,25"},
         {"CPF:", "End.: ,", "Bairro: - Fone:", "- - CEP:", "EU,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.venda);
        Layout(c.bobEconomica);
        const Recibo r = Get(c.venda);
        // The width is the same for both layouts; only the height follows the content.
        EXPECT_NEAR(PageWidth(r.info), 226.77, 0.01) << r.info;
        EXPECT_TRUE(std::regex_search(r.info, std::regex("Pages: +1\n"))) << r.info;
        EXPECT_TRUE(std::regex_search(r.info, std::regex("Title: +Venda Efetuada\n"))) << r.info;
        for (const auto& s : c.has) EXPECT_HAS(r.text, s);
        for (const auto& s : c.lacks) EXPECT_LACKS(r.text, s);
        // The store (the first company by number) has a logo.
        EXPECT_EQ(r.images, 1);
        // The file beside the executable holds what was answered.
        EXPECT_EQ(ReadFile(store.service().folder() / "PDF" / ("PDFVenda_" + std::string(c.venda) + ".pdf")),
                  r.bytes);
        // Converted to a string because comparing two char pointers with == would compare
        // addresses.
        if (std::string(c.venda) == "503") {
            // For a person to look at.
            const fs::path png = fs::current_path() / "pdf_venda_recibo_503";
            // The copy that Get saved for this sale a few lines above.
            const fs::path pdf = tmp.path() / "recibo-503.pdf";
            Tool({"pdftoppm", "-png", "-r", "150", "-singlefile", pdf.string(), png.string()});
        }
    }
}

TEST_F(PDFVenda, PageGrowsWithTheItems) {
    // Height of the page with the single item of 504, measured before the extra ones are added. If
    // pdfinfo shows no size, the group is empty and stod throws, which fails the test.
    const double antes = [&] {
        std::smatch m;
        const std::string info = Get("504").info;
        std::regex_search(info, m, std::regex(R"(x ([0-9.]+) pts)"));
        return std::stod(m[1]);
    }();
    for (int i = 0; i < 60; ++i)
        store.db().execute("INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO) "
                           "VALUES (504, 5, 1.00, 1, 0)");
    const Recibo r = Get("504");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.info, m, std::regex(R"(x ([0-9.]+) pts)")));
    // Sixty more items must add more than 60 x 7 = 420 points, that is over 7 points a line on
    // average. Together with the page count below, this shows that the page gets longer and the
    // items do not spill onto a second one.
    EXPECT_GT(std::stod(m[1]), antes + 60 * 7);
    EXPECT_TRUE(std::regex_search(r.info, std::regex("Pages: +1\n"))) << r.info;
}

// A bad logo must cost only the picture: the request still succeeds and the figures are still
// printed. The first test, where the untouched logo gives one picture, shows that the 0 here comes
// from the replaced value.
TEST_F(PDFVenda, LogoThatDoesNotDecodeIsLeftOut) {
    for (const char* logo : {"x'89504E470D0A1A0A0000000D49484452'", "x'FFD8FFE000104A464946'", "'texto'"}) {
        SCOPED_TRACE(logo);
        store.db().execute(std::string("UPDATE DADOSEMPRESA SET LOGOTIPO_EMPRESA = ") + logo);
        const Recibo r = Get("501");
        EXPECT_EQ(r.images, 0);
        EXPECT_HAS(r.text, "TOTAL GERAL: 1.233,00");
    }
}

TEST_F(PDFVenda, IdsThatNameNoSaleAnswer404) {
    // Several of these would reach a number under lenient parsing: "%20501" is a blank followed by
    // 501, which exists, "12abc" starts with 12, and "1.5" would be cut to 1. 99999999999 does not
    // fit in 32 bits, and 999999 is well formed but names no sale.
    for (const char* id : {"abc", "1.5", "12abc", "%20501", "999999", "-1", "99999999999"}) {
        SCOPED_TRACE(id);
        auto r = store.http().get(std::string("/vendas/") + id + "/pdf");
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.json(), (bj::object{{"error", kErro}}));
    }
    // Shows that "1.5" was not cut to 1 and printed as that sale.
    EXPECT_FALSE(fs::exists(store.service().folder() / "PDF" / "PDFVenda_1.pdf"));
}

// Saving the receipt is part of the request: when it cannot be stored, the client gets the error
// even though sale 501 exists.
TEST_F(PDFVenda, ReceiptThatCannotBeKeptAnswers404) {
    // A file where the folder should be.
    const fs::path pasta = store.service().folder() / "PDF";
    // This must come before any receipt is requested, while the name PDF is still free; the
    // temporary stream creates the file and closes it at once.
    std::ofstream(pasta) << "ocupado";
    auto r = store.http().get("/vendas/501/pdf");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json(), (bj::object{{"error", kErro}}));
    fs::remove(pasta);
    // With the obstacle gone the same sale prints, so the failure left no lasting state in the
    // service.
    EXPECT_EQ(store.http().get("/vendas/501/pdf").status, 200);
}

// Follows a sale from posting to printing, so rounding done when the sale is stored shows up on
// paper. The total is 30.00 + 1.50 - 5.00 = 26.50, and 30.00 paid leaves 3.50 change.
TEST_F(PDFVenda, SalePostedThroughTheAppPrintsItsExactFigures) {
    bj::array itens;
    for (const char* produto : {"1", "2", "3"})
        itens.push_back(bj::object{{"NUMPRODUTO", produto}, {"PRECO", 10}, {"QUATIDADE", 1}});
    bj::object venda{{"CLIENTE", 20},
                     {"SUBTOTAL", 30},
                     {"DESCONTO", 5},
                     {"ACRESCIMO", 1.5},
                     {"DATA", "2024-03-15"},
                     {"VENDEDOR", 1},
                     {"USUARIO", "MARIA"},
                     {"itens", itens},
                     {"pagamentos", bj::array{bj::object{{"FORMA_PGTO", "D"}, {"VALOR", 30}, {"PARCELAS", 1}}}},
                     {"parcelasaprazo", bj::array{}},
                     {"supertef", bj::array{}}};
    auto posted = store.http().postJson("/venda", bj::array{venda});
    ASSERT_EQ(posted.status, 200) << posted.body;
    // The service assigns the number and answers it as a string, ready to go into the path.
    const std::string n(posted.json().at("NumeroVenda").as_string());

    const Recibo r = Get(n);
    // Discount shares 1.67, 1.67 and 1.66 leave the items at 8.33, 8.33, 8.34.
    for (const char* s : {"Coca-Cola Lata 350ml 8,33", "Coca-Cola 2 Litros 8,33", "Guaraná Antarctica Lata 8,34",
                          "SUBTOTAL: 30,00", "JUROS (+): 1,50", "DESC(-): 5,00", "TOTAL GERAL: 26,50",
                          "1 DINHEIRO 30,00", "TROCO: 3,50", "VENDEDOR: Maria Silva"})
        EXPECT_HAS(r.text, s);
    // Stops before the time, since the posted sale gives only a date.
    EXPECT_HAS(r.text, "VENDA Nº " + n + " - 15/03/2024 - ");
}

// All requests write the same PDFVenda_503.pdf, so a reader could meet a file another request is
// still writing. Each answer is opened with the tools to show that it is complete.
TEST_F(PDFVenda, ConcurrentRequestsForOneSaleEachGetAWholeReceipt) {
    std::vector<std::unique_ptr<testsupport::HttpClient>> clients;
    for (int i = 0; i < 6; ++i) clients.push_back(store.client());
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<testsupport::HttpResponse> answers(clients.size());
    testsupport::TestThreads threads;
    // The index is captured by value because the loop changes it while the threads run; the rest
    // is shared by reference and stays alive until the join below.
    for (std::size_t i = 0; i < clients.size(); ++i)
        threads.spawn([&, i] { answers[i] = clients[i]->get("/vendas/503/pdf"); });
    // The answers may be read only after this; the checks then run on the test's own thread.
    threads.join();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(answers[i].status, 200) << answers[i].body;
        // A separate name for each answer keeps the saved copies from overwriting one another.
        EXPECT_HAS(Read(answers[i].body, "concorrente-" + std::to_string(i)).text, "PARCELAS 3");
    }
    // One whole receipt stays, and no temporary file beside it.
    const fs::path pasta = store.service().folder() / "PDF";
    EXPECT_HAS(Read(ReadFile(pasta / "PDFVenda_503.pdf"), "no-disco").text, "TOTAL GERAL: 30,00");
    int arquivos = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta)) ++arquivos;
    // Six requests for one sale share one file name, so a second entry would be a leftover.
    EXPECT_EQ(arquivos, 1);
}

}  // namespace
