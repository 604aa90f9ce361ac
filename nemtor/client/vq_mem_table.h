#pragma once
// An in-memory table whose contents come from the remote-data server.
// Ordinary dataset use drives the protocol: opening sends "open" and loads
// the answer's structure and rows, posting or deleting a record sends
// "persistence" for it (or queues it while cached updates are on, until
// ApplyUpdates), closing empties the rows and keeps the last structure.
//
// Records, the edit buffer, the old values and the change log are the data
// layer's in-memory dataset; this class adds the hooks around its
// operations. Only the console's thread uses it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nemtor/client/vq_base.h"
#include "platform/db/dataset.h"
#include "vq/vq_params.h"

namespace Vq {

class TVqMemTable : public db::Dataset {
public:
    using TDataSetNotifyEvent = std::function<void(TVqMemTable&)>;

    TVqMemTable();
    TVqMemTable(const TVqMemTable&) = delete;
    TVqMemTable& operator=(const TVqMemTable&) = delete;
    ~TVqMemTable();

    TVqBase& VqBase() { return FVqBase; }
    const TVqBase& VqBase() const { return FVqBase; }
    TVqParams& Params() { return FParams; }
    // The values of `list` go into the parameters of the same names; names
    // the table lacks are skipped.
    void SetParams(const TVqParams& list);
    TVqParam& ParamByName(std::string_view name) { return FParams.ParamByName(name); }

    // The structure the table opens with: the last answer's definitions.
    std::vector<db::Field>& FieldDefs() { return FFieldDefs; }
    const std::vector<db::Field>& FieldDefs() const { return FFieldDefs; }

    bool Active() const { return active(); }
    void Open();
    void Close();
    void Append();
    void Edit();
    void SetFieldValue(std::string_view name, db::Value value) { setValue(name, std::move(value)); }
    void SetFieldValue(std::size_t column, db::Value value) { setValue(column, std::move(value)); }
    void Post();
    void Cancel();
    void Delete();
    // With cached updates on, sends every queued change in one "persistence",
    // in the order made; a refused apply keeps the queue for another attempt.
    void ApplyUpdates();
    // Sends "execsql"; nothing while the table loads its own rows or while
    // the engine is off.
    void ExecSQL();
    // Moves the current record, with the scroll events.
    void MoveTo(std::size_t row);
    std::size_t RecordCount() const { return active() ? recordCount() : 0; }
    // The connection is going away: the engine forgets it.
    void Notification(const TVqConnection* removed);

    bool CachedUpdates = false;

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforePost, AfterPost,
        BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, OnNewRecord;
    // Views over the rows (the grids' model): before and after every change
    // of the rows or of the structure.
    std::vector<std::function<void()>> BeforeDataChange, AfterDataChange;

private:
    friend class TVqBase;
    bool Guard() const { return FVqBase.Active && !FVqBase.Loading; }
    // Outside cached updates a posted or deleted record goes to the server at
    // once, before the table changes.
    void SendNow();
    bool Quiet() const { return FVqBase.Active && FVqBase.Loading; }
    void Fire(const TDataSetNotifyEvent& event) {
        if (event) event(*this);
    }
    void DataChanging();
    void DataChanged();
    void DoBeforePost();
    void DoBeforeDelete();
    // Refuses an edit that changed a key field: the update would be sent
    // with the new key and change another row, or none.
    void CheckKeyUnchanged() const;

    TVqParams FParams;
    TVqBase FVqBase;
    std::vector<db::Field> FFieldDefs;
};

// A second cursor over a table's records: its own current row, the same
// records. Follows the table: when the table closes the clone shows nothing.
class TVqCloneCursor {
public:
    void CloneCursor(const TVqMemTable& source) {
        FSource = &source;
        FCurrent = 0;
    }
    void Close() { FSource = nullptr; }
    bool Active() const { return FSource && FSource->Active(); }
    std::size_t RecordCount() const { return Active() ? FSource->recordCount() : 0; }
    std::size_t RecNo() const { return FCurrent; }
    void MoveTo(std::size_t row) { FCurrent = row; }
    const db::Value& Value(std::size_t column) const { return FSource->value(FCurrent, column); }

private:
    const TVqMemTable* FSource = nullptr;
    std::size_t FCurrent = 0;
};

}  // namespace Vq
