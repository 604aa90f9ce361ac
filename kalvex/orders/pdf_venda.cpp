/*
 * Builds the receipt of one sale as a PDF for roll paper, keeps a copy on disk and streams the
 * bytes to the caller. Rows are first read into a Recibo, mostly as text ready to print, and the
 * drawing functions then work from that alone, without touching a query. TrazerPDFVenda parses the
 * number, has GerarPDF make the bytes and stores them before returning them. AbrirVenda must run
 * before the other readers, because they use the queries it opens. Standard exceptions along the
 * way end in the route's single 404 answer.
 */
#include "kalvex/orders/pdf_venda.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <vector>

#include "kalvex/orders/venda.h"
#include "platform/files/replace.h"
#include "platform/pdf/roll.h"
#include "platform/service/executable.h"
#include "platform/text/calendar.h"
#include "platform/text/convert.h"
#include "platform/text/formats.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace fs = std::filesystem;

namespace Services {

namespace {

// The order is by the first column, so the header comes from the row with the lowest COD_EMPRESA.
// With no row at all, the header texts stay empty and the receipt is still drawn.
constexpr std::string_view kEmpresa = R"(Select first 1
  COD_EMPRESA, NOME_FANTASIA_EMPRESA, RAZO_SOCIAL_EMPRESA, CGC_EMPRESA, INSCR_ESTA_EMPRESA,
  END_EMPRESA, NUMERO_END, BAIRRO, CIDADE_EMPRESA, UF_EMPRESA, CEP_EMPRESA, TELEF_EMPRESA,
  EMAIL_EMPRESA, BOB_ECONOMICA, LOGOTIPO_EMPRESA
From 
    DADOSEMPRESA
where 1 = 1
order by 1)";

// The joins are LEFT so that a sale without a customer, seller or payment form still returns its
// row. With inner joins such a sale would look missing to AbrirVenda and get no receipt.
constexpr std::string_view kVenda = R"(SELECT V.*,
  C.NOME_CLIENTE AS NOMECLIENTE,
  F.NOME_FUNC AS NOMEVENDEDOR,
  R.NOMERESPOS AS NOMERESPONS,
  FP.DESC_FORMAPGTO AS DESCFORMAPGTO,
  C.RAZAO_SOCIAL AS RAZAOSOCIAL,
  C.TIPOCLIENTE AS TIPOCLIENTE,
  C.APELIDO AS APELIDO
FROM VENDAS V
LEFT JOIN CLIENTES C ON V.NUM_CLIENTE = C.NUM_CLIENTE
LEFT JOIN FUNCIONARIOS F ON V.VENDEDOR = F.COD_FUNC
LEFT JOIN CADRESPOS R ON V.RESPONSAVEL = R.CODRESPOS
LEFT JOIN FORMAPGTO FP ON V.FORMAPGTO = FP.CONDICAO_FORMAPGTO
WHERE V.NUM_VENDA = :VENDA)";

// An item whose product has no match in PRODUTOS still prints, with a blank description. The order
// by NUM_ITEM is the order on paper, since LerItens does not sort.
constexpr std::string_view kItens = R"(SELECT I.*,
  P.DESC_PRODUTO AS DESCRICAO,
  P.REFE_PRODUTO AS REFERENCIA,
  F.NOME_FUNC AS NOMEVENDEDORITEM
FROM ITENS I
LEFT JOIN PRODUTOS P
ON I.NUM_PRODUTO = P.NUM_PRODUTO
LEFT JOIN FUNCIONARIOS F
ON I.VENDEDOR = F.COD_FUNC 
WHERE I.NUM_VENDA = :VENDA
ORDER BY I.NUM_ITEM)";

// CIDADE and UF come from the city table, not from the customer row. A customer whose city code
// has no match therefore gets both blank on the address line, even when UF_CLIENTE is filled.
constexpr std::string_view kCliente = R"(SELECT C.NUM_CLIENTE, C.CPF_CLIENTE, C.NOME_CLIENTE, C.ORGEXP,
  C.END_CLIENTE, C.UF_CLIENTE, C.TEL_CLIENTE, C.CEL_CLIENTE, C.BAIRRO, C.CEP, C.CGC, C.INSCEST,
  C.TIPOCLIENTE, C.CONCEITO, C.RG_CLIENTE, C.RAZAO_SOCIAL, C.NUMEND,
  D.NOME AS CIDADE, D.UF
