// The console's window against a real kalvex, driven headless: Execute,
// paging, page sizes, failures that leave the window usable and say what
// the server said, columns sized to what they show, changes through the
// grids refused, the picture that follows key presses and the demo's own
// picture. Screenshots are taken under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "nemtor/sql.h"
#include "tests/nemtor/console_store.h"

namespace {

// A picture with enough detail that a wrong or rescaled one shows.
QByteArray PicturePng() {
    QImage image(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 5, y * 7, (x * y) % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

class ConsoleWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        store_ = new nemtortest::ConsoleStore("nemtor-window", true);
        const std::string hex = PicturePng().toHex().toStdString();
        // 25 products; the odd ones have a picture.
        for (int id = 1; id <= 25; ++id)
            store_->store.db().execute("INSERT INTO NM_PICS VALUES (" + std::to_string(id) + ", 'produto " +
                                       std::to_string(id) + "', " + (id % 2 ? "x'" + hex + "'" : "NULL") + ")");
    }
    static void TearDownTestSuite() { delete store_; }

    void SetUp() override {
        form = std::make_unique<Console::TForm1>(Console::TConsoleSettings{nemtortest::kKey, store_->baseUrl()});
        form->ShowError = [this](const QString& text) { errors.push_back(text.toStdString()); };
        form->VqMemTable.VqBase().Poster = [this](const Vq::THttpRequest& r) {
            bodies.push_back(r.Body);
            return Vq::HttpPost(r);
        };
        form->mm_sql->setPlainText("Select *\nFrom NM_PICS order by ID");
    }

    std::string Labels() const {
        return form->lblPagina->text().toStdString() + "/" + form->lblRegistros->text().toStdString();
    }

    // The widths a grid needs to show a header or a cell whole; the header
    // of the current column is bold.
    static int HeaderTextWidth(QTableView* grid, int column) {
        QFont bold = grid->horizontalHeader()->font();
        bold.setBold(true);
        return QFontMetrics(bold).horizontalAdvance(grid->model()->headerData(column, Qt::Horizontal).toString());
    }
    static int CellTextWidth(QTableView* grid, int row, int column) {
        return grid->fontMetrics().horizontalAdvance(grid->model()->index(row, column).data().toString());
    }

    static nemtortest::ConsoleStore* store_;
    std::unique_ptr<Console::TForm1> form;
    std::vector<std::string> errors;
    std::vector<std::string> bodies;
};
nemtortest::ConsoleStore* ConsoleWindow::store_ = nullptr;

TEST_F(ConsoleWindow, ExecuteAndPages) {
    EXPECT_EQ(form->windowTitle(), "z");
    EXPECT_EQ(Labels(), "000/000");
    EXPECT_TRUE(form->edtNomeImagem->isHidden());

    form->btnExecute->click();
    EXPECT_EQ(Labels(), "001/10");
    EXPECT_EQ(form->sDBGrid1->model()->rowCount(), 10);
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 10);
    EXPECT_EQ(form->FDMemTable1.RecordCount(), 10u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(form->DBGrid1->model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                  form->VqMemTable.FieldDefs()[static_cast<std::size_t>(c)].name);
    EXPECT_EQ(form->sDBGrid1->model()->headerData(1, Qt::Horizontal).toString(), "NOME");
    EXPECT_EQ(form->sDBGrid1->model()->index(9, 1).data().toString(), "produto 10");
    EXPECT_EQ(bodies.size(), 1u);

    struct Step {
        QPushButton* button;
        std::string labels;
        std::size_t requests;
    };
    const Step steps[] = {{form->btnProxima, "002/10", 2},
                          {form->btnProxima, "003/5", 3},
                          {form->btnProxima, "003/5", 5},
                          {form->btnAnterior, "002/10", 6},
                          {form->btnAnterior, "001/10", 7},
                          {form->btnAnterior, "001/10", 7}};
    for (const Step& s : steps) {
        s.button->click();
        EXPECT_EQ(Labels(), s.labels);
        EXPECT_EQ(bodies.size(), s.requests);
    }
    // The two grids keep their own current rows.
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(4, 0));
    EXPECT_EQ(form->FDMemTable1.RecNo(), 4u);
    EXPECT_EQ(form->sDBGrid1->currentIndex().row(), 0);

