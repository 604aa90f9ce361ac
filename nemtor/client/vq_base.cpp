/*
 * Client side of a dataset whose SQL runs on a remote server: each request is a JSON envelope
 * posted over HTTP. RequestOpen sends the SQL, parameters and page and keeps the returned
 * definitions and rows; LoadFieldDefs then shapes the still inactive dataset and LoadData fills
 * it. Edits are collected by AddItem, sent together by RequestPersistence and dropped by
 * ClearItems. Changing the SQL lines rebuilds the parameter list. Missing settings and server
 * refusals both surface as EVqClientError.
 */
#include "nemtor/client/vq_base.h"

#include <algorithm>

#include "nemtor/client/vq_mem_table.h"
#include "platform/db/query.h"
#include "vq/vq_utils.h"

namespace Vq {

using jsonlib::IRJSONArray;
using jsonlib::IRJSONObject;
using jsonlib::TRJSONUtils;

namespace {

const jsonlib::TRJSONDialect& Client() { return jsonlib::TRJSONDialect::Client(); }

[[noreturn]] void Raise(const std::string& message) { throw EVqClientError(message); }

// kalvex escapes its "message" so that quotes and line breaks in a database
// message keep the answer valid JSON; the person reads it unescaped. A text
// that does not decode (a server that sends it raw with a stray "\u") is
// shown as it came rather than hidden behind a decoding error.
std::string ServerMessage(const std::string& text) {
    try {
        return TRJSONUtils::Decode(text);
    } catch (const std::exception&) {
        return text;
    }
}

// Trims the slashes on both sides of the joint, so "api/" and "/query" give "api/query".
std::string JoinUrl(const std::string& base, const std::string& resource) {
    std::string_view b = base, r = resource;
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    while (!r.empty() && r.front() == '/') r.remove_prefix(1);
    return std::string(b) + "/" + std::string(r);
}

}  // namespace

// ---- paging ---------------------------------------------------------------------------

void TVqPagination::SetCurrentPage(std::int32_t value) {
    if (value == FCurrentPage) return;
    // Pages count from 1; 0 or a negative number becomes 1.
    FCurrentPage = value <= 0 ? 1 : value;
}

// The number of pages is not known here, so the next one is simply opened and, if empty, left
// again: from a last page 4 it opens 5, finds no rows and reopens 4. Should that step back fail,
// the inner MoveTo restores 5 and the outer one then 4.
void TVqPagination::NextPage() {
    if (!Active || !FDataSet || !FDataSet->Active()) return;
    MoveTo(FCurrentPage + 1, [this] {
        if (FDataSet->RecordCount() == 0 && FCurrentPage > 1) PreviousPage();
    });
}

void TVqPagination::PreviousPage() {
    if (!Active || !FDataSet || !FDataSet->Active() || FCurrentPage <= 1) return;
    MoveTo(std::max(1, FCurrentPage - 1), [] {});
}

void TVqPagination::MoveTo(std::int32_t page, const std::function<void()>& afterOpen) {
    // A move that fails (the server gone, the key refused) leaves the page
    // where it was: the table is closed then, and the next move or the
    // labels must not start from a page that was never shown.
    const std::int32_t from = FCurrentPage;
    try {
        FDataSet->Close();
        // The page must be set before Open, since RequestOpen writes it into the envelope.
        FCurrentPage = page;
        FDataSet->Open();
        afterOpen();
    } catch (...) {
        FCurrentPage = from;
        throw;
    }
}

// ---- SQL lines ------------------------------------------------------------------------

void TVqSQLStrings::Clear() {
    FLines.clear();
    Changed();
}

void TVqSQLStrings::Add(std::string_view line) {
    FLines.emplace_back(line);
    Changed();
}

// Accepts CR, LF or the pair as one line break. Two breaks in a row keep an empty line between
// them, while a break at the very end adds none. Changed runs once, after the last line, so the
// parameters are not rebuilt from half a statement.
void TVqSQLStrings::SetText(std::string_view text) {
    FLines.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        FLines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) FLines.emplace_back(text.substr(start));
    Changed();
}