FROM CLIENTES C
LEFT JOIN CADCIDADE D
ON C.CID_CLIENTE = D.CODIGO 
WHERE C.NUM_CLIENTE = :CLIENTE)";

constexpr std::string_view kFormasPgto =
    "SELECT V.COD_VENDAFPGTO, F.DESC_FORMAPGTO, V.VL_BASE_VENDAFPGTO, V.VL_RECE_VENDAFPGTO, V.PARCELAS, V.OBS\n"
    "FROM VENDA_FORMAPGTO V\n"
    "LEFT JOIN FORMAPGTO F\n"
    "ON\n"
    "V.COD_VENDAFPGTO = F.CONDICAO_FORMAPGTO\n"
    "WHERE V.NUM_VENDA = :NUM_VENDA";

constexpr std::string_view kParcelas =
    "SELECT NUM_VENDA, NUM_PARCELA, VALOR_PARCELA, VALORPAGO_PARCELA, VENC_PARCELA \n"
    "FROM PARCELAS \n"
    "WHERE NUM_VENDA = :NUMVTEMP\n"
    "Order By NUM_PARCELA ";

constexpr std::string_view kErroPDF = "Não foi possivel gerar PDF. Verifique se numero de venda existe.";

// 80 mm paper.
constexpr double kLarguraBobina = pdf::mm(80);

// Money is summed in cents: the columns hold two decimals exactly, and a
// change of 1e-15 must not print as a change.
std::int64_t Centavos(const db::Value& v) {
    // A null amount counts as zero, so an empty surcharge or discount leaves the total unchanged.
    if (v.isNull()) return 0;
    if (v.type() == db::Value::Type::Decimal) {
        const db::Decimal& d = v.asDecimal();
        std::int64_t u = d.unscaled;
        int scale = d.scale;
        // Brings the number to two decimals. 12.5 is held as 125 with scale 1 and becomes 1250;
        // 12.345 is held as 12345 with scale 3 and becomes (12345 + 5) / 10 = 1235. The sign of
        // the added 5 follows the value, so halves round away from zero on both sides.
        for (; scale < 2; ++scale) u *= 10;
        for (; scale > 2; --scale) u = (u + (u >= 0 ? 5 : -5)) / 10;
        return u;
    }
    // Rounds where a cast would cut: 0.29 * 100 is 28.999999999999996 in a double and must give 29
    // cents, not 28.
    return std::llround(v.toDouble() * 100);
}

std::string Dinheiro(double valor) { return text::formatFloat("#,##0.00", valor); }
// The argument's type decides the unit: an integer is cents, a double is whole currency, so
// std::int64_t{1250} and 12.5 print alike. A plain int literal fits both overloads equally well
// and does not compile, which is why callers write 0.0 or std::int64_t{0}.
std::string Dinheiro(std::int64_t centavos) { return Dinheiro(static_cast<double>(centavos) / 100); }

// Null becomes empty text, and Partes relies on that to recognise a blank value.
std::string Texto(const db::Value& v) {
    switch (v.type()) {
    case db::Value::Type::Null: return {};
    case db::Value::Type::Date: return text::formatDate(v.asDate());
    case db::Value::Type::Time: return text::formatTime(v.asTime());
    case db::Value::Type::DateTime: return text::formatDateTime(v.asDateTime());
    case db::Value::Type::Float:
    case db::Value::Type::Double: return text::floatToStr(v.toDouble());
    case db::Value::Type::Decimal: return text::floatToStr(v.asDecimal().toDouble());
    default: return v.toString();
    }
}

// A column of the current row as text; "" when the query has no row.
std::string Campo(const db::Query& q, std::string_view nome) {
    if (q.isEmpty() || q.eof()) return {};
    return Texto(q.value(nome));
}

const db::Value& ValorDe(const db::Query& q, std::string_view nome) {
    // The function returns a reference, so the null it hands out when there is no row has to
    // outlive the call.
    static const db::Value nulo;
    if (q.isEmpty() || q.eof()) return nulo;
    return q.value(nome);
}