    form->checkPaginar->setChecked(false);
    form->btnExecute->click();
    EXPECT_EQ(Labels(), "001/25");
    EXPECT_NE(bodies.back().find("\"paginated\":false"), std::string::npos);
    form->btnProxima->click();
    EXPECT_EQ(bodies.size(), 8u);

    form->btnClose->click();
    EXPECT_FALSE(form->VqMemTable.Active());
    EXPECT_EQ(form->sDBGrid1->model()->rowCount(), 0);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ConsoleWindow, PageSizes) {
    struct Case {
        const char* text;
        const char* sentLimit;
        const char* labels;
    };
    // 0 is sent as typed; the server then pages by its own default of 50.
    const Case cases[] = {{"", "10", "001/10"}, {"0", "0", "001/25"}, {"7", "7", "001/7"}, {"99999999999", "10", "001/10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        form->edtLimit->setText(c.text);
        form->btnExecute->click();
        EXPECT_NE(bodies.back().find(std::string("\"limit\":") + c.sentLimit + "}"), std::string::npos) << bodies.back();
        EXPECT_EQ(Labels(), c.labels);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConsoleWindow, FailuresLeaveTheWindowUsable) {
    const std::string url = store_->baseUrl();
    struct Case {
        const char* name;
        std::function<void(Console::TForm1&)> setup;
        std::string message;
    };
    const Case cases[] = {
        {"empty SQL", [](Console::TForm1& f) { f.mm_sql->setPlainText(" \n "); }, "SQL not defined!"},
        {"empty base URL", [](Console::TForm1& f) { f.edtCaminhoServidor->setText(""); },
         "VqConnection/BaseUrl not defined!"},
        {"closed port",
         [](Console::TForm1& f) {
             f.edtCaminhoServidor->setText(QString("http://127.0.0.1:%1").arg(ClosedPort()));
         },
         "Uma conexão com o servidor não pôde ser estabelecida!"},
        {"wrong key", [](Console::TForm1& f) { f.VqConnection.SecurityKey = "outra"; },
         "VqServer Error -> Not authorized!"},
        {"bad SQL", [](Console::TForm1& f) { f.mm_sql->setPlainText("select * from NO_SUCH_TABLE"); },
         "VqServer Error -> Dynamic SQL Error\nSQL error code = -204\nTable unknown\nNO_SUCH_TABLE\n"
         "At line 1, column 15"},
        {"a line break, a quote and an accent",
         [](Console::TForm1& f) {
             f.mm_sql->setPlainText(
                 QString::fromUtf8("execute block returns (N integer) as\nbegin N = cast('P\xC3\xA3o' as integer); "
                                   "suspend; end"));
         },
         "VqServer Error -> conversion error from string \"P\xC3\xA3o\"\nAt block line: 2, col: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->edtCaminhoServidor->setText(QString::fromStdString(url));
        form->VqConnection.SecurityKey = nemtortest::kKey;
        form->mm_sql->setPlainText("Select *\nFrom NM_PICS order by ID");
        form->btnExecute->click();
        ASSERT_EQ(Labels(), "001/10");
        errors.clear();

        c.setup(*form);
        form->btnExecute->click();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], c.message);
        // Nothing of the previous answer stays on screen; the labels stay as
        // Execute set them before it sent anything (page 1, the row count of
        // the result it was about to replace).
        EXPECT_EQ(Labels(), "001/10");
        EXPECT_FALSE(form->VqMemTable.Active());
        EXPECT_EQ(form->sDBGrid1->model()->rowCount(), 0);
        EXPECT_EQ(form->FDMemTable1.RecordCount(), 0u);
        EXPECT_TRUE(form->btnExecute->isEnabled());
    }
}

TEST_F(ConsoleWindow, FailedPageMoveKeepsTheLabels) {
    const std::string url = store_->baseUrl();
    struct Case {
        const char* name;
        int pagesBefore;  // ">" presses that succeed first
        std::function<void(Console::TForm1&)> breakIt;
        QPushButton* Console::TForm1::*button;
        std::string labels;
        std::string message;
    };
    const Case cases[] = {
        {"next, kalvex gone", 1,
         [](Console::TForm1& f) { f.VqConnection.BaseURL = "http://127.0.0.1:" + std::to_string(ClosedPort()); },
         &Console::TForm1::btnProxima, "002/10", "Uma conexão com o servidor não pôde ser estabelecida!"},
        {"previous, key refused", 1, [](Console::TForm1& f) { f.VqConnection.SecurityKey = "outra"; },
         &Console::TForm1::btnAnterior, "002/10", "VqServer Error -> Not authorized!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->VqConnection.SecurityKey = nemtortest::kKey;
        form->btnExecute->click();
        for (int i = 0; i < c.pagesBefore; ++i) form->btnProxima->click();
        ASSERT_EQ(Labels(), c.labels);
        ASSERT_TRUE(errors.empty()) << errors.front();
        const std::size_t sent = bodies.size();

        c.breakIt(*form);
        (form.get()->*c.button)->click();
        EXPECT_EQ(bodies.size(), sent + 1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], c.message);
        EXPECT_EQ(Labels(), c.labels);
        EXPECT_EQ(form->sDBGrid1->model()->rowCount(), 0);
        errors.clear();

        // The page did not move either: "<" now (the table is closed, so
        // nothing is sent) shows the page the failed move started from.
        form->btnAnterior->click();
        EXPECT_EQ(bodies.size(), sent + 1);
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(Labels(), c.labels.substr(0, 3) + "/0");
        EXPECT_EQ(form->VqMemTable.VqBase().Pagination().CurrentPage(), std::stoi(c.labels.substr(0, 3)));
    }
}

// A statement the console cannot send is refused before anything changes:
// both grids keep the rows and the labels their values, the picture box
// stays ticked, and the page buttons still page the last statement sent.
// The message says how to write it instead.
TEST_F(ConsoleWindow, RefusedStatementKeepsGridsAndLabels) {
    form->btnExecute->click();
    form->btnProxima->click();
    form->checkMostrarImg->setChecked(true);
    ASSERT_EQ(Labels(), "002/10");
    ASSERT_TRUE(errors.empty()) << errors.front();
    const std::size_t sent = bodies.size();
    for (const char* sql : {"select * from NM_PICS where NOME = \"produto 1\"", "select 'a\\b' from NM_PICS"}) {
        SCOPED_TRACE(sql);
        form->mm_sql->setPlainText(sql);
        form->btnExecute->click();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0],
                  "SQL with a double quote (\") or a backslash (\\) cannot be sent to the server! "
                  "Write texts between single quotes ('text'); a backslash cannot be sent at all.");
        errors.clear();
        EXPECT_EQ(bodies.size(), sent);
        EXPECT_EQ(Labels(), "002/10");
        EXPECT_TRUE(form->checkMostrarImg->isChecked());
        EXPECT_TRUE(form->VqMemTable.Active());
        for (QTableView* grid : {form->sDBGrid1, form->DBGrid1}) {
            EXPECT_EQ(grid->model()->rowCount(), 10);
            EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "produto 11");
        }
        EXPECT_EQ(form->FDMemTable1.RecordCount(), 10u);
    }
    form->btnProxima->click();
    EXPECT_EQ(Labels(), "003/5");
    EXPECT_EQ(bodies.size(), sent + 1);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ConsoleWindow, ColumnsFitHeadersAndThePageOnScreen) {
    // A long header over short numbers, a short header over values that
    // grow from page 1 to page 2 beyond any sensible width, and names.
    const QString longText = QString("comprido ").repeated(20);
    form->mm_sql->setPlainText("select ID as UM_NOME_DE_COLUNA_BEM_COMPRIDO,\ncase when ID > 10 then '" + longText +
                               "' else 'curto' end as V, NOME\nfrom NM_PICS order by ID");
    form->btnExecute->click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(Labels(), "001/10");
    for (QTableView* grid : {form->sDBGrid1, form->DBGrid1}) {
        SCOPED_TRACE(grid == form->sDBGrid1 ? "first grid" : "second grid");
        ASSERT_GT(HeaderTextWidth(grid, 0), 100);  // a font that measures
        EXPECT_GE(grid->columnWidth(0), HeaderTextWidth(grid, 0));
        EXPECT_GE(grid->columnWidth(1), CellTextWidth(grid, 0, 1));
        EXPECT_LT(grid->columnWidth(1), grid->columnWidth(0) / 2);  // sized to "curto", not to the widest
        EXPECT_GE(grid->columnWidth(2), CellTextWidth(grid, 9, 2));  // "produto 10"
    }
    form->btnProxima->click();
    ASSERT_EQ(Labels(), "002/10");
    for (QTableView* grid : {form->sDBGrid1, form->DBGrid1}) {
        EXPECT_GT(CellTextWidth(grid, 0, 1), 400);
        EXPECT_EQ(grid->columnWidth(1), 320);  // the longest text stops here
        EXPECT_GE(grid->columnWidth(0), HeaderTextWidth(grid, 0));
    }
    form->btnAnterior->click();
    for (QTableView* grid : {form->sDBGrid1, form->DBGrid1})
        EXPECT_LT(grid->columnWidth(1), grid->columnWidth(0) / 2);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConsoleWindow, ChangesThroughTheGridsAreRefusedBeforeSending) {
    form->btnExecute->click();
    const std::size_t sent = bodies.size();
    struct Case {
        QTableView* Console::TForm1::*grid;
        Qt::Key key;
    };
    const Case cases[] = {{&Console::TForm1::sDBGrid1, Qt::Key_Delete}, {&Console::TForm1::sDBGrid1, Qt::Key_F2},
                          {&Console::TForm1::sDBGrid1, Qt::Key_Insert}, {&Console::TForm1::DBGrid1, Qt::Key_Delete},
                          {&Console::TForm1::DBGrid1, Qt::Key_F2},      {&Console::TForm1::DBGrid1, Qt::Key_Insert}};
    form->sDBGrid1->setCurrentIndex(form->DataSource->index(2, 1));
    form->DBGrid1->setCurrentIndex(form->DataSource->index(5, 0));
    for (const Case& c : cases) {
        QTableView* grid = form.get()->*c.grid;
        SCOPED_TRACE(std::string(grid == form->sDBGrid1 ? "first grid, key " : "second grid, key ") +
                     std::to_string(c.key));
        errors.clear();
        grid->setFocus();
        QTest::keyClick(grid, c.key);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "TableName not defined!");
        // Nothing sent, nothing changed, both grids where they were.
        EXPECT_EQ(bodies.size(), sent);
        EXPECT_EQ(form->VqMemTable.state(), db::Dataset::State::Browse);
        EXPECT_EQ(form->DataSource->rowCount(), 10);
        EXPECT_EQ(form->DataSource->index(2, 1).data().toString(), "produto 3");
        EXPECT_EQ(form->sDBGrid1->currentIndex().row(), 2);
        EXPECT_EQ(form->VqMemTable.recNo(), 2u);
        EXPECT_EQ(form->DBGrid1->currentIndex().row(), 5);
        EXPECT_EQ(form->FDMemTable1.RecNo(), 5u);
        EXPECT_EQ(Labels(), "001/10");
    }
    EXPECT_EQ(store_->store.one("select count(*) from NM_PICS"), "25");
}

