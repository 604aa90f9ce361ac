/*
 * Answers one remote-data request by turning its JSON envelope into SQL work on the engine and the
 * outcome into a result text. Resource picks the service by name; the "open" and "execsql" paths
 * run a single statement, while the three batch paths wrap all their items in one transaction. The
 * persistence paths build statements from field descriptions in GenerateScriptSQL and bind the
 * values in RunPersistenceItem. The engine's SQL text, parameters and transaction are state common
 * to all these steps, so requests on one engine have to run one after another.
 */
#include "kalvex/remotedata/vq_server_service.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "kalvex/remotedata/vq_result.h"
#include "platform/text/errors.h"
#include "vq/vq_utils.h"

namespace Vq {

using jsonlib::IRJSONArray;
using jsonlib::IRJSONObject;
using jsonlib::IRJSONValue;

namespace {

constexpr std::string_view kExecuted = "Command executed successfully.";
constexpr std::string_view kPersisted = "Successfully persistency.";

// The key is present by its exact name and its value reads as a text that is
// not empty.
bool HasText(const IRJSONObject& o, std::string_view key) {
    return o->Contains(key) && !o->GetValues(key)->AsString().empty();
}

// An array with at least one element under the exact key, else nothing.
IRJSONArray NonEmptyArray(const IRJSONObject& o, std::string_view key) {
    // Callers test the result for null, so an absent array and an empty one end in the same "not
    // found" failure.
    if (!o->Contains(key)) return nullptr;
    IRJSONArray a = o->GetValues(key)->AsArray();
    return a->Count() > 0 ? a : nullptr;
}

// Page numbers and sizes beyond 32 bits are held there, so a window's
// bounds never overflow.
std::int64_t Clamp32(std::int64_t v) {
    // Only the upper end is held: 3000000000 becomes 2147483647, while zero and negative numbers
    // pass through, so callers put in their defaults first. The product of two held numbers stays
    // below 2^62 and fits in 64 bits.
    return std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max());
}

}  // namespace

TVqServerService::TVqServerService(std::shared_ptr<IVqEngine> engine) : FVqEngine(std::move(engine)) {}

std::shared_ptr<IVqService> TVqServerService::New(std::shared_ptr<IVqEngine> engine) {
    return std::make_shared<TVqServerService>(std::move(engine));
}

std::string TVqServerService::Resource(const IRJSONObject& envelope) {
    if (!HasText(envelope, "service")) throw EVqError("Service not found!");
    if (!jsonlib::TRJSONUtils::Trim(envelope->GetValues("mycontent")->AsString()).empty())
        FVqEngine->CloseConnection();
    if (envelope->GetValues("mparamsdb")->AsObject()->GetValues("active")->AsBoolean())
        FVqEngine->CloseConnection();

    // Trimming and lower-casing make " Open " match "open". A name of blanks alone passes the
    // HasText test above, becomes empty here and ends in "Service name not found!".
    const std::string service =
        jsonlib::TRJSONUtils::LowerCase(jsonlib::TRJSONUtils::Trim(envelope->GetValues("service")->AsString()));
    if (service == "open") return DoOpen(envelope);
    if (service == "execsql") return DoExecSQL(envelope);
    if (service == "persistence") return DoPersistence(envelope);
    if (service == "cachepersistence") return DoCachePersistence(envelope);
    if (service == "cacheexecsql") return DoCacheExecSQL(envelope);
    throw EVqError("Service name not found!");
}

// The new list is built aside and moved in whole, so a conversion that throws leaves the engine's
// parameters as they were. An absent or empty "params" also returns before they are touched.
void TVqServerService::ReadParams(const IRJSONObject& source) {
    if (!source->Contains("params")) return;
    IRJSONArray array = source->GetValues("params")->AsArray();
    if (array->Count() == 0) return;
    TVqParams list;
    TVqUtils::JSONArrayToParams(array, &list);
    FVqEngine->Params() = std::move(list);
}