// A line of labels and values, left out when every value is blank: a
// customer without a tax number gets no "CNPJ:  IE:" line.
struct Partes {
    std::string texto;
    // Set by valor() alone and never cleared, so one filled value keeps the whole line with its
    // labels. With only the state filled, the city line prints as " - SP - CEP: ".
    bool temValor = false;
    Partes& rotulo(std::string_view s) {
        texto += s;
        return *this;
    }
    Partes& valor(const std::string& s) {
        texto += s;
        // A value made only of spaces is still appended but does not count as filled, since padded
        // columns would otherwise keep empty lines alive.
        if (s.find_first_not_of(' ') != std::string::npos) temValor = true;
        return *this;
    }
};

struct Item {
    std::string quantidade, codigo, descricao, unitario, total;
};

struct Pagamento {
    std::string parcelas, forma, valor;
};

struct Parcela {
    std::string numero, vencimento, valor;
};

// Everything the drawing needs, detached from the database. Lines of Partes are stored even when
// blank; the drawing functions are the ones that skip them.
struct Recibo {
    // Filled by Variaveis and read through Var. The flags in it are the texts "1" and "0".
    std::map<std::string, std::string> var;
    std::string logotipo;
    std::string fantasia, razao;
    std::vector<Partes> empresa;  // the header's lines under the names
    std::vector<Partes> cliente;
    std::string nomeCliente;
    std::string linhaVenda;
    std::vector<Item> itens;
    std::vector<Pagamento> pagamentos;
    std::vector<Parcela> parcelas;
};

// Column widths of the 76 mm a line holds, in points.
constexpr double kColQtde = 30, kColTotal = 50, kColCodigo = 40;
constexpr double kColParcelas = 40, kColValor = 50;
// The instalment row is the tightest: 24 + 50 + 50 = 124 points are fixed out of about 215 in 76
// mm, and the rest has to hold the blank for the payment date.
constexpr double kColParc = 24, kColVenc = 50;
constexpr double kColRotulo = 0, kColNumero = 62;

const pdf::Font kNormal{7, false, true};
const pdf::Font kNegrito{7, true, true};
const pdf::Font kPequeno{6, false, true};
const pdf::Font kTitulo{7.5, true, true};

void Secao(pdf::RollDocument& doc, std::string_view titulo) {
    doc.rule(true);
    doc.text(titulo, kTitulo, pdf::Align::Center);
    doc.rule(true);
}

void Total(pdf::RollDocument& doc, const std::string& rotulo, const std::string& valor,
           pdf::Font font = kNormal) {
    doc.row({{rotulo, kColRotulo, pdf::Align::Right, font}, {valor, kColNumero, pdf::Align::Right, font}});
}

// at() throws for a name that was not set, so a name used in the drawing must first be given a
// value in Variaveis; otherwise no receipt is made.
const std::string& Var(const Recibo& r, const char* nome) { return r.var.at(nome); }

// The margins are stored as text in millimetres and turned into points here, in the order top,
// bottom, left, right.
pdf::Margins Margens(const Recibo& r) {
    return {pdf::mm(text::toDouble(Var(r, "MargemSuperior"))), pdf::mm(text::toDouble(Var(r, "MargemInferior"))),
            pdf::mm(text::toDouble(Var(r, "MargemEsquerda"))), pdf::mm(text::toDouble(Var(r, "MargemDireita")))};
}

void DesenharLoja(pdf::RollDocument& doc, const Recibo& r) {
    // The gap belongs to the logo: it is added only when image() returns true, so a receipt
    // without one starts directly with the store's name.
    if (!r.logotipo.empty() && doc.image(r.logotipo, pdf::mm(40), pdf::mm(18))) doc.space(3);
    doc.text(r.fantasia, {10, true, false}, pdf::Align::Center);
    doc.text(r.razao, kNormal, pdf::Align::Center);
    for (const Partes& p : r.empresa)
        if (p.temValor) doc.text(p.texto, kNormal, pdf::Align::Center);
}

void DesenharCliente(pdf::RollDocument& doc, const Recibo& r) {
    Secao(doc, "DADOS DO CLIENTE");
    for (const Partes& p : r.cliente)
        if (p.temValor) doc.text(p.texto, kNormal);
}

void DesenharVenda(pdf::RollDocument& doc, const Recibo& r) {
    doc.rule(true);
    doc.text(r.linhaVenda, kNegrito);
    // The remark's label belongs to the receipt's layout, remark or not.
    doc.text("OBS: " + Var(r, "ObsVenda"), kNormal);
    doc.text("VENDEDOR: " + Var(r, "NomedoVendedor"), kNormal);
}