TEST_F(ConsoleWindow, PictureFollowsKeyPresses) {
    const QImage expected = QImage::fromData(PicturePng(), "PNG");
    form->btnExecute->click();
    form->checkMostrarImg->setChecked(true);
    EXPECT_FALSE(form->edtNomeImagem->isHidden());
    EXPECT_TRUE(form->ImageProd->Picture().isNull());  // only keys bring pictures

    form->sDBGrid1->setFocus();
    QTest::keyClick(form->sDBGrid1, Qt::Key_Down);  // row 2 has no picture
    EXPECT_EQ(form->sDBGrid1->currentIndex().row(), 1);
    EXPECT_TRUE(form->ImageProd->Picture().isNull());
    QTest::keyClick(form->sDBGrid1, Qt::Key_Up);
    ASSERT_FALSE(form->ImageProd->Picture().isNull());
    EXPECT_EQ(form->ImageProd->Picture(), expected);
    QTest::keyClick(form->sDBGrid1, Qt::Key_Down);
    EXPECT_TRUE(form->ImageProd->Picture().isNull());
    QTest::keyClick(form->sDBGrid1, Qt::Key_Up);
    EXPECT_FALSE(form->ImageProd->Picture().isNull());

    // Unticking clears it; Execute unticks and hides the field name.
    form->checkMostrarImg->setChecked(false);
    EXPECT_TRUE(form->ImageProd->Picture().isNull());
    form->checkMostrarImg->setChecked(true);
    form->btnExecute->click();
    EXPECT_FALSE(form->checkMostrarImg->isChecked());
    EXPECT_TRUE(form->edtNomeImagem->isHidden());
    EXPECT_TRUE(errors.empty());

    form->checkMostrarImg->setChecked(true);
    form->edtNomeImagem->setText("FOTO");
    QTest::keyClick(form->sDBGrid1, Qt::Key_Down);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "Field 'FOTO' not found");
}

