/*
 * Wraps the in-memory dataset so that its ordinary operations raise events, tell the views and
 * send requests. Open asks for an answer, takes its definitions as the structure and then loads
 * the rows. Post and Delete queue an item, send it and change the local rows last, so an exception
 * from the request leaves those rows as they were. Guard lets requests through while the engine is
 * active and not loading; Quiet holds back some events while it loads. With CachedUpdates on,
 * items wait in the queue for ApplyUpdates.
 */
#include "nemtor/client/vq_mem_table.h"

#include "jsonlib/rjson.h"
#include "platform/db/connection.h"

namespace Vq {

namespace {

// Raises the engine's Loading flag for the table's own loads and requests,
// and lowers it on every path.
class TLoading {
public:
    // The flag is set, not counted: a nested guard would lower it too early, so take one only
    // after checking that the engine is not loading.
    explicit TLoading(TVqBase& engine) : FEngine(engine) { FEngine.Loading = true; }
    ~TLoading() { FEngine.Loading = false; }
    TLoading(const TLoading&) = delete;
    TLoading& operator=(const TLoading&) = delete;

private:
    TVqBase& FEngine;
};

// The console's table does not check required fields: the server's
// definitions mark NOT NULL columns required even where an outer join
// leaves them null, and the database itself judges what is written. The
// flags stay in the fields for the persistence items.
class TRequiredUnchecked {
public:
    explicit TRequiredUnchecked(std::vector<db::Field>& fields) : FFields(fields) {
        for (db::Field& f : FFields) {
            FRequired.push_back(f.required);
            f.required = false;
        }
    }
    ~TRequiredUnchecked() {
        // Flags go back by position, so the fields must keep their order meanwhile; the double
        // bound covers a list that changed its length.
        for (std::size_t i = 0; i < FFields.size() && i < FRequired.size(); ++i) FFields[i].required = FRequired[i];
    }
    TRequiredUnchecked(const TRequiredUnchecked&) = delete;
    TRequiredUnchecked& operator=(const TRequiredUnchecked&) = delete;

private:
    std::vector<db::Field>& FFields;
    std::vector<bool> FRequired;
};

}  // namespace

// The engine is given the address of FParams, which is declared before it and so is built earlier
// and destroyed later.
TVqMemTable::TVqMemTable() : FVqBase(this, &FParams) {}

TVqMemTable::~TVqMemTable() = default;

void TVqMemTable::SetParams(const TVqParams& list) {
    for (const TVqParam& p : list.Items())
        if (TVqParam* own = FParams.FindParam(p.Name)) {
            own->DataType = p.DataType;
            own->Value = p.Value;
            own->Bound = p.Bound;
        }
}

void TVqMemTable::Notification(const TVqConnection* removed) {
    if (removed && FVqBase.Connection == removed) FVqBase.Connection = nullptr;
}

// Opens a bracket that DataChanged closes. A view may start a model reset here, so the paths that
// catch a failed row operation call DataChanged before rethrowing; otherwise the view would stay
// in mid-reset.
void TVqMemTable::DataChanging() {
    for (auto& f : BeforeDataChange)
        if (f) f();
}

void TVqMemTable::DataChanged() {
    for (auto& f : AfterDataChange)
        if (f) f();
}

void TVqMemTable::Open() {
    if (active()) return;
    Fire(BeforeOpen);
    if (Guard()) {
        TLoading loading(FVqBase);
        // Runs before DataChanging, so a request that throws leaves the table closed and no view
        // in a reset. With the engine off or already loading, the table opens on the definitions
        // it has, without a request.
        FVqBase.RequestOpen();
        FVqBase.LoadFieldDefs();
        FVqBase.ClearItems();
    }
    DataChanging();
    setFields(FFieldDefs);
    if (Guard()) {
        TLoading loading(FVqBase);
        try {
            // Lives only inside the try block: when loading throws, the required flags are
            // restored before the handler closes the table.
            TRequiredUnchecked unchecked(fields_);
            FVqBase.LoadData();
        } catch (...) {
            // Part of an answer is never shown as if it were all of it.
            db::Dataset::close();
            DataChanged();
            throw;
        }
        // The answer's rows are the table's starting point, not changes.
        commitChanges();
        current_ = 0;
    }
    DataChanged();
    Fire(AfterOpen);
}

void TVqMemTable::Close() {
    if (!active()) return;
    Fire(BeforeClose);
    DataChanging();
    if (Guard()) {
        TLoading loading(FVqBase);
        resetRows();
    }
    db::Dataset::close();
    // AfterClose runs before DataChanged, so its handler sees a closed table while the views are
    // still inside their reset.
    Fire(AfterClose);
    if (Guard()) {
        TLoading loading(FVqBase);
        FVqBase.LoadFieldDefs();
    }
    DataChanged();
}

void TVqMemTable::Append() {
    DataChanging();
    try {
        append();
    } catch (...) {
        DataChanged();
        throw;
    }
    DataChanged();
    // Fired after the views have been told, so the handler works on a record that is already in
    // place.
    if (!Quiet()) Fire(OnNewRecord);
}

void TVqMemTable::Edit() { edit(); }

void TVqMemTable::Cancel() {
    DataChanging();
    cancel();
    DataChanged();
}

// Compares the edit buffer with the stored row, matching key names without regard to case. For a
// key field holding 5, an edit to 7 throws, while an edit that leaves 5 passes.
void TVqMemTable::CheckKeyUnchanged() const {
    if (state() != State::Edit || current_ >= rows_.size()) return;
    std::vector<std::string> keys;
    TVqBase::DecodePrimaryKey(FVqBase.PrimaryKey, keys);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string name = jsonlib::TRJSONUtils::LowerCase(fields_[i].name);
        bool key = false;
        for (const std::string& k : keys) key = key || jsonlib::TRJSONUtils::LowerCase(k) == name;
        if (key && !(buffer_[i] == rows_[current_].values[i]))
            throw EVqClientError("The key field \"" + fields_[i].name +
                                 "\" cannot be changed: delete the record and insert it again.");
    }
}