// Two lines an item, as roll printers print them: what it is, then how
// many at what price.
void ItensCompleto(pdf::RollDocument& doc, const std::vector<Item>& itens) {
    doc.row({{"ÍTEM CÓDIGO", kColCodigo + kColQtde, pdf::Align::Left, kNegrito},
             {"DESCRIÇÃO", 0, pdf::Align::Left, kNegrito}});
    doc.row({{"QTDE", kColQtde, pdf::Align::Left, kNegrito},
             {"VALOR UNIT.", 0, pdf::Align::Left, kNegrito},
             {"TOTAL", kColTotal, pdf::Align::Right, kNegrito}});
    doc.rule(false, 0.3);
    for (const Item& it : itens) {
        doc.row({{it.codigo, kColCodigo + kColQtde, pdf::Align::Left, kNormal},
                 {it.descricao, 0, pdf::Align::Left, kNormal}});
        doc.row({{it.quantidade, kColQtde, pdf::Align::Left, kNormal},
                 {"X " + it.unitario, 0, pdf::Align::Left, kNormal},
                 {it.total, kColTotal, pdf::Align::Right, kNormal}});
        doc.space(1.5);
    }
}

// One line an item.
void ItensCompacto(pdf::RollDocument& doc, const std::vector<Item>& itens) {
    doc.row({{"QTDE", kColQtde, pdf::Align::Left, kNegrito},
             {"DESCRICAO PRODUTO", 0, pdf::Align::Left, kNegrito},
             {"TOTAL", kColTotal, pdf::Align::Right, kNegrito}});
    doc.rule(false, 0.3);
    for (const Item& it : itens)
        doc.row({{it.quantidade, kColQtde, pdf::Align::Left, kNormal},
                 {it.descricao, 0, pdf::Align::Left, kNormal},
                 {it.total, kColTotal, pdf::Align::Right, kNormal}});
}

// The same completo flag also shapes the totals and the payments, so the three sections have to
// receive the same value.
void DesenharItens(pdf::RollDocument& doc, const Recibo& r, bool completo) {
    Secao(doc, "DETALHES DOS ÍTENS VENDIDOS");
    if (completo) ItensCompleto(doc, r.itens);
    else ItensCompacto(doc, r.itens);
}

void DesenharTotais(pdf::RollDocument& doc, const Recibo& r, bool completo) {
    doc.rule(true);
    Total(doc, "SUBTOTAL:", Var(r, "SubTotal"));
    Total(doc, "JUROS (+):", Var(r, "TotalJuros"));
    Total(doc, "DESC(-):", Var(r, "TotalDesconto"));
    Total(doc, "TOTAL GERAL:", Var(r, "TotalGeral"), {8.5, true, true});
    // The down payment is shown in the compact layout only.
    if (!completo) Total(doc, "ENTRADA:", Var(r, "ValEntrada"));
}

void DesenharPagamentos(pdf::RollDocument& doc, const Recibo& r, bool completo) {
    Secao(doc, "DETALHES DO PAGAMENTO");
    doc.row({{"PARCELAS", kColParcelas, pdf::Align::Left, kNegrito},
             {"FORMA DE PAGAMENTO", 0, pdf::Align::Left, kNegrito},
             {"VALOR", kColValor, pdf::Align::Right, kNegrito}});
    doc.rule(false, 0.3);
    for (const Pagamento& p : r.pagamentos)
        doc.row({{p.parcelas, kColParcelas, pdf::Align::Left, kNormal},
                 {p.forma, 0, pdf::Align::Left, kNormal},
                 {p.valor, kColValor, pdf::Align::Right, kNormal}});
    doc.space(2);
    Total(doc, "SUBTOTAL:", Var(r, "Subtotal_Pgto"));
    // The compact layout prints the change even when it is zero, the full one only when there is
    // some. The comparison is between texts, which works because both sides come from Dinheiro and
    // the amount was computed in whole cents.
    if (!completo || Var(r, "Troco") != Dinheiro(0.0)) Total(doc, "TROCO:", Var(r, "Troco"), kNegrito);
}