// The README's example on the demo's rows: the Coca-Cola can's picture in
// COMP_PRODUTO.IMAGEM shows, and the product picture route serves the same
// picture.
TEST_F(ConsoleWindow, TheDemoPictureShowsAndIsServed) {
    form->mm_sql->setPlainText("select * from COMP_PRODUTO");
    form->btnExecute->click();
    form->checkMostrarImg->setChecked(true);
    form->edtNomeImagem->setText("IMAGEM");
    form->sDBGrid1->setFocus();
    QTest::keyClick(form->sDBGrid1, Qt::Key_Down);
    EXPECT_EQ(errors, std::vector<std::string>{});
    const QImage shown = form->ImageProd->Picture();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(56, 88));

    const auto served = store_->store.http().get("/produtos/1/imagem");
    ASSERT_EQ(served.status, 200) << served.body;
    const QImage picture = QImage::fromData(QByteArray(served.body.data(), static_cast<qsizetype>(served.body.size())));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture, shown);
}

// The window's own way of showing a failure: a critical box titled "nemtor"
// with the message as plain text, so that a server's message holding what
// looks like markup reads as it was sent.
TEST_F(ConsoleWindow, FailuresShowInABoxAsPlainText) {
    Console::TForm1 own(Console::TConsoleSettings{nemtortest::kKey, store_->baseUrl()});
    const QString message = "VqServer Error -> <b>Table unknown</b>\nwhere A < B";
    struct Shown {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
    };
    std::vector<Shown> shown;
    // The box runs its own event loop: it is read and closed from there.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat()});
        box->done(QMessageBox::Ok);
    });
    watch.start();
    own.ShowError(message);
    watch.stop();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "nemtor");
    EXPECT_EQ(shown[0].text, message);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[0].format, Qt::PlainText);
}