std::string TVqServerService::GetPagingClause(std::int64_t page, std::int64_t limit, TVqTypeDB kind) {
    if (limit <= 0) limit = 50;
    if (page <= 0) return {};
    page = Clamp32(page);
    limit = Clamp32(limit);
    // Page 3 with a limit of 50 gives an offset of 100: Firebird gets "ROWS 101 To 150", counted
    // from 1 with both ends included, Postgres and MySQL "LIMIT 50 OFFSET 100". The SQL Server
    // form is valid only after an ORDER BY, which the statement itself has to bring.
    const std::int64_t offset = limit * (page - 1);
    switch (kind) {
        case TVqTypeDB::Firebird:
            return "ROWS " + std::to_string(offset + 1) + " To " + std::to_string(limit * page);
        case TVqTypeDB::Postgres:
        case TVqTypeDB::MySQL:
            return "LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
        case TVqTypeDB::MSSQL:
            return "OFFSET " + std::to_string(offset) + " ROWS FETCH NEXT " + std::to_string(limit) + " ROWS ONLY";
        default: return {};
    }
}

// Has to run before the paging clause is added, or it would count one page instead of the whole
// result. The limit is the divisor and must be positive; DoOpen sees to that.
std::int32_t TVqServerService::GetPageCount(std::int64_t limit) {
    struct Closer {
        IVqEngine& engine;
        // Closes the engine on every way out, also when counting throws, before DoOpen extends the
        // SQL and opens it. The catch is needed because an exception leaving this destructor would
        // end the program.
        ~Closer() {
            try {
                engine.Close();
            } catch (...) {
            }
        }
    } closer{*FVqEngine};
    // The database counts the rows where it can; fetching them all is only
    // the way for statements it will not count.
    std::int64_t rows = 0;
    if (const std::optional<std::int64_t> counted = FVqEngine->CountRows()) {
        rows = *counted;
    } else {
        FVqEngine->Open();
        rows = static_cast<std::int64_t>(FVqEngine->DataSet().recordCount());
    }
    if (rows == 0) return 0;
    // Rounds up: 101 rows at 50 a page give (101 + 49) / 50 = 3, and 100 rows give 2. The cap
    // comes before the cast so that the value fits in 32 bits.
    return static_cast<std::int32_t>(std::min<std::int64_t>((rows + limit - 1) / limit,
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::string TVqServerService::DoOpen(const IRJSONObject& envelope) {
    try {
        if (!HasText(envelope, "sql")) throw EVqError("SQL not found!");
        FVqEngine->SQL().add(envelope->GetValues("sql")->AsString());
        ReadParams(envelope);
        std::int32_t pages = 1;
        const TVqTypeDB kind = FVqEngine->GetTypeDB();
        if (kind != TVqTypeDB::None && envelope->GetValues("paginated")->AsBoolean()) {
            const std::int64_t askedPage = envelope->GetValues("currentpage")->AsInteger();
            const std::int64_t askedLimit = envelope->GetValues("limit")->AsInteger();
            // Defaults are put in before the count, so the page count and the clause use the same
            // limit. For 120 rows, page 0 and limit 0 give page 1 of 3 with 50 rows.
            const std::int64_t page = Clamp32(askedPage > 0 ? askedPage : 1);
            const std::int64_t limit = Clamp32(askedLimit > 0 ? askedLimit : 50);
            pages = GetPageCount(limit);
            FVqEngine->SQL().add(GetPagingClause(page, limit, kind));
        }
        FVqEngine->Open();
        TVqResult result(true);
        result.Pages(pages).FieldDefs(TVqUtils::FieldDefsToJSONArray(&FVqEngine->DataSet()));
        // The rows are written as text at once: the answer of a large
        // result is the same as through Data(), without a node per value.
        std::string rows;
        TVqUtils::DataSetToJSONText(&FVqEngine->DataSet(), rows);
        return result.ToStringWithData(rows);
    } catch (const std::exception& e) {
        throw EVqError(text::messageOf(e));
    }
}

std::string TVqServerService::DoExecSQL(const IRJSONObject& envelope) {
    try {
        if (!HasText(envelope, "sql")) throw EVqError("SQL not found!");
        FVqEngine->SQL().add(envelope->GetValues("sql")->AsString());
        ReadParams(envelope);
        FVqEngine->ExecSQL();
        return TVqResult(true).Message(kExecuted).ToString();
    } catch (const std::exception& e) {
        throw EVqError(text::messageOf(e));
    }
}

// Shared ending of the three batch services: it turns the error into an answer instead of throwing
// it on. It is also reached when a check fails before StartTransaction, as with an empty "items".
std::string TVqServerService::Failure(const std::exception& error) {
    // The answer must reach the client even when the rollback itself fails
    // (a lost attachment rolls back on its own).
    try {
        FVqEngine->Rollback();
    } catch (...) {
    }
    return TVqResult(false).Message("VqServer Error -> " + text::messageOf(error)).ToString();
}

std::string TVqServerService::DoCacheExecSQL(const IRJSONObject& envelope) {
    try {
        IRJSONArray items = NonEmptyArray(envelope, "items");
        if (!items) throw EVqError("Items not found!");
        // One transaction spans all items, and Commit comes only after the last: if the third of
        // five fails, the first two are rolled back and the last two never run.
        FVqEngine->StartTransaction();
        for (const IRJSONValue& value : items->Values()) {
            IRJSONObject item = value->AsObject();
            if (!HasText(item, "sql")) throw EVqError("SQL not found!");
            // The text is built up by adding, so without the clear the second statement would
            // still have the first one in front of it.
            FVqEngine->SQL().clear();
            FVqEngine->SQL().add(item->GetValues("sql")->AsString());
            ReadParams(item);
            FVqEngine->ExecSQL();
        }
        FVqEngine->Commit();
        return TVqResult(true).Message(kExecuted).ToString();
    } catch (const std::exception& e) {
        return Failure(e);
    }
}

void TVqServerService::RunPersistenceItem(const std::string& table, const IRJSONObject& item) {
    const std::string statement = GenerateScriptSQL(table, item);
    if (statement.empty()) throw EVqError("Error on generate ScriptSQL!");
    FVqEngine->Close();
    FVqEngine->SQL().clear();
    FVqEngine->SQL().setText(statement);

    IRJSONArray defs = item->GetValues("fielddefs")->AsArray();
    IRJSONObject data = item->GetValues("data")->AsObject();
    // Every type name is checked before anything is bound.
    std::vector<db::FieldKind> kinds;
    // kinds[i] belongs to the i-th definition, and the binding loop below relies on that order. A
    // field the statement leaves out still needs a known type name.
    for (const IRJSONValue& v : defs->Values()) {
        IRJSONObject def = v->AsObject();
        auto kind = db::fieldKindFromName(def->GetValues("data_type")->AsString());
        if (!kind) throw EVqError("Cannot find type for field \"" + def->GetValues("field_name")->AsString() + "\"");
        kinds.push_back(*kind);
    }
    TVqParams& params = FVqEngine->Params();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        IRJSONObject def = defs->GetItems(static_cast<std::int32_t>(i))->AsObject();
        const std::string name = def->GetValues("field_name")->AsString();
        if (TVqParam* p = params.FindParam(name)) TVqUtils::BindParams(kinds[i], *p, data->GetValues(name));
    }
    FVqEngine->ExecSQL();
}

std::string TVqServerService::DoPersistence(const IRJSONObject& envelope) {
    try {
        if (!HasText(envelope, "table_name")) throw EVqError("TableName not found!");
        IRJSONArray records = NonEmptyArray(envelope, "record");
        if (!records) throw EVqError("Record not found!");
        const std::string table = envelope->GetValues("table_name")->AsString();
        FVqEngine->StartTransaction();
        for (const IRJSONValue& value : records->Values()) {
            IRJSONObject item = value->AsObject();
            // Empty objects are skipped, not refused; a list of nothing else still commits and
            // answers success.
            if (item->Count() == 0) continue;
            RunPersistenceItem(table, item);
        }
        FVqEngine->Commit();
        return TVqResult(true).Message(kPersisted).ToString();
    } catch (const std::exception& e) {
        return Failure(e);
    }
}

// Unlike in DoPersistence, each element names its own table and carries one record object, not an
// array, so a single transaction can cover several tables. The table name is checked first, even
// for an element whose record is empty.
std::string TVqServerService::DoCachePersistence(const IRJSONObject& envelope) {
    try {
        IRJSONArray items = NonEmptyArray(envelope, "items");
        if (!items) throw EVqError("Items not found!");
        FVqEngine->StartTransaction();
        for (const IRJSONValue& value : items->Values()) {
            IRJSONObject element = value->AsObject();
            if (!HasText(element, "table_name")) throw EVqError("TableName not found!");
            IRJSONObject item = element->GetValues("record")->AsObject();
            if (item->Count() == 0) continue;
            RunPersistenceItem(element->GetValues("table_name")->AsString(), item);
        }
        FVqEngine->Commit();
        return TVqResult(true).Message(kPersisted).ToString();
    } catch (const std::exception& e) {
        return Failure(e);
    }
}

std::string TVqServerService::GenerateScriptSQL(std::string_view tableName, const IRJSONObject& item) {
    if (!HasText(item, "operation")) throw EVqError("Operation not found!");
    const auto operation = OperationFromName(item->GetValues("operation")->AsString());
    // RunPersistenceItem turns the empty text into a failure.
    if (!operation) return {};

    const std::string table(tableName);
    IRJSONArray defs = item->GetValues("fielddefs")->AsArray();
    IRJSONObject data = item->GetValues("data")->AsObject();
    std::string columns, values, assignments, condition;
    bool anyKey = false;
    for (const IRJSONValue& v : defs->Values()) {
        IRJSONObject def = v->AsObject();
        const std::string f = def->GetValues("field_name")->AsString();
        const bool key = def->GetValues("primary_key")->AsBoolean();
        const bool autoInc = def->GetValues("auto_inc")->AsBoolean();
        switch (*operation) {
            case TVqOperation::vqInsert:
                if (key && autoInc) break;
                // A null is left out of the insert, so the column takes the database's default; an
                // update still assigns the field. The break leaves only the switch, and the loop
                // goes on with the next field.
                if (data->GetValues(f)->IsNull()) break;
                if (columns.empty()) {
                    columns = "INSERT INTO " + table + " ( " + f;
                    values = "VALUES ( :" + f;
                } else {
                    columns += " ," + f;
                    values += " ,:" + f;
                }
                break;
            case TVqOperation::vqUpdate:
            case TVqOperation::vqDelete:
                if (key) {
                    // Keys A and B give " WHERE A = :A AND B = :B"; anyKey tells the first key
                    // from later ones and records that there is a condition at all.
                    condition += std::string(anyKey ? " AND " : " WHERE ") + f + " = :" + f;
                    anyKey = true;
                } else if (*operation == TVqOperation::vqUpdate) {
                    if (assignments.empty())
                        assignments = "UPDATE " + table + " SET " + f + " = :" + f;
                    else
                        assignments += " ," + f + " = :" + f;
                }
                break;
        }
    }
    switch (*operation) {
        case TVqOperation::vqInsert:
            if (columns.empty()) throw EVqError("Insert Fields not foud!");
            // Fields NAME and CITY on table T give "INSERT INTO T ( NAME ,CITY) VALUES ( :NAME
            // ,:CITY)". The brackets stay open until here because the loop cannot tell which
            // inserted field is the last.
            return columns + ") " + values + ")";
        case TVqOperation::vqUpdate:
            // Without a key there would be no WHERE, and the statement would reach every row of
            // the table; the delete below is held to the same rule.
            if (!anyKey) throw EVqError("Primary key not foud!");
            return assignments + " " + condition;
        case TVqOperation::vqDelete:
            if (!anyKey) throw EVqError("Primary key not foud!");
            return "DELETE FROM " + table + " " + condition;
    }
    return {};
}

}  // namespace Vq
