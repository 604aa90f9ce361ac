#pragma once
// Product pictures: POST/GET "/produtos/:id/imagem". The store's settings
// (DADOSEMPRESA_CONFIG_GERAIS.IMAGEMEMDISCO) say where they live: in
// COMP_PRODUTO.IMAGEM, or as "<id>.jpg" files in the image folder that the
// store's other programs share.
#include <optional>
#include <string>
#include <string_view>

#include "kalvex/registers/picture_routes.h"

namespace web { class Router; }

namespace Services {

class TServiceImagemProduto : public Registers::TServiceRegister {
public:
    // A stored picture: bytes read from the database, or a file on disk that
    // the answer sends from the disk.
    using Imagem = Registers::Picture;

    TServiceImagemProduto();
    // After GetById(NumProduto, 7). Database mode: false when the database
    // refused the change (LastError() says why). Disk mode: true, or throws
    // std::runtime_error when the folder or the file cannot be written; the
    // old file stays as it was.
    bool SalvarImagemProduto(std::string_view AFoto, const std::string& NumProduto);
    // After GetById(NumProduto, 7); nothing when there is no picture.
    std::optional<Imagem> ObterImagemProduto(const std::string& NumProduto);

private:
    struct Armazenamento {
        bool emDisco = false;
        std::string pasta;  // disk mode: the folder text, joined to names as it stands
    };
    Armazenamento LerArmazenamento();
};

}  // namespace Services

namespace Controllers::ImagemProduto {
void Registry(web::Router& router);
}