// The instalments, then the promissory note the customer signs.
void DesenharParcelas(pdf::RollDocument& doc, const Recibo& r) {
    doc.rule(true);
    doc.text("PARCELAS " + Var(r, "MesesParc"), kTitulo, pdf::Align::Center);
    doc.rule(true);
    doc.row({{"PARC.", kColParc, pdf::Align::Left, kNegrito},
             {"VENCMTO", kColVenc, pdf::Align::Left, kNegrito},
             {"VALOR", kColValor, pdf::Align::Right, kNegrito},
             {"DATA PGTO", 0, pdf::Align::Right, kNegrito}});
    doc.rule(false, 0.3);
    for (const Parcela& p : r.parcelas) {
        // The last column is a blank to be filled in by hand; no payment date is read from the
        // database.
        doc.row({{p.numero, kColParc, pdf::Align::Left, kNormal},
                 {p.vencimento, kColVenc, pdf::Align::Left, kNormal},
                 {p.valor, kColValor, pdf::Align::Right, kNormal},
                 {"____/_____/_____", 0, pdf::Align::Right, kNormal}});
        doc.space(2);
    }
    doc.space(4);
    doc.text("EU, " + r.nomeCliente, kNormal);
    doc.text("ME COMPROMETO A PAGAR O VALOR ACIMA", kNormal);
    doc.text("DESCRITO, NAS DATAS PREVISTAS NESTE", kNormal);
    doc.text("DOCUMENTO.", kNormal);
    // Leaves room above the line for the handwritten signature.
    doc.space(26);
    doc.signatureLine(pdf::mm(58));
    doc.text(r.nomeCliente, kNormal, pdf::Align::Center);
}

void DesenharRodape(pdf::RollDocument& doc) {
    doc.space(4);
    doc.rule(false, 0.3);
    // The clock is read once, so date and time belong to the same instant even around midnight. It
    // also means that two requests for the same sale do not give identical files.
    const text::DateTime agora = text::now();
    doc.row({{"Pág. 1", 36, pdf::Align::Left, kPequeno},
             {"Data Hora Impressão: " + text::formatDate(agora.date) + " " + text::formatTime(agora.time), 0,
              pdf::Align::Right, kPequeno}});
}

// The calls follow the order of the sections on the paper. The document is laid out from the
// Recibo alone, so it has to be complete by now.
std::string Desenhar(const Recibo& r) {
    pdf::RollDocument doc(kLarguraBobina, Margens(r));
    const bool completo = Var(r, "ImpCompleto") == "1";
    DesenharLoja(doc, r);
    DesenharCliente(doc, r);
    DesenharVenda(doc, r);
    DesenharItens(doc, r, completo);
    DesenharTotais(doc, r, completo);
    DesenharPagamentos(doc, r, completo);
    // This flag is set from the same credit mark that makes GerarPDF read the instalments, so the
    // table and the promissory note appear only when they were loaded.
    if (Var(r, "ImpVendaPrazo") == "1") DesenharParcelas(doc, r);
    DesenharRodape(doc);
    return doc.render({Var(r, "Descricao"), "kalvex"});
}

// The sale's figures in cents.
struct Totais {
    std::int64_t subtotal, acrescimo, desconto, total;
};

// The query must stand on a row, which AbrirVenda ensures. The total is worked out here and not
// read from a column: 100.00 plus 5.00 surcharge less 10.00 discount is 10000 + 500 - 1000 = 9500
// cents.
Totais TotaisDaVenda(const db::Query& venda) {
    Totais t;
    t.subtotal = Centavos(venda.value("SUBTOTAL_VENDA"));
    t.acrescimo = Centavos(venda.value("ACRESC_VENDA"));
    t.desconto = Centavos(venda.value("DESCONTO_VENDA"));
    t.total = t.subtotal + t.acrescimo - t.desconto;
    return t;
}

// What the payments add up to, and whether one of them is on credit.
struct Pago {
    std::int64_t valor = 0;
    bool aPrazo = false;
};

// Appends one printable line per payment to the list and returns the sum in cents, so the lines
// and the subtotal under them come from the same values.
Pago LerPagamentos(db::Query& formas, int n, std::vector<Pagamento>& pagamentos) {
    formas.setSql(kFormasPgto);
    formas.setParam("NUM_VENDA", n);
    formas.open();
    Pago pago;
    for (formas.first(); !formas.eof(); formas.next()) {
        const std::int64_t valor = Centavos(formas.value("VL_BASE_VENDAFPGTO"));
        pago.valor += valor;
        // Code "P" is what marks a payment as being on credit. One such payment among several is
        // enough to bring in the instalments and the note.
        if (Texto(formas.value("COD_VENDAFPGTO")) == "P") pago.aPrazo = true;
        pagamentos.push_back({Texto(formas.value("PARCELAS")), Texto(formas.value("DESC_FORMAPGTO")),
                              Dinheiro(valor)});
    }
    return pago;
}

