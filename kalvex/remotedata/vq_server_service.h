#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// Carries out one accepted remote-data envelope: "open", "execsql",
// "persistence", "cachepersistence" and "cacheexecsql".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "jsonlib/rjson.h"
#include "kalvex/remotedata/vq_engine.h"

namespace Vq {

class IVqService {
public:
    virtual ~IVqService() = default;
    virtual std::string Resource(const jsonlib::IRJSONObject& envelope) = 0;
};

class TVqServerService final : public IVqService {
public:
    explicit TVqServerService(std::shared_ptr<IVqEngine> engine);
    static std::shared_ptr<IVqService> New(std::shared_ptr<IVqEngine> engine);

    // The answer text. Failures of the dispatch, "open" and "execsql" are
    // thrown (EVqError with the failure text); the three transactional
    // services answer their own failures after rolling back.
    std::string Resource(const jsonlib::IRJSONObject& envelope) override;

    // The statement of one persistence item: INSERT, UPDATE or DELETE with a
    // ":name" parameter per field; "" for an operation it does not know.
    static std::string GenerateScriptSQL(std::string_view tableName, const jsonlib::IRJSONObject& item);
    // "ROWS 51 To 100" and its kin; "" for page 0 or below and for kinds
    // without paging. A limit of 0 or below counts as 50.
    static std::string GetPagingClause(std::int64_t page, std::int64_t limit, TVqTypeDB kind);

private:
    std::string DoOpen(const jsonlib::IRJSONObject& envelope);
    std::string DoExecSQL(const jsonlib::IRJSONObject& envelope);
    std::string DoPersistence(const jsonlib::IRJSONObject& envelope);
    std::string DoCachePersistence(const jsonlib::IRJSONObject& envelope);
    std::string DoCacheExecSQL(const jsonlib::IRJSONObject& envelope);
    std::int32_t GetPageCount(std::int64_t limit);
    void ReadParams(const jsonlib::IRJSONObject& source);
    void RunPersistenceItem(const std::string& table, const jsonlib::IRJSONObject& item);
    std::string Failure(const std::exception& error);

    std::shared_ptr<IVqEngine> FVqEngine;
};

}  // namespace Vq
