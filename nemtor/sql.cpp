#include "nemtor/sql.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "platform/db/connection.h"
#include "platform/text/convert.h"

namespace Console {

// ---- picture box ------------------------------------------------------------------------

TPictureBox::TPictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TPictureBox::SetPicture(const QImage& picture) {
    FPicture = picture;
    Redraw();
}

void TPictureBox::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Redraw();
}

void TPictureBox::Redraw() {
    if (FPicture.isNull()) {
        clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(FPicture);
    if (pixmap.width() > width() || pixmap.height() > height())
        pixmap = pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(pixmap);
}

// ---- window -----------------------------------------------------------------------------

namespace {

QFont Bold(QFont font) {
    font.setBold(true);
    return font;
}

void SetUpGrid(QTableView* grid, QAbstractItemModel* model) {
    grid->setModel(model);
    // Rows are only looked at here: the form names no table to write to.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setShowGrid(true);
    grid->horizontalHeader()->setSectionsClickable(true);
    grid->horizontalHeader()->setHighlightSections(true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->verticalHeader()->setFixedWidth(12);
    grid->setTabKeyNavigation(true);
}

// Columns as wide as their header and the widest value of the page on
// screen, so names such as VALORUNIT_PRODUTO read whole; a long text stops
// at a width that still leaves room for the other columns.
constexpr int kMaxColumnWidth = 320;

void SizeColumns(QTableView* grid) {
    QAbstractItemModel* model = grid->model();
    if (model->columnCount() == 0) return;
    grid->resizeColumnsToContents();
    // The header of the current column is drawn in bold: it must fit too,
    // with a little room so that a title does not touch the next one.
    QHeaderView* header = grid->horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int room = boldMetrics.averageCharWidth();
    for (int c = 0; c < model->columnCount(); ++c) {
        const int title = boldMetrics.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + margins;
        grid->setColumnWidth(c, std::min(std::max(grid->columnWidth(c), title) + room, kMaxColumnWidth));
    }
}

}  // namespace

TForm1::TForm1(const TConsoleSettings& settings, QWidget* parent) : QWidget(parent) {
    setWindowTitle("z");
    QFont font("Segoe UI");
    font.setPixelSize(13);
    setFont(font);
    resize(1221, 742);

    ShowError = [this](const QString& text) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("nemtor"), text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };

    VqConnection.Resource = "quelo";
    VqConnection.SecurityKey = settings.SecurityKey;
    VqConnection.BaseURL = settings.BaseURL;
    VqMemTable.VqBase().Connection = &VqConnection;
    VqMemTable.VqBase().Pagination().Limit = 10;
    DataSource = new Vq::TVqTableModel(VqMemTable, this);

    // Left column.
    auto* left = new QWidget(this);
    left->setFixedSize(264, 216);
    btnExecute = new QPushButton("Execute", left);
    btnExecute->setFont(Bold(font));
    btnClose = new QPushButton("Close", left);
    btnClose->setFont(Bold(font));
    checkPaginar = new QCheckBox("paginar?", left);
    checkPaginar->setChecked(true);
    edtLimit = new QLineEdit("10", left);
    edtLimit->setAlignment(Qt::AlignCenter);
    edtLimit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtLimit));
    Label2 = new QLabel("Registros", left);
    lblRegistros = new QLabel("000", left);
    lblRegistros->setFont(Bold(font));
    btnAnterior = new QPushButton("<", left);
    btnAnterior->setFont(Bold(font));
    btnAnterior->setFlat(true);
    lblPagina = new QLabel("000", left);
    lblPagina->setFont(Bold(font));
    lblPagina->setAlignment(Qt::AlignCenter);
    btnProxima = new QPushButton(">", left);
    btnProxima->setFont(Bold(font));
    btnProxima->setFlat(true);
    for (QPushButton* b : {btnExecute, btnClose}) b->setMinimumHeight(34);

    auto* leftLayout = new QGridLayout(left);
    leftLayout->setContentsMargins(8, 8, 8, 8);
    leftLayout->addWidget(btnExecute, 0, 0, 1, 3);
    leftLayout->addWidget(btnClose, 1, 0, 1, 3);
    leftLayout->addWidget(checkPaginar, 2, 0, 1, 2);
    leftLayout->addWidget(edtLimit, 2, 2);
    leftLayout->addWidget(Label2, 3, 0, 1, 2);
    leftLayout->addWidget(lblRegistros, 3, 2, Qt::AlignCenter);
    leftLayout->addWidget(btnAnterior, 4, 0);
    leftLayout->addWidget(lblPagina, 4, 1);
    leftLayout->addWidget(btnProxima, 4, 2);

    // Top right.
    auto* right = new QWidget(this);
    Label1 = new QLabel("BaseURL:", right);
    edtCaminhoServidor = new QLineEdit(QString::fromStdString(settings.BaseURL), right);
    edtCaminhoServidor->setFixedWidth(650);
    checkMostrarImg = new QCheckBox("mostrar imagem do campo:", right);
    edtNomeImagem = new QLineEdit("IMAGEM", right);
    edtNomeImagem->setFixedWidth(140);
    mm_sql = new QPlainTextEdit(right);
    mm_sql->setFrameShape(QFrame::NoFrame);
    QFont sqlFont("Segoe UI");
    sqlFont.setPixelSize(21);
    mm_sql->setFont(sqlFont);
    mm_sql->setPlainText("Select *\nFrom Comp_produto");

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(Label1);
    addressRow->addWidget(edtCaminhoServidor);
    addressRow->addStretch(1);
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addWidget(checkMostrarImg);
    pictureRow->addWidget(edtNomeImagem);
    pictureRow->addStretch(1);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 8, 8, 0);
    rightLayout->addLayout(addressRow);
    rightLayout->addLayout(pictureRow);
    rightLayout->addWidget(mm_sql, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(left);
    top->addWidget(right, 1);

    // Lower area. The second grid and the picture share the panel, so the
    // picture is never hidden behind the grid.
    sDBGrid1 = new QTableView(this);
    SetUpGrid(sDBGrid1, DataSource);
    Panel7 = new QFrame(this);
    Panel7->setFixedWidth(613);
    DBGrid1 = new QTableView(Panel7);
    SetUpGrid(DBGrid1, DataSource);
    ImageProd = new TPictureBox(Panel7);
    auto* panelLayout = new QVBoxLayout(Panel7);
    panelLayout->setContentsMargins(10, 10, 10, 10);
    panelLayout->addWidget(DBGrid1, 1);
    panelLayout->addWidget(ImageProd, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(sDBGrid1, 1);
    bottom->addWidget(Panel7);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* topHolder = new QWidget(this);
    topHolder->setFixedHeight(216);
    topHolder->setLayout(top);
    top->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(topHolder);
    layout->addLayout(bottom, 1);

    // The memory table's current record is the first grid's; the clone's is
    // the second's.
    connect(sDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid() || !VqMemTable.Active()) return;
                if (VqMemTable.state() != db::Dataset::State::Browse) return;
                VqMemTable.MoveTo(static_cast<std::size_t>(current.row()));
            });
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) FDMemTable1.MoveTo(static_cast<std::size_t>(current.row()));
            });
    // A new set of rows starts on its first row (the table's current record
    // after an open); the first grid stays on the table's current record
    // through any other change, so a delete asked for in it is built from
    // the row the person sees.
    connect(DataSource, &QAbstractItemModel::modelReset, this, [this] {
        for (QTableView* grid : {sDBGrid1, DBGrid1}) SizeColumns(grid);
        const int rows = DataSource->rowCount();
        if (rows == 0) return;
        sDBGrid1->setCurrentIndex(DataSource->index(std::min(static_cast<int>(VqMemTable.recNo()), rows - 1), 0));
        DBGrid1->setCurrentIndex(DataSource->index(0, 0));
    });

    connect(btnExecute, &QPushButton::clicked, this, [this] { btnExecuteClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnAnterior, &QPushButton::clicked, this, [this] { btnAnteriorClick(); });
    connect(btnProxima, &QPushButton::clicked, this, [this] { btnProximaClick(); });
    connect(checkPaginar, &QCheckBox::toggled, this, [this] { checkPaginarClick(); });
    connect(checkMostrarImg, &QCheckBox::toggled, this, [this] { checkPaginarClick(); });
    sDBGrid1->installEventFilter(this);
    DBGrid1->installEventFilter(this);

    FormCreate();
}