// Every line gets a break, the last one too, so the text is never empty once a line exists;
// CheckSQL trims it for that reason.
std::string TVqSQLStrings::Text() const {
    std::string out;
    for (const std::string& line : FLines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void TVqSQLStrings::Assign(const TVqSQLStrings& other) {
    // Assigning the lines to themselves must not reach Changed, which would discard the
    // parameters.
    if (&other == this) return;
    FLines = other.FLines;
    Changed();
}

// ---- engine ---------------------------------------------------------------------------

TVqBase::TVqBase(TVqMemTable* dataset, TVqParams* params)
    : FDataSet(dataset),
      FParams(params),
      FSQL([this] { OnActionParams(); }),
      FFieldDefs(jsonlib::TRJSONArray::New(Client())),
      FData(jsonlib::TRJSONArray::New(Client())),
      FPagination(dataset),
      FItems(jsonlib::TRJSONArray::New(Client())) {}

// Parameters are made anew from the names in the SQL, with unknown type; values set earlier are
// lost, so the SQL has to be complete before values are given.
void TVqBase::OnActionParams() {
    if (!FParams) return;
    FParams->Clear();
    for (const std::string& name : db::parseNamedParams(FSQL.Text()).names)
        FParams->CreateParam(db::FieldKind::ftUnknown, name, TParamType::ptInput);
}

void TVqBase::SetSQL(const TVqSQLStrings& lines) {
    if (&lines == &FSQL) return;
    if (FDataSet && FDataSet->Active()) FDataSet->Close();
    FSQL.Assign(lines);
    if (!FParams || !FDataSet) return;
    // Assign has just recreated the parameters without types, so each takes the kind of the field
    // with the same name, if there is one.
    for (TVqParam& p : FParams->Items())
        for (const db::Field& f : FDataSet->FieldDefs())
            if (SameText(f.name, p.Name)) p.DataType = f.kind;
}

void TVqBase::ValidateConnection() {
    if (!Connection) Raise("VqConnection not defined!");
    // Runs before the checks, so that they see the settings as this call leaves them.
    Connection->DoBeforeConnect();
    if (TRJSONUtils::Trim(Connection->BaseURL).empty()) Raise("VqConnection/BaseUrl not defined!");
    if (TRJSONUtils::Trim(Connection->Resource).empty()) Raise("VqConnection Resource name not defined!");
}

void TVqBase::CheckSendable(std::string_view sql) {
    // The SQL travels unescaped, as the server expects it; a quote or a
    // backslash would break the envelope and the server would refuse it
    // with a bare 400, so say why here instead, and what to write.
    if (sql.find_first_of("\"\\") != std::string_view::npos)
        Raise("SQL with a double quote (\") or a backslash (\\) cannot be sent to the server! "
              "Write texts between single quotes ('text'); a backslash cannot be sent at all.");
}

void TVqBase::CheckSQL() {
    if (!FDataSet) Raise("DataSet not defined!");
    const std::string text = FSQL.Text();
    if (TRJSONUtils::Trim(text).empty()) Raise("SQL not defined!");
    CheckSendable(text);
}

IRJSONObject TVqBase::NewEnvelope(std::string_view service) {
    IRJSONObject e = jsonlib::TRJSONObject::New(Client());
    e->Put("service", service);
    e->Put("securitykey", Connection->SecurityKey);
    e->Put("mycontent", Connection->MyContent);
    return e;
}

IRJSONObject TVqBase::Send(const IRJSONObject& envelope) {
    THttpRequest request;
    request.ProxyServer = Connection->ProxyServer;
    request.ProxyPassword = Connection->ProxyPassword;
    request.ProxyUserName = Connection->ProxyUserName;
    request.ProxyPort = Connection->ProxyPort;
    request.Url = JoinUrl(TRJSONUtils::LowerCase(Connection->BaseURL), TRJSONUtils::LowerCase(Connection->Resource));
    request.UserName = Connection->UserName;
    request.Password = Connection->Password;
    request.Body = envelope->Stringify();
    request.ContentType = "application/json";
    // A Poster, when set, takes the place of the real HTTP call.
    const THttpResponse response = Poster ? Poster(request) : HttpPost(request);

    if (response.StatusCode != 200) {
        if (response.StatusCode == 0) Raise("Uma conexão com o servidor não pôde ser estabelecida!");
        Raise("Response Error Status Code -> " + std::to_string(response.StatusCode));
    }
    if (!jsonlib::TRJSONValidate::IsJSONObject(response.Content)) Raise("JSON Response invalid!");
    IRJSONObject answer = jsonlib::TRJSONObject::New(Client())->Parse(response.Content);
    // Status 200 does not yet mean success: the server can refuse in the body, and its message
    // becomes the exception text.
    if (!answer->GetValues("success")->AsBoolean()) Raise(ServerMessage(answer->GetValues("message")->AsString()));
    return answer;
}

bool TVqBase::RequestOpen() {
    // False tells the caller that nothing was requested; failures come as exceptions.
    if (!Active) return false;
    ValidateConnection();
    CheckSQL();
    IRJSONObject e = NewEnvelope("open");
    e->Put("sql", FSQL.Text());
    e->Put("params", TVqUtils::ParamsToJSONArray(FParams, TVqSide::Client));
    e->Put("paginated", FPagination.Active);
    e->Put("currentpage", FPagination.CurrentPage());
    e->Put("limit", FPagination.Limit);
    IRJSONObject answer = Send(e);
    // Both arrays are read before either member changes, so an answer that fails here leaves the
    // earlier definitions and rows together.
    IRJSONArray defs = answer->GetValues("fielddefs")->AsArray();
    IRJSONArray data = answer->GetValues("data")->AsArray();
    FFieldDefs = defs;
    FData = data;
    return true;
}

// Independent of Active. The answer is discarded, so returning normally is the only sign of
// success.
void TVqBase::ExecSQL() {
    ValidateConnection();
    CheckSQL();
    IRJSONObject e = NewEnvelope("execsql");
    e->Put("sql", FSQL.Text());
    e->Put("params", TVqUtils::ParamsToJSONArray(FParams, TVqSide::Client));
    Send(e);
}

// With nothing to send it reports true. The items stay in the list after sending as well as after
// a failure, until ClearItems is called.
bool TVqBase::RequestPersistence() {
    if (!Active || FItems->Count() == 0) return true;
    ValidateConnection();
    if (TRJSONUtils::Trim(TableName).empty()) Raise("TableName not defined!");
    if (TRJSONUtils::Trim(PrimaryKey).empty()) Raise("PrimaryKey not defined!");
    IRJSONObject e = NewEnvelope("persistence");
    e->Put("table_name", TableName);
    e->Put("record", FItems);
    Send(e);
    return true;
}

// Splits at commas, trims and skips empty pieces. Only a piece starting with an ASCII letter is
// lower-cased: ID, "Seq",, gives id and "Seq" with its quotes and case kept.
void TVqBase::DecodePrimaryKey(std::string_view text, std::vector<std::string>& list) {
    list.clear();
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = TRJSONUtils::Trim(text.substr(0, comma));
        if (!piece.empty()) {
            const char c = piece.front();
            const bool asciiLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            list.push_back(asciiLetter ? TRJSONUtils::LowerCase(piece) : std::string(piece));
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

void TVqBase::AddItem(TVqOperation operation, const TVqMemTable& dataset) {
    std::vector<std::string> keys;
    DecodePrimaryKey(PrimaryKey, keys);
    FItems->Put(TVqUtils::DataSetToJSONSaveDelete(operation, &dataset, keys, AutoInc, TVqSide::Client));
}

void TVqBase::ClearItems() { FItems->Clear(); }

void TVqBase::LoadFieldDefs() {
    if (!FDataSet || FFieldDefs->Count() == 0) return;
    // Definitions are loaded only into a closed dataset; an empty list returns earlier, whatever
    // the state.
    if (FDataSet->Active()) Raise("The DataSet can not be active.");
    TVqUtils::JSONArrayToFieldDefs(FFieldDefs, &FDataSet->FieldDefs(), TVqSide::Client);
}

void TVqBase::LoadData() {
    // Without rows the dataset is left untouched.
    if (!FDataSet || FData->Count() == 0) return;
    TVqUtils::JSONArrayToDataSet(FData, FDataSet, TVqSide::Client);
}

}  // namespace Vq
