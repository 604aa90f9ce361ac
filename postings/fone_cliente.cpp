#include "postings/fone_cliente.h"

namespace postings {

std::string FoneNaColuna(std::string_view digitos, std::size_t largura) {
    if (digitos.size() <= largura) return std::string(digitos);
    // Cutting at the end would keep the country code and lose the
    // subscriber's last digits.
    if (digitos.substr(0, 2) == "55") digitos.remove_prefix(2);
    if (digitos.size() > largura) digitos.remove_prefix(digitos.size() - largura);
    return std::string(digitos);
}

}  // namespace postings
