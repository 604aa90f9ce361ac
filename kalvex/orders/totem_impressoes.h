#pragma once
// The kiosk's print jobs: POST "/totem/novaimpressao" queues the two copies
// of a card-terminal receipt for the store's print agent.
#include <boost/json/fwd.hpp>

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
    // Inserts the MESA_COMA_TOTEM_IMP row of the body (a JSON object with
    // "NUM_MESA_COMA" and the object "SITEF"), as every posting runs. Throws
    // when the body is not so or the database refused it.
    void LancaNovaImpressao(const boost::json::value& corpo);
};

}  // namespace Services

namespace Controllers::TotemImpressoes {
void Registry(web::Router& router);
}