// Runs only for sales with a payment on credit. For the others the list stays empty, and so does
// its section.
std::vector<Parcela> LerParcelas(db::Query& parcelas, int n) {
    parcelas.setSql(kParcelas);
    parcelas.setParam("NUMVTEMP", n);
    parcelas.open();
    std::vector<Parcela> lidas;
    for (parcelas.first(); !parcelas.eof(); parcelas.next())
        lidas.push_back({Texto(parcelas.value("NUM_PARCELA")), Texto(parcelas.value("VENC_PARCELA")),
                         Dinheiro(Centavos(parcelas.value("VALOR_PARCELA")))});
    return lidas;
}

// The report variables the layout reads.
void Variaveis(Recibo& r, const Totais& t, const Pago& pago, const db::Query& empresa,
               const db::Query& venda) {
    auto& var = r.var;
    var["Subtotal_Pgto"] = Dinheiro(pago.valor);
    // Change is due only when more was paid than the total: 10000 cents against 9500 gives 500,
    // while 9000 against 9500 gives 0 instead of a negative amount.
    var["Troco"] = Dinheiro(t.total >= pago.valor ? std::int64_t{0} : pago.valor - t.total);
    var["ImpVendaPrazo"] = pago.aPrazo ? "1" : "0";
    // The heading counts the instalments the receipt lists: the sale's own
    // count is 1 for every sale the app posts, whatever it was split into.
    var["MesesParc"] = std::to_string(r.parcelas.size());
    var["SubTotal"] = Dinheiro(t.subtotal);
    var["TotalJuros"] = Dinheiro(t.acrescimo);
    var["TotalDesconto"] = Dinheiro(t.desconto);
    var["TotalGeral"] = Dinheiro(t.total);
    // Only the value "2" selects the full layout; other values, a null column and a missing store
    // row all give the compact one.
    var["ImpCompleto"] = Campo(empresa, "BOB_ECONOMICA") == "2" ? "1" : "0";
    var["ObsVenda"] = Campo(venda, "OBS_VENDA");
    var["ValEntrada"] = Dinheiro(Centavos(venda.value("ENTRADA_VENDA")));
    // Stays empty, so LinhaVenda writes two spaces between "VENDA" and "Nº".
    var["FormaPgto"] = "";
    var["NomedoVendedor"] = Campo(venda, "NOMEVENDEDOR");
    var["UsoCredito"] = "0";
    var["ContaDeposito"] = " ";
    // Millimetres, parsed again by Margens. The 3 on the left and the 1 on the right leave 76 of
    // the 80 mm, the width the column constants count on, so changing these calls for a look at
    // those.
    var["MargemSuperior"] = "5";
    var["MargemInferior"] = "3";
    var["MargemEsquerda"] = "3";
    var["MargemDireita"] = "1";
    var["Descricao"] = "Venda Efetuada";
}

// The store: logo, names and the lines under them.
void LerEmpresa(const db::Query& empresa, Recibo& r) {
    const db::Value& logo = ValorDe(empresa, "LOGOTIPO_EMPRESA");
    // A logo column that is null or holds something other than bytes is treated as no logo.
    // Assigning by range keeps the zero bytes an image contains.
    if (!logo.isNull() && logo.type() == db::Value::Type::Bytes)
        r.logotipo.assign(logo.asBytes().begin(), logo.asBytes().end());
    r.fantasia = Campo(empresa, "NOME_FANTASIA_EMPRESA");
    r.razao = Campo(empresa, "RAZO_SOCIAL_EMPRESA");
    auto e = [&](const char* c) { return Campo(empresa, c); };
    // rotulo() and valor() return a reference to the temporary, and push_back copies it before the
    // statement ends. Such a chain must not be kept by reference beyond its statement.
    r.empresa.push_back(
        Partes{}.rotulo("CNPJ: ").valor(e("CGC_EMPRESA")).rotulo("  -  IE: ").valor(e("INSCR_ESTA_EMPRESA")));
    r.empresa.push_back(Partes{}.rotulo("End.: ").valor(e("END_EMPRESA")).rotulo(" - ").valor(e("NUMERO_END")));
    r.empresa.push_back(
        Partes{}.rotulo("Bairro: ").valor(e("BAIRRO")).rotulo(" - Fone: ").valor(e("TELEF_EMPRESA")));
    r.empresa.push_back(Partes{}
                            .valor(e("CIDADE_EMPRESA"))
                            .rotulo(" - ")
                            .valor(e("UF_EMPRESA"))
                            .rotulo(" - CEP: ")
                            .valor(e("CEP_EMPRESA")));
}