TForm1::~TForm1() {
    // The grids and their model read the memory table, a member that dies
    // before the widget base deletes its children: they go first.
    delete sDBGrid1;
    delete DBGrid1;
    VqMemTable.BeforeDataChange.clear();
    VqMemTable.AfterDataChange.clear();
    delete DataSource;
}

void TForm1::FormCreate() { edtNomeImagem->hide(); }

void TForm1::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TForm1::StatusPage() {
    lblPagina->setText(QString("%1").arg(VqMemTable.VqBase().Pagination().CurrentPage(), 3, 10, QChar('0')));
    lblRegistros->setText(QString::number(VqMemTable.RecordCount()));
    if (checkMostrarImg->isChecked()) ShowPicture();
}

void TForm1::ShowPicture() {
    const std::string name = edtNomeImagem->text().toStdString();
    // Fails with the field-not-found text for a name the result lacks, and
    // while the table is closed.
    const db::Value& value = VqMemTable.value(std::string_view(name));
    if (value.isNull()) {
        ImageProd->ClearPicture();
        return;
    }
    const std::string bytes = value.type() == db::Value::Type::Bytes
                                  ? std::string(value.asBytes().begin(), value.asBytes().end())
                                  : value.toString();
    QImage picture;
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
        ImageProd->ClearPicture();
        throw Vq::EVqClientError("The field \"" + name + "\" holds no picture in a known format.");
    }
    ImageProd->SetPicture(picture);
}

