// A savepoint inside a transaction: released, its work stays with the
// transaction; rolled back to (by hand, or by an exception on its way), its
// work goes and what came before stays; either way the transaction goes on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "db_fixture.h"

namespace {

class SavepointTest : public StoreDb {
protected:
    void brand(const std::string& name) {
        conn().execute("insert into MARCASPROD (DESC_MARCAPROD) values ('" + name + "')");
    }
    // The test's brands, in order, comma-separated.
    std::string brands() {
        db::Query q(conn());
        q.setSql("select DESC_MARCAPROD from MARCASPROD where DESC_MARCAPROD starting with 'SP_' "
                 "order by DESC_MARCAPROD");
        q.open();
        std::string all;
        for (std::size_t r = 0; r < q.recordCount(); ++r) all += (r ? "," : "") + q.value(r, 0).toString();
        return all;
    }
};

TEST_F(SavepointTest, ReleasedKeepsItsWorkRolledBackOrUnwoundUndoesOnlyThat) {
    enum class End { release, rollback, exception };
    struct Case {
        const char* name;
        End end;
        const char* kept;
    };
    const Case cases[] = {
        {"released", End::release, "SP_ANTES,SP_DENTRO,SP_DEPOIS"},
        {"rolled back", End::rollback, "SP_ANTES,SP_DEPOIS"},
        {"an exception on its way", End::exception, "SP_ANTES,SP_DEPOIS"},
    };
    // Thrown by the test alone: a database error on the way is not mistaken
    // for it (db::Error is a std::runtime_error too).
    struct StepFailed {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn().execute("delete from MARCASPROD where DESC_MARCAPROD starting with 'SP_'");
        db::Transaction tx(conn());
        brand("SP_ANTES");
        try {
            db::Savepoint savepoint(conn(), "SP_TESTE");
            brand("SP_DENTRO");
            if (c.end == End::release) savepoint.release();
            if (c.end == End::rollback) savepoint.rollback();
            if (c.end == End::exception) throw StepFailed{};
        } catch (const StepFailed&) {
        }
        // The transaction goes on, and the name is free again.
        db::Savepoint again(conn(), "SP_TESTE");
        brand("SP_DEPOIS");
        again.release();
        tx.commit();
        EXPECT_EQ(brands(), c.kept);
    }
}

TEST_F(SavepointTest, NeedsATransaction) {
    EXPECT_THROW(db::Savepoint(conn(), "SP_TESTE"), std::logic_error);
}

}  // namespace
