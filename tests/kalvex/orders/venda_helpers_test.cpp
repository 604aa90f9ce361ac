// The sale posting's own helpers: money rounding, the app's date-time texts
// and the error text the app shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvex/orders/venda.h"
#include "platform/text/errors.h"

namespace {

using Services::Venda::TServiceVenda;

struct RoundingCase {
    double value;
    double expected;
};

TEST(ArredondarValor, SaleRoundingExamples) {
    const RoundingCase cases[] = {
        {1.667, 1.67},
        {12.3456, 12.34},   // cut to 12.345, a half: to the even 4
        {7.1259, 7.12},
        {7.1351, 7.14},
        {-2.5059, -2.50},
        {3.335, 3.33},      // its double lies just below 3.335
        {500.0 / 30.0, 16.67},  // the discount percentage of 5.00 over 30.00
        {10.00 * ((16.67 + 100) / 100 - 1), 1.67},
    };
    for (const auto& c : cases) EXPECT_EQ(TServiceVenda::ArredondarValor(2, c.value), c.expected) << c.value;
}

TEST(ArredondarValor, DiscountOfFiveOverThreeItemsOfTen) {
    // The posting's spread: each item's share rounded, the last one takes
    // what is left so that the shares add up to the discount.
    const double desconto = 5.00, p = TServiceVenda::ArredondarValor(2, desconto * 100 / 30.00);
    double soma = 0;
    std::vector<double> partes;
    for (int i = 0; i < 3; ++i) {
        double d = TServiceVenda::ArredondarValor(2, TServiceVenda::ArredondarValor(2, 10.00 * 1) * ((p + 100) / 100 - 1));
        soma += d;
        if (i == 2 && desconto != soma) d += desconto - soma;
        partes.push_back(d);
    }
    EXPECT_EQ(partes[0], 1.67);
    EXPECT_EQ(partes[1], 1.67);
    EXPECT_NEAR(partes[2], 1.66, 1e-9);
}

TEST(TextoParaDataHora, ReadsByPosition) {
    const text::DateTime expected{{2024, 3, 15}, {14, 30, 5, 0}};
    for (const char* s : {"2024-03-15T14:30:05.000Z", "2024-03-15 14:30:05", "2024/03/15x14h30m05s-junk"})
        EXPECT_EQ(TServiceVenda::TextoParaDataHora(s), expected) << s;
}

TEST(TextoParaDataHora, RefusesWhatIsNotADateTime) {
    for (const char* s : {"2024-03-15", "15/03/2024 14:30:05", "2024-02-30 10:00:00", "2024-03-15 24:00:00",
                          "2024-03-15 14:60:05", "abcd-03-15 14:30:05", ""})
        EXPECT_THROW(TServiceVenda::TextoParaDataHora(s), text::ConversionError) << s;
}

TEST(TextoDeErro, LabelCarriageReturnAndCut) {
    EXPECT_EQ(TServiceVenda::TextoDeErro("Vendas", "Nenhuma venda informada"),
              "Erro ao gerar venda - Erro no bloco: Vendas\r Nenhuma venda informada");

    const std::string longo = TServiceVenda::TextoDeErro("Itens", std::string(400, 'x'));
    EXPECT_EQ(longo.size(), 231u);

    // Characters, not bytes: "ç" and "º" count once and are never split.
    std::string nos;
    for (int i = 0; i < 200; ++i) nos += "N\xC2\xBA";
    const std::string cortado = TServiceVenda::TextoDeErro("Lancar Movimentaçoes Estoque", nos);
    const std::string prefixo = "Erro ao gerar venda - Erro no bloco: Lancar Movimentaçoes Estoque\r ";
    ASSERT_EQ(cortado.compare(0, prefixo.size(), prefixo), 0);
    const std::size_t prefixoChars = prefixo.size() - 1;  // "ç" is two bytes
    const std::size_t resto = 231 - prefixoChars;          // characters left for the message
    EXPECT_EQ(cortado.substr(prefixo.size()), nos.substr(0, resto / 2 * 3 + (resto % 2)));
}

}  // namespace
