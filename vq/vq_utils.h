#pragma once
// Remote-data protocol, shared by both ends (kalvex's server, nemtor's client); no Firebird, no HTTP.
// Datasets, field definitions and query parameters to the remote-data JSON
// and back, and the persistence item that describes one record change.
//
// The server and the console speak the same shapes but their copies of these
// conversions have always differed in small ways (type names, which fields an
// item carries, how an unset parameter travels). Every operation takes the
// side it runs on; the JSON nodes it creates use that side's dialect.
#include <string>
#include <string_view>
#include <vector>

#include "jsonlib/rjson.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/value.h"
#include "vq/vq_params.h"
#include "vq/vq_types.h"

namespace Vq {

enum class TVqSide { Server, Client };

class TVqUtils {
public:
    // One field-definition element per field: "field_name", "required",
    // "attributes", "data_type", "precision", "size". [] for no dataset.
    static jsonlib::IRJSONArray FieldDefsToJSONArray(const db::Dataset* dataset,
                                                   TVqSide side = TVqSide::Server);
    // Field definitions from those elements, appended to `defs` as they are
    // read. Throws "The JSON is Empty." for an empty array.
    static void JSONArrayToFieldDefs(const jsonlib::IRJSONArray& array, std::vector<db::Field>* defs,
                                     TVqSide side = TVqSide::Server);

    // Sets one parameter from a JSON value as a value of `kind`.
    static void BindParams(db::FieldKind kind, TVqParam& param, const jsonlib::IRJSONValue& value,
                           TVqSide side = TVqSide::Server);
    static jsonlib::IRJSONArray ParamsToJSONArray(const TVqParams* params, TVqSide side = TVqSide::Server);
    // Rebuilds the list from parameter elements, every one an input parameter.
    static void JSONArrayToParams(const jsonlib::IRJSONArray& array, TVqParams* params,
                                  TVqSide side = TVqSide::Server);

    // The record object of the current record; {} when there is none.
    static jsonlib::IRJSONObject DataSetToJSONObject(const db::Dataset* dataset,
                                                   TVqSide side = TVqSide::Server);
    // Appends and posts one record from a record object.
    static void JSONObjectToDataSet(const jsonlib::IRJSONObject& object, db::Dataset* dataset,
                                    TVqSide side = TVqSide::Server);
    // Every record, first to last; [] when there is none.
    static jsonlib::IRJSONArray DataSetToJSONArray(const db::Dataset* dataset,
                                                 TVqSide side = TVqSide::Server);
    // Appends the text DataSetToJSONArray(dataset, side)->Stringify() gives,
    // written straight from the rows: a large result never becomes a tree
    // of nodes first.
    static void DataSetToJSONText(const db::Dataset* dataset, std::string& out, TVqSide side = TVqSide::Server);
    static void JSONArrayToDataSet(const jsonlib::IRJSONArray& array, db::Dataset* dataset,
                                   TVqSide side = TVqSide::Server);

    // The persistence item of the current record. `primaryKey` is the
    // comma-separated key list. On the server side an update carries only
    // the fields that differ from `original` (the record before the change;
    // null: every field counts as changed). The console's items carry every
    // field for every operation and take the key names already decoded.
    static jsonlib::IRJSONObject DataSetToJSONSaveDelete(TVqOperation operation, const db::Dataset* dataset,
                                                       std::string_view primaryKey, bool autoInc,
                                                       const std::vector<db::Value>* original = nullptr);
    static jsonlib::IRJSONObject DataSetToJSONSaveDelete(TVqOperation operation, const db::Dataset* dataset,
                                                       const std::vector<std::string>& keys, bool autoInc,
                                                       TVqSide side,
                                                       const std::vector<db::Value>* original = nullptr);

    // One field of a record into a record object (name lower-cased).
    static void AddFieldInJSONObject(const db::Field& field, const db::Value& value,
                                     const jsonlib::IRJSONObject& object, TVqSide side = TVqSide::Server);
    // Changed as a blob compares: by presence and length of the bytes.
    static bool FieldChanged(db::FieldKind kind, const db::Value& oldValue, const db::Value& newValue);
    // The text cut at every ",", pieces trimmed, empty pieces dropped.
    static std::vector<std::string> SplitPrimaryKey(std::string_view text);

    // A name as it may stand between the quotes of the answer: names that
    // would break the text (quotes, backslashes, control characters) are
    // escaped, every other name is written as it is.
    static std::string SafeName(std::string_view name);
    // The version of the protocol's type names the console reads.
    static std::string_view DataTypeName(db::FieldKind kind, TVqSide side);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from 16 bytes or a GUID text;
    // throws EVqError "'<text>' is not a valid GUID value".
    static std::string GuidText(const db::Value& value);
};

}  // namespace Vq
