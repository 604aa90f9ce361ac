#pragma once
// The kiosk's print jobs: POST "/totem/novaimpressao" queues the two copies
// of a card-terminal receipt for the store's print agent.
#include <string>
#include <string_view>

#include "kalvex/providers/cadastro.h"

namespace web { class Router; }

namespace Services {

// The text as the store's single-byte code page (Windows-1252) keeps it:
// every character it has survives, any other becomes "?". The result is
// still UTF-8, for the connection.
std::string SomenteAnsi(std::string_view utf8);

class TServiceTotemImpressoes : public Providers::TProvidersCadastro {
public:
    // Parses the JSON text and inserts the MESA_COMA_TOTEM_IMP row; false
    // on any failure (not an object, no "SITEF", database).
    bool LancaNovaImpressao(const std::string& jsonrecebido);
};

}  // namespace Services

namespace Controllers::TotemImpressoes {
void Registry(web::Router& router);
}
