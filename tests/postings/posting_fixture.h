#pragma once
// A fresh store database per test, with one attachment of the data layer
// through the embedded engine: the postings library's pieces, run in this
// process.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "tests/support/kalvex_fixture.h"
#include "tests/support/store_db.h"

class PostingDb : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path file = testsupport::makeStoreDatabase(dir_.path());
        conn_.emplace(db::Connection::open({file.string(), "SYSDBA", "masterkey"}));
    }
    void TearDown() override { conn_.reset(); }

    db::Connection& conn() { return *conn_; }
    testsupport::Rows rows(const std::string& sql) { return testsupport::selectRows(conn(), sql); }
    std::string one(const std::string& sql) { return rows(sql).at(0).at(0); }

    testsupport::TempDir dir_{"postings"};
    std::optional<db::Connection> conn_;
};