// The customer's lines, by kind: a company shows its tax numbers, a
// person the personal ones.
void LerCliente(const db::Query& clientes, Recibo& r) {
    // Without a customer row each column reads as "", so all the lines are blank and only the
    // section's heading is printed.
    auto c = [&](const char* col) { return Campo(clientes, col); };
    r.nomeCliente = c("NOME_CLIENTE");
    r.cliente.push_back(Partes{}.valor(c("NUM_CLIENTE")).rotulo(" - ").valor(c("NOME_CLIENTE")));
    r.cliente.push_back(Partes{}.valor(c("RAZAO_SOCIAL")));
    // Only "J" takes the company branch; a blank or unknown kind is shown as a person.
    if (c("TIPOCLIENTE") == "J")
        r.cliente.push_back(Partes{}.rotulo("CNPJ: ").valor(c("CGC")).rotulo("   IE: ").valor(c("INSCEST")));
    else
        r.cliente.push_back(Partes{}
                                .rotulo("CPF: ")
                                .valor(c("CPF_CLIENTE"))
                                .rotulo(" RG: ")
                                .valor(c("RG_CLIENTE"))
                                .rotulo(" IE:")
                                .valor(c("INSCEST")));
    r.cliente.push_back(Partes{}.rotulo("End.: ").valor(c("END_CLIENTE")).rotulo(",  ").valor(c("NUMEND")));
    r.cliente.push_back(Partes{}.rotulo("Bairro: ").valor(c("BAIRRO")).rotulo(" - Fone: ").valor(c("TEL_CLIENTE")));
    r.cliente.push_back(
        Partes{}.valor(c("CIDADE")).rotulo(" - ").valor(c("UF")).rotulo(" - CEP: ").valor(c("CEP")));
}

std::string LinhaVenda(const db::Query& venda, const std::string& formaPgto) {
    return "VENDA " + formaPgto + " Nº  " + Campo(venda, "NUM_VENDA") + " - " + Campo(venda, "DATA_VENDA") +
           " - " + Campo(venda, "HORA_VENDA");
}

// The items, each total with the sale's rounding.
std::vector<Item> LerItens(db::Query& itens) {
    std::vector<Item> lidos;
    for (itens.first(); !itens.eof(); itens.next()) {
        // A null price, quantity or discount counts as zero, so an incomplete item still prints.
        const double preco = itens.value("PRECO").isNull() ? 0 : itens.value("PRECO").toDouble();
        const db::Value& qv = itens.value("QUATIDADE");
        const double quantidade = qv.isNull() ? 0 : qv.toDouble();
        const db::Value& dv = itens.value("DESCONTO");
        const double descontoItem = dv.isNull() ? 0 : dv.toDouble();
        // The discount is taken once from the line, not per unit: 3 at 2.50 less 0.50 gives 7.00.
        // These totals are for display only; the subtotal on the receipt comes from the sale row,
        // not from adding them up.
        const double valorTotal = Venda::TServiceVenda::ArredondarValor(2, preco * quantidade - descontoItem);
        lidos.push_back({text::floatToStr(quantidade), Texto(itens.value("NUM_PRODUTO")),
                         Texto(itens.value("DESCRICAO")), Dinheiro(preco), Dinheiro(valorTotal)});
    }
    return lidos;
}

// Writes the whole file under a name of its own, then puts it in place in
// one step: a reader of "PDFVenda_<n>.pdf" sees the old receipt or the new
// one, never half of one, and a failed write leaves the old one alone. No
// flush to disk: a lost receipt is made again on the next request.
void GravarArquivo(const fs::path& destino, const std::string& bytes) {
    // Creates the folder on first use and does nothing when it is already there.
    fs::create_directories(destino.parent_path());
    files::replaceFile(destino, bytes, files::Durability::atomicOnly);
}

}  // namespace

