#pragma once
// The request engine of one memory table: SQL text and its parameters, the
// paging state, the queue of record changes, and the three requests
// "open", "execsql" and "persistence" with the checks of their answers.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jsonlib/rjson.h"
#include "nemtor/client/vq_connection.h"
#include "nemtor/client/vq_http.h"
#include "vq/vq_params.h"
#include "vq/vq_types.h"

namespace Vq {

class TVqMemTable;

// The page an "open" asks for. Moving reopens the table, so each move is
// one "open" request (two when paging forward reaches an empty page).
class TVqPagination {
public:
    explicit TVqPagination(TVqMemTable* dataset) : FDataSet(dataset) {}

    bool Active = true;
    std::int32_t Limit = 50;
    std::int32_t CurrentPage() const { return FCurrentPage; }
    // Where the next open starts; 0 or less is 1. Reopens nothing.
    void SetCurrentPage(std::int32_t value);

    void NextPage();
    void PreviousPage();
    void Restart() { FCurrentPage = 1; }

private:
    // Reopens the table on `page`, then runs afterOpen; on any failure the
    // page is the one the move started from.
    void MoveTo(std::int32_t page, const std::function<void()>& afterOpen);

    TVqMemTable* FDataSet;
    std::int32_t FCurrentPage = 1;
};

// The SQL text as a list of lines that runs an action after every change.
class TVqSQLStrings {
public:
    explicit TVqSQLStrings(std::function<void()> action = {}) : FAction(std::move(action)) {}

    void Clear();
    void Add(std::string_view line);
    // Cut at CR LF, LF or CR; a final line break adds no empty line.
    void SetText(std::string_view text);
    // Every line followed by CR LF.
    std::string Text() const;
    void Assign(const TVqSQLStrings& other);
    std::size_t Count() const { return FLines.size(); }

private:
    void Changed() {
        if (FAction) FAction();
    }
    std::vector<std::string> FLines;
    std::function<void()> FAction;
};

class TVqBase {
public:
    // The posting function is replaceable so a test can count what is sent.
    using TPoster = std::function<THttpResponse(const THttpRequest&)>;

    TVqBase(TVqMemTable* dataset, TVqParams* params);
    TVqBase(const TVqBase&) = delete;
    TVqBase& operator=(const TVqBase&) = delete;

    std::string About() const { return GetClientVersion(); }
    bool Active = true;
    TVqConnection* Connection = nullptr;
    TVqSQLStrings& SQL() { return FSQL; }
    const TVqSQLStrings& SQL() const { return FSQL; }
    // Other lines replace the text: the table closes, and a parameter named
    // as one of its fields takes that field's type.
    void SetSQL(const TVqSQLStrings& lines);
    TVqPagination& Pagination() { return FPagination; }
    std::string TableName;
    std::string PrimaryKey;
    bool AutoInc = false;
    bool Loading = false;

    void ValidateConnection();
    bool RequestOpen();
    void ExecSQL();
    bool RequestPersistence();
    void AddItem(TVqOperation operation, const TVqMemTable& dataset);
    void ClearItems();
    static void DecodePrimaryKey(std::string_view text, std::vector<std::string>& list);
    // Refuses SQL that the envelope cannot carry (a double quote or a
    // backslash), saying how to write it instead; the requests check it
    // too, a caller may check first and change nothing before it passes.
    static void CheckSendable(std::string_view sql);
    void LoadFieldDefs();
    void LoadData();
    void OnActionParams();

    const jsonlib::IRJSONArray& FieldDefs() const { return FFieldDefs; }
    const jsonlib::IRJSONArray& Data() const { return FData; }
    const jsonlib::IRJSONArray& Items() const { return FItems; }

    TPoster Poster;  // HttpPost unless replaced

private:
    void CheckSQL();
    jsonlib::IRJSONObject NewEnvelope(std::string_view service);
    jsonlib::IRJSONObject Send(const jsonlib::IRJSONObject& envelope);

    TVqMemTable* FDataSet;
    TVqParams* FParams;
    TVqSQLStrings FSQL;
    jsonlib::IRJSONArray FFieldDefs;
    jsonlib::IRJSONArray FData;
    TVqPagination FPagination;
    jsonlib::IRJSONArray FItems;
};

}  // namespace Vq