void TForm1::btnExecuteClick() {
    Guarded(
        [this] {
            // SQL that cannot be sent is refused while the last result and
            // its labels are still on screen, and they stay.
            const std::string sql = mm_sql->toPlainText().toStdString();
            Vq::TVqBase::CheckSendable(sql);
            checkMostrarImg->setChecked(false);
            VqConnection.BaseURL = edtCaminhoServidor->text().toStdString();
            std::int32_t limit = 10;
            if (!text::tryToInt32(edtLimit->text().toStdString(), limit)) limit = 10;
            auto& paging = VqMemTable.VqBase().Pagination();
            paging.Limit = limit;
            paging.Restart();
            StatusPage();
            FDMemTable1.Close();
            VqMemTable.Close();
            VqMemTable.VqBase().SQL().Clear();
            VqMemTable.VqBase().SQL().SetText(sql);
            try {
                VqMemTable.Open();
            } catch (...) {
                // Nothing of a failed answer stays on screen.
                FDMemTable1.Close();
                VqMemTable.Close();
                throw;
            }
            FDMemTable1.CloneCursor(VqMemTable);
            StatusPage();
        });
}

void TForm1::btnCloseClick() {
    Guarded([this] { VqMemTable.Close(); });
}

void TForm1::btnAnteriorClick() {
    Guarded([this] {
        VqMemTable.VqBase().Pagination().PreviousPage();
        StatusPage();
    });
}

void TForm1::btnProximaClick() {
    Guarded([this] {
        VqMemTable.VqBase().Pagination().NextPage();
        StatusPage();
    });
}

void TForm1::checkPaginarClick() {
    VqMemTable.VqBase().Pagination().Active = checkPaginar->isChecked();
    edtNomeImagem->setVisible(checkMostrarImg->isChecked());
    // A picture stays only while pictures are asked for.
    if (!checkMostrarImg->isChecked()) ImageProd->ClearPicture();
}

void TForm1::Mostrarimagem() {
    Guarded([this] {
        if (checkMostrarImg->isChecked()) ShowPicture();
    });
}

void TForm1::ChangeThroughGrid(QTableView* grid, int key) {
    Guarded([this, grid, key] {
        if (!VqMemTable.Active()) return;
        // The change is asked of the memory table, on the record the grid
        // shows, so that its engine judges it exactly as it would any other;
        // afterwards both grids stay on the rows they were on.
        const QModelIndex first = sDBGrid1->currentIndex(), second = DBGrid1->currentIndex();
        const std::size_t current = VqMemTable.recNo();
        auto stayPut = [&] {
            const int rows = DataSource->rowCount();
            if (rows == 0 || VqMemTable.state() != db::Dataset::State::Browse) return;
            VqMemTable.MoveTo(std::min(current, static_cast<std::size_t>(rows - 1)));
            sDBGrid1->setCurrentIndex(
                DataSource->index(static_cast<int>(VqMemTable.recNo()), std::max(first.column(), 0)));
            DBGrid1->setCurrentIndex(
                DataSource->index(std::clamp(second.row(), 0, rows - 1), std::max(second.column(), 0)));
        };
        if (grid == DBGrid1 && FDMemTable1.Active() && FDMemTable1.RecNo() < VqMemTable.RecordCount())
            VqMemTable.MoveTo(FDMemTable1.RecNo());
        try {
            switch (key) {
                case Qt::Key_Delete: VqMemTable.Delete(); break;
                case Qt::Key_F2:
                    VqMemTable.Edit();
                    VqMemTable.Post();
                    break;
                case Qt::Key_Insert:
                    VqMemTable.Append();
                    VqMemTable.Post();
                    break;
                default: break;
            }
        } catch (...) {
            // A refused change leaves the record as it was.
            if (VqMemTable.state() == db::Dataset::State::Insert || VqMemTable.state() == db::Dataset::State::Edit)
                VqMemTable.Cancel();
            stayPut();
            throw;
        }
        stayPut();
    });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == sDBGrid1 || watched == DBGrid1) &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        Mostrarimagem();
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_F2 || key == Qt::Key_Insert) {
            if (event->type() == QEvent::KeyPress) ChangeThroughGrid(static_cast<QTableView*>(watched), key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace Console
