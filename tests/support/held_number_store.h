#pragma once
// A store whose table-order numbers are held as the services hold them, and
// another writer that slips into the window a posting leaves between holding
// its number and looking at the number's headers: the store's own program,
// which writes headers without taking the number's row.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "postings/comanda_numero.h"
#include "tests/support/kalvex_fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/store_db.h"
#include "tests/support/threads.h"

namespace testsupport {

class HeldNumberStore : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path file = makeStoreDatabase(dir_.path());
        params_ = {databaseName(file), "SYSDBA", databasePassword()};
        db::Pool::configure(params_);
        reader_.emplace(db::Connection::open(params_));
        // As the services do at start: a number without a header is held
        // through its row there.
        std::string error;
        ASSERT_TRUE(postings::PrepararNumerosComanda(*reader_, error)) << error;
    }
    void TearDown() override {
        postings::AposArbitrar() = nullptr;
        reader_.reset();
        db::Pool::resetGlobal();
    }

    Rows rows(const std::string& sql) { return selectRows(*reader_, sql); }

    TempDir dir_{"held-number"};
    db::ConnectionParams params_;
    std::optional<db::Connection> reader_;
};

// On a posting's first attempt, right after it holds its number, `write`
// runs on `program` and leaves a transaction open there; that transaction is
// committed once the lock table shows the posting waiting for it, or on any
// way out. A later attempt finds the window empty.
class WriterInTheWindow {
public:
    WriterInTheWindow(db::Connection& program, std::function<void(db::Connection&)> write) {
        postings::AposArbitrar() = [this, &program, write = std::move(write)] {
            if (++attempts_ > 1) return;
            write(program);
            commitOnceWaitedFor(committer_, program, "the posting never waited for the held header");
        };
    }
    WriterInTheWindow(const WriterInTheWindow&) = delete;
    WriterInTheWindow& operator=(const WriterInTheWindow&) = delete;
    ~WriterInTheWindow() { postings::AposArbitrar() = nullptr; }

    // Runs the posting with the writer in its window and answers what the
    // posting logged. The posting must wait for the writer and go through in
    // its first attempt: with nothing left to run it again for.
    std::string post(const std::function<void()>& posting) {
        StderrCapture log;
        try {
            posting();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the posting failed: " << e.what() << "\n" << log.text();
        }
        try {
            committer_.join();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        const std::string journal = log.text();
        EXPECT_EQ(attempts_, 1) << journal;
        return journal;
    }

private:
    int attempts_ = 0;
    TestThreads committer_;
};

}  // namespace testsupport
