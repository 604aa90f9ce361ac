#pragma once
// A fresh store database per test, with a connection to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/db/db.h"
#include "store_db.h"

class StoreDb : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = testsupport::makeStoreDatabase(dir_.path());
        params_ = db::ConnectionParams{path_.string(), "SYSDBA", "masterkey"};
        conn_.emplace(db::Connection::open(params_));
    }
    void TearDown() override { conn_.reset(); }

    db::Connection& conn() { return *conn_; }
    // The embedded engine holds the file for this process alone, so the
    // independent reader runs once our connection is closed.
    std::string isqlAfterClose(const std::string& sql) {
        conn_.reset();
        return testsupport::isql(path_, sql);
    }

    testsupport::TempDir dir_{"dbtest"};
    std::filesystem::path path_;
    db::ConnectionParams params_;
    std::optional<db::Connection> conn_;
};
