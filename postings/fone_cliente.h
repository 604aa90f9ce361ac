#pragma once
// The customer's phone on a table-order header, as every writer of the
// header keeps it (kalvex's complete posting, dorvan's webhooks).
#include <cstddef>
#include <string>
#include <string_view>

namespace postings {

// Width of MESA_COMA.FONE_CLIENTE.
constexpr std::size_t kLarguraFoneCliente = 11;

// Digits that do not fit the column keep the national number, the one the
// courier can call: a leading country code "55" goes first; otherwise (or
// when still too long) the last digits stay. Digits that fit stay as they are.
std::string FoneNaColuna(std::string_view digitos, std::size_t largura = kLarguraFoneCliente);

}  // namespace postings