TServicePDFVenda::TServicePDFVenda()
    : EmpresaTbl(FDConnection()),
      VenParaCliTbl(FDConnection()),
      ItensVendaTbl(FDConnection()),
      ClientesTbl(FDConnection()),
      FormasPgtoVendaQry(FDConnection()),
      LocaliParcQry(FDConnection()) {
    // The queries for payments and instalments are missing from this list because LerPagamentos
    // and LerParcelas set their own text just before opening them.
    EmpresaTbl.setSql(kEmpresa);
    VenParaCliTbl.setSql(kVenda);
    ItensVendaTbl.setSql(kItens);
    ClientesTbl.setSql(kCliente);
}

fs::path TServicePDFVenda::ArquivoPDF(int venda) {
    // The name is built from the parsed integer, so the text of the request never becomes part of
    // the path, and each new receipt of a sale replaces its previous file.
    return service::executableDir() / "PDF" / ("PDFVenda_" + std::to_string(venda) + ".pdf");
}

std::optional<std::string> TServicePDFVenda::TrazerPDFVenda(std::string_view venda) {
    // Only a whole number names a sale: anything else would print another
    // customer's receipt.
    std::int32_t n = 0;
    if (!text::tryToInt32(venda, n)) return std::nullopt;
    try {
        std::string bytes = GerarPDF(n);
        // Storing the file is part of success: if it throws, the finished bytes are dropped and
        // the caller gets nothing.
        GravarArquivo(ArquivoPDF(n), bytes);
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Opens the store, the sale (none: no receipt), its items and its customer.
void TServicePDFVenda::AbrirVenda(int n) {
    EmpresaTbl.open();
    VenParaCliTbl.setParam("VENDA", n);
    VenParaCliTbl.open();
    // Has to come before the first read of a sale column, since there is no current row to read
    // when the sale is missing.
    if (VenParaCliTbl.isEmpty()) throw std::runtime_error("sale not found");
    ItensVendaTbl.setParam("VENDA", n);
    ItensVendaTbl.open();
    const db::Value& numCliente = VenParaCliTbl.value("NUM_CLIENTE");
    // A null customer is passed on as null, not as 0: the comparison in the query then matches no
    // row and the customer section stays empty.
    ClientesTbl.setParam("CLIENTE", numCliente.isNull() ? db::Value() : db::Value(numCliente.toInt64()));
    ClientesTbl.open();
}

std::string TServicePDFVenda::GerarPDF(int n) {
    AbrirVenda(n);
    const Totais totais = TotaisDaVenda(VenParaCliTbl);
    Recibo r;
    const Pago pago = LerPagamentos(FormasPgtoVendaQry, n, r.pagamentos);
    // Must come before Variaveis, which takes the instalment count for the heading from
    // r.parcelas.
    if (pago.aPrazo) r.parcelas = LerParcelas(LocaliParcQry, n);
    Variaveis(r, totais, pago, EmpresaTbl, VenParaCliTbl);
    LerEmpresa(EmpresaTbl, r);
    LerCliente(ClientesTbl, r);
    // Reads a variable, so it has to follow Variaveis; before it, Var would throw.
    r.linhaVenda = LinhaVenda(VenParaCliTbl, Var(r, "FormaPgto"));
    r.itens = LerItens(ItensVendaTbl);
    return Desenhar(r);
}

}  // namespace Services

namespace Controllers::PDFVenda {

void Registry(web::Router& router) {
    router.get("/vendas/:id/pdf", [](web::Request& req, web::Response& res) {
        // A database that cannot be reached fails like every other step.
        std::optional<std::string> pdf;
        // The service is constructed inside the try because its constructor already asks for the
        // connection. A failure there leaves pdf empty, just as an unknown sale does.
        try {
            Services::TServicePDFVenda s;
            pdf = s.TrazerPDFVenda(req.param("id"));
        } catch (const std::exception&) {
        }
        // Thrown after the try block, so the handler above cannot swallow it.
        if (!pdf) throw web::HttpException(std::string(Services::kErroPDF), 404);
        res.stream(std::move(*pdf));
    });
}

}  // namespace Controllers::PDFVenda