// The page size takes digits only, as they are typed.
TEST_F(ConsoleWindow, PageSizeTakesDigitsOnly) {
    form->edtLimit->clear();
    QTest::keyClicks(form->edtLimit, "7a-,5 x");
    EXPECT_EQ(form->edtLimit->text(), "75");
    form->btnExecute->click();
    EXPECT_NE(bodies.back().find("\"limit\":75}"), std::string::npos) << bodies.back();
    EXPECT_TRUE(errors.empty());
}

// Run under Xvfb by its own ctest entry; a person looks at the pictures:
// nemtor-window.png, the demo's products with whole headers, and
// nemtor-picture.png, a row's picture beside the grid.
TEST_F(ConsoleWindow, Screenshot) {
    ASSERT_EQ(qgetenv("QT_QPA_PLATFORM").toStdString(), "xcb") << "needs a display (run through xvfb-run)";
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto shoot = [this](const char* name) {
        QTest::qWait(200);
        const QImage shot = form->screen()->grabWindow(form->winId()).toImage();
        EXPECT_TRUE(shot.save(QString(NEMTOR_SHOT_DIR) + "/" + name));
        EXPECT_EQ(shot.size(), QSize(1221, 742));
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 50);
    };

    form->mm_sql->setPlainText("select * from PRODUTOS");
    form->btnExecute->click();
    ASSERT_EQ(Labels(), "001/10");
    ASSERT_GT(form->DataSource->columnCount(), 10);
    for (int c = 0; c < form->DataSource->columnCount(); ++c)
        for (QTableView* grid : {form->sDBGrid1, form->DBGrid1})
            EXPECT_GE(grid->columnWidth(c), HeaderTextWidth(grid, c)) << c;
    shoot("nemtor-window.png");

    form->mm_sql->setPlainText("Select *\nFrom NM_PICS order by ID");
    form->btnExecute->click();
    form->checkMostrarImg->setChecked(true);
    form->sDBGrid1->setFocus();
    QTest::keyClick(form->sDBGrid1, Qt::Key_Down);
    QTest::keyClick(form->sDBGrid1, Qt::Key_Up);
    ASSERT_FALSE(form->ImageProd->Picture().isNull());
    shoot("nemtor-picture.png");
    EXPECT_TRUE(errors.empty());
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
