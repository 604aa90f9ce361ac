#pragma once
// A real kalvex on a fresh store database with the tables the console's
// suites read and write, and a memory table wired to it that records every
// request it sends (the requests still go to kalvex over HTTP).
#include <memory>
#include <string>
#include <vector>

#include "nemtor/client/vq_http.h"
#include "nemtor/client/vq_mem_table.h"
#include "tests/support/kalvex_fixture.h"

namespace nemtortest {

inline const std::string kKey = "chave-do-console-de-teste";

// Every column kind, composite keys, pictures and a short series.
inline void CreateConsoleTables(db::Connection& db) {
    for (const char* sql : {
             "CREATE TABLE NM_KINDS (ID INTEGER NOT NULL PRIMARY KEY, C_SMALL SMALLINT, C_BIG BIGINT, "
             "C_NUM NUMERIC(15,2), C_DEC DECIMAL(9,3), C_FLOAT FLOAT, C_DOUBLE DOUBLE PRECISION, C_DATE DATE, "
             "C_TIME TIME, C_TS TIMESTAMP, C_BOOL BOOLEAN, C_CHAR CHAR(5), C_VARCHAR VARCHAR(40), "
             "C_MEMO BLOB SUB_TYPE TEXT, C_BLOB BLOB SUB_TYPE BINARY, \"\xC3\x87\xC3\x83O\" VARCHAR(20))",
             "CREATE TABLE NM_ITEMS (DOC INTEGER NOT NULL, SEQ INTEGER NOT NULL, NAME VARCHAR(40), "
             "QTY NUMERIC(15,3), PRIMARY KEY (DOC, SEQ))",
             "CREATE TABLE NM_SERIES (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
             "CREATE TABLE NM_PICS (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(20), IMAGEM BLOB SUB_TYPE BINARY)",
         })
        db.execute(sql);
    for (const char* sql : {
             "INSERT INTO NM_KINDS VALUES (1, -7, 9007199254740993, 1234.5, -1.25, 0.5, 3.14159, '2024-01-15', "
             "'12:34:56', '2024-01-15 18:00:00.250', TRUE, 'ab', 'Jo\xC3\xA3o \"J\" \\ /', "
             "'line1' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'line2', x'000102FF', 'acentua\xC3\xA7\xC3\xA3o')",
             "INSERT INTO NM_KINDS (ID) VALUES (2)",
             "INSERT INTO NM_ITEMS VALUES (7, 1, 'um', 1.5)",
             "INSERT INTO NM_ITEMS VALUES (7, 2, 'dois', 2.25)",
             "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 5) DO BEGIN "
             "INSERT INTO NM_SERIES VALUES (:I, 'n' || :I); I = I + 1; END END",
         })
        db.execute(sql);
}

class ConsoleStore {
public:
    // `sample`: the demo's rows too (products and the rest), as a person
    // would query them.
    explicit ConsoleStore(std::string_view prefix, bool sample = false) : store(kKey, prefix, sample) {
        CreateConsoleTables(store.db());
        store.service();
    }
    std::string baseUrl() { return store.service().baseUrl(); }

    testsupport::KalvexStore store;
};

// A memory table on the store, counting what it sends.
struct RecordingTable {
    explicit RecordingTable(const std::string& baseUrl) {
        connection.BaseURL = baseUrl;
        connection.Resource = "quelo";
        connection.SecurityKey = kKey;
        table.VqBase().Connection = &connection;
        table.VqBase().Poster = [this](const Vq::THttpRequest& r) {
            sent.push_back(r);
            return Vq::HttpPost(r);
        };
    }
    void Sql(std::string_view text) {
        table.VqBase().SQL().Clear();
        table.VqBase().SQL().SetText(text);
    }

    Vq::TVqConnection connection;
    Vq::TVqMemTable table;
    std::vector<Vq::THttpRequest> sent;
};

// The message of what f throws, "" when it throws nothing.
template <class F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace nemtortest
