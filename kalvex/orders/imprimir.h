#pragma once
// Print requests: POST "/imprimir" queues a sale, pre-sale, quote or
// conditional delivery for the store's print agent.
#include <cstdint>

#include "kalvex/providers/cadastro.h"

namespace web { class Router; }

namespace Services {

class TServiceImprimir : public Providers::TProvidersCadastro {
public:
    // Queues the document when it exists (kind 1 sale, 2 pre-sale, 3 quote,
    // 4 conditional delivery by customer code); false when it does not, for
    // any other kind, or on a database failure.
    bool LancaNovaImpressao(std::int32_t numero, std::int64_t tipo);
};

}  // namespace Services

namespace Controllers::Imprimir {
void Registry(web::Router& router);
}