// With the engine off only the event fires; during loading neither event nor item is produced.
// Otherwise the event comes first, so values its handler sets are covered by the key check and go
// into the item.
void TVqMemTable::DoBeforePost() {
    if (!FVqBase.Active) {
        Fire(BeforePost);
        return;
    }
    if (FVqBase.Loading) return;
    Fire(BeforePost);
    if (state() == State::Edit) {
        CheckKeyUnchanged();
        FVqBase.AddItem(TVqOperation::vqUpdate, *this);
    } else if (state() == State::Insert) {
        FVqBase.AddItem(TVqOperation::vqInsert, *this);
    }
}

void TVqMemTable::SendNow() {
    if (!Guard() || CachedUpdates) return;
    // A refused change leaves the record as the user left it, and nothing
    // queued for a later request.
    struct Clear {
        TVqBase& engine;
        ~Clear() { engine.ClearItems(); }
    } clear{FVqBase};
    FVqBase.RequestPersistence();
}

void TVqMemTable::Post() {
    if (state() != State::Insert && state() != State::Edit) return;
    // This call and SendNow stand outside the DataChanging bracket: if either throws, the record
    // is still being edited and no view waits for an end.
    DoBeforePost();
    SendNow();
    DataChanging();
    try {
        TRequiredUnchecked unchecked(fields_);
        post();
    } catch (...) {
        DataChanged();
        throw;
    }
    // Under cached updates the change log is left open until ApplyUpdates commits it.
    if (!CachedUpdates) commitChanges();
    DataChanged();
    if (!Quiet()) Fire(AfterPost);
}

void TVqMemTable::DoBeforeDelete() {
    if (!FVqBase.Active) {
        Fire(BeforeDelete);
        return;
    }
    if (FVqBase.Loading) return;
    Fire(BeforeDelete);
    FVqBase.AddItem(TVqOperation::vqDelete, *this);
}

void TVqMemTable::Delete() {
    if (!active()) throw db::Error("Dataset is not open");
    // A record not yet posted has never been queued or sent, so dropping it is the whole deletion.
    if (state() == State::Insert) {
        Cancel();
        return;
    }
    if (isEmpty()) throw db::Error("Cannot perform this operation on an empty dataset");
    // The item describes the record as stored, not an unfinished edit of it.
    Cancel();
    DoBeforeDelete();
    SendNow();
    DataChanging();
    try {
        remove();
    } catch (...) {
        DataChanged();
        throw;
    }
    if (!CachedUpdates) commitChanges();
    DataChanged();
    if (!Quiet()) Fire(AfterDelete);
}

void TVqMemTable::ApplyUpdates() {
    // An unfinished record is posted first, so that under cached updates its item joins the queue
    // before the request goes out.
    if (state() == State::Insert || state() == State::Edit) Post();
    if (FVqBase.Active && FVqBase.Loading) return;
    if (FVqBase.Active && CachedUpdates) {
        TLoading loading(FVqBase);
        // A throw here skips both ClearItems and commitChanges, so the queue and the change log
        // stay in step for the next attempt.
        FVqBase.RequestPersistence();
        FVqBase.ClearItems();
    }
    commitChanges();
}

void TVqMemTable::ExecSQL() {
    if (!Guard()) return;
    TLoading loading(FVqBase);
    FVqBase.ExecSQL();
}

void TVqMemTable::MoveTo(std::size_t row) {
    if (!Quiet()) Fire(BeforeScroll);
    moveTo(row);
    if (!Quiet()) Fire(AfterScroll);
}

}  // namespace Vq
