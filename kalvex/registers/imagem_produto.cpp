/*
 * Keeps product pictures either in a database column or as files in a folder, as the store's
 * settings say. Saving and reading each load those settings first, so a changed setting counts
 * from the next call. In database mode they use the row that the route's lookup left in
 * qryCadastro; in disk mode they ignore that row and build a file name from the product number.
 * The result carries bytes or a file path, and the route sends whichever it has.
 */
#include "kalvex/registers/imagem_produto.h"

#include <stdexcept>
#include <system_error>

#include "kalvex/registers/photo_bytes.h"
#include "kalvex/registers/picture_routes.h"
#include "kalvex/files/replace_file.h"
#include "kalvex/settings.h"
#include "platform/db/query.h"
#include "platform/text/chars.h"
#include "platform/text/convert.h"
#include "platform/web/router.h"

namespace Services {

namespace {

constexpr int kLookupImagem = 7;

constexpr Registers::RegisterDesign kDesign{
    .search = {},
    .count = {},
    .record = R"(select I.CODAUTO, I.NUM_PRODUTO, I.IMAGEM, i.DATA_ALTERACAO
from COMP_PRODUTO I)",
};

// The first row's value as text; "" for no row or NULL.
std::string FirstText(db::Connection& connection, std::string_view sql, std::string_view column) {
    db::Query q(connection);
    q.setSql(sql);
    q.open();
    if (q.isEmpty()) return {};
    const db::Value& v = q.value(column);
    // Copies the text out, since v refers to a value held by q and q ends with this function.
    return v.isNull() ? std::string() : v.toString();
}

void CreateFolder(const std::string& pasta) {
    std::error_code ec;
    // A folder that already exists is no error here. The error_code form is used so that a failure
    // can be thrown with the folder's name in its message.
    std::filesystem::create_directories(std::filesystem::path(pasta), ec);
    if (ec) throw std::runtime_error("Cannot create folder \"" + pasta + "\". " + ec.message());
}

}  // namespace

TServiceImagemProduto::TServiceImagemProduto() : TServiceRegister(kDesign) {
    SetFieldFlags(qryCadastro, {{"CODAUTO", Providers::ReadOnly},
                                {"DATA_ALTERACAO", Providers::ReadOnly}});
}

TServiceImagemProduto::Armazenamento TServiceImagemProduto::LerArmazenamento() {
    db::Query q(FDConnection());
    q.setSql("select IMAGEMEMDISCO, LOCAL_SALVAR_IMAGEM from DADOSEMPRESA_CONFIG_GERAIS");
    q.open();
    Armazenamento a;
    // No settings row means the defaults of Armazenamento: database mode and no folder.
    if (q.isEmpty()) return a;
    const db::Value& disco = q.value("IMAGEMEMDISCO");
    // Only the text "1" turns disk mode on; NULL or another value keeps the pictures in the
    // database.
    a.emDisco = !disco.isNull() && disco.toString() == "1";
    if (!a.emDisco) return a;
    const db::Value& local = q.value("LOCAL_SALVAR_IMAGEM");
    const std::string pasta = local.isNull() ? std::string() : local.toString();
    const service::ApiSettings& settings = Kalvex::Settings();
    if (!pasta.empty()) {
        // A folder written by the Windows installation is found under the
        // installation root; the trailing separator, if any, is kept.
        a.pasta = service::mapInstallationPath(settings, pasta).string();
    } else {
        const std::string cnpj = text::digitsOnly(FirstText(
            FDConnection(),
            "select first 1 COD_EMPRESA , CGC_EMPRESA from DADOSEMPRESA order by COD_EMPRESA",
            "CGC_EMPRESA"));
        a.pasta =
            service::underRoot(settings, "Imagens\\" + cnpj + "\\Produtos\\").string();
    }
    return a;
}

bool TServiceImagemProduto::SalvarImagemProduto(std::string_view AFoto,
                                                const std::string& NumProduto) {
    const Armazenamento a = LerArmazenamento();
    if (!a.emDisco) {
        // The lookup may have found nothing, as a product can get its first picture here: no row
        // means a new one, otherwise the existing row is changed.
        if (qryCadastro.isEmpty())
            qryCadastro.append();
        else
            qryCadastro.edit();
        qryCadastro.setValue("IMAGEM", Photos::ToValue(AFoto));
        // Needed for a new row, which has no product number yet; an existing row gets the number
        // from the path written again.
        qryCadastro.setValue("NUM_PRODUTO", db::Value(static_cast<double>(text::toInt64(NumProduto))));
        return PostAndApply(qryCadastro);
    }
    // Must come before the file is written, as the folder may not exist yet.
    CreateFolder(a.pasta);
    // NumProduto passed the strict integer check of GetById: digits and a
    // sign only, so the name cannot leave the folder.
    Uploads::ReplaceFile(a.pasta + NumProduto + ".jpg", AFoto);
    return true;
}

std::optional<TServiceImagemProduto::Imagem> TServiceImagemProduto::ObterImagemProduto(
    const std::string& NumProduto) {
    const Armazenamento a = LerArmazenamento();
    if (!a.emDisco) {
        if (qryCadastro.isEmpty()) return std::nullopt;
        auto bytes = Photos::FromValue(qryCadastro.value("IMAGEM"));
        if (!bytes) return std::nullopt;
        return Imagem{std::move(*bytes), {}};
    }
    // The first match wins. Saving writes ".jpg", so for product 15 a saved 15.jpg is sent even if
    // a 15.png lies beside it. A file that cannot be examined counts as absent and the next ending
    // is tried.
    for (const char* ext : {".jpg", ".jpeg", ".png"}) {
        std::filesystem::path file(a.pasta + NumProduto + ext);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) return Imagem{{}, std::move(file)};
    }
    return std::nullopt;
}

}  // namespace Services

namespace Controllers::ImagemProduto {

void Registry(web::Router& router) {
    using Services::TServiceImagemProduto;
    // The picture may come before its record: a new row or a file.
    constexpr Registers::PictureSpec kSpec{"/produtos/:id/imagem", Services::kLookupImagem,
                                           "Imagem de produto não Cadastrada",
                                           Registers::WithoutRecord::Stored};
    router.post(kSpec.path,
                Registers::PostPictureRoute<TServiceImagemProduto, &TServiceImagemProduto::SalvarImagemProduto>(kSpec));
    router.get(kSpec.path,
               Registers::GetPictureRoute<TServiceImagemProduto, &TServiceImagemProduto::ObterImagemProduto>(kSpec));
}

}  // namespace Controllers::ImagemProduto
