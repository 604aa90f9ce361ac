#pragma once
// A fresh store database per test, with a connection to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/db/query.h"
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

    // Reads one column of a one-row answer printed with isql's SET LIST ON.
    static std::string listed(const std::string& out, const std::string& column) {
        std::size_t pos = 0;
        while (pos < out.size()) {
            auto eol = out.find('\n', pos);
            std::string line = out.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            pos = eol == std::string::npos ? out.size() : eol + 1;
            if (line.rfind(column + " ", 0) == 0) {
                auto v = line.find_first_not_of(' ', column.size());
                return v == std::string::npos ? "" : line.substr(v);
            }
        }
        return "<no " + column + ">";
    }

    testsupport::TempDir dir_{"dbtest"};
    std::filesystem::path path_;
    db::ConnectionParams params_;
    std::optional<db::Connection> conn_;
};
