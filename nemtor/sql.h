#pragma once
// The console's one window: a base URL, a page size and a SQL text; Execute
// sends the SQL to kalvex's "/quelo" and the rows appear in two grids, one
// page at a time, with the picture held in a named field of the current row.
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>

#include "nemtor/client/vq_connection.h"
#include "nemtor/client/vq_mem_table.h"
#include "nemtor/client/vq_table_model.h"
#include "nemtor/console_settings.h"

namespace Console {

// A picture box that shows its picture centred, scaled down to fit and
// keeping its proportions.
class TPictureBox : public QLabel {
public:
    explicit TPictureBox(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    void ClearPicture() { SetPicture(QImage()); }
    const QImage& Picture() const { return FPicture; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Redraw();
    QImage FPicture;
};

class TForm1 : public QWidget {
public:
    explicit TForm1(const TConsoleSettings& settings, QWidget* parent = nullptr);
    ~TForm1() override;

    // Left column.
    QPushButton* btnExecute;
    QPushButton* btnClose;
    QCheckBox* checkPaginar;
    QLineEdit* edtLimit;
    QLabel* Label2;
    QLabel* lblRegistros;
    QPushButton* btnAnterior;
    QLabel* lblPagina;
    QPushButton* btnProxima;
    // Top right.
    QLabel* Label1;
    QLineEdit* edtCaminhoServidor;
    QCheckBox* checkMostrarImg;
    QLineEdit* edtNomeImagem;
    QPlainTextEdit* mm_sql;
    // Lower area.
    QTableView* sDBGrid1;
    QFrame* Panel7;
    TPictureBox* ImageProd;
    QTableView* DBGrid1;

    // Components without a face.
    Vq::TVqConnection VqConnection;
    Vq::TVqMemTable VqMemTable;
    Vq::TVqCloneCursor FDMemTable1;
    Vq::TVqTableModel* DataSource;

    // How a handler's failure reaches the user: a message box with the text
    // as plain text. Replaceable so the window can be driven without a person.
    std::function<void(const QString&)> ShowError;

    void FormCreate();
    void btnExecuteClick();
    void btnCloseClick();
    void btnAnteriorClick();
    void btnProximaClick();
    void checkPaginarClick();
    void Mostrarimagem();
    void StatusPage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The parts of the window, built by the constructor in this order.
    void SetUpWindow();  // title, font, size, and how failures are shown
    void SetUpData(const TConsoleSettings& settings);  // the connection, the memory table, the grids' model
    QWidget* BuildCommands();  // left column: Execute, Close, paging and the labels
    QWidget* BuildStatement(const TConsoleSettings& settings);  // top right: base URL, picture field, SQL
    QLayout* BuildResults();  // the two grids and the picture
    void LayOut(QLayout* top, QLayout* bottom);
    void FollowCurrentRows();  // the grids' current rows and the tables' records
    void ConnectCommands();    // buttons, check boxes and the grids' keys

    // Runs a handler; a failure is shown and the window stays usable.
    void Guarded(const std::function<void()>& handler);
    void ShowPicture();
    // Delete, F2 (edit) and Insert in a grid: the change goes through the
    // memory table, whose engine refuses it while the form names no table.
    void ChangeThroughGrid(QTableView* grid, int key);
};

}  // namespace Console
