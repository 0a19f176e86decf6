#pragma once
// A user data set for the layout tests, fed through TfrxUserDataSet's events from rows of values.
// The rows are taken again at every First, so a detail's rows can follow its master's current
// record. It counts Initialize and Finalize, and answers field types from a table.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "report/model/data_set.h"

namespace vgl::test {

using TRow = std::vector<Variant>;
using TRowSource = std::function<std::vector<TRow>()>;

class TTableDataSet : public TfrxUserDataSet {
public:
    /// Named `name` (also its user name), with the field names and the rows `rows` gives at First.
    TTableDataSet(TComponent* owner, const String& name, const std::vector<String>& fields, TRowSource rows)
        : TfrxUserDataSet(owner), FState(std::make_shared<TState>()) {
        SetName(name);
        for (const String& field : fields)
            Fields()->Add(field);
        FState->Source = std::move(rows);
        std::shared_ptr<TState> state = FState;
        OnFirst = [state](TObject*) { state->Rows = state->Source(); };
        OnCheckEOF = [this](TObject*, bool& eof) { eof = RecNo() >= int(FState->Rows.size()); };
        OnGetValue = [this](const String& field, Variant& value) { value = Value(field); };
    }

    /// Rows that do not change.
    TTableDataSet(TComponent* owner, const String& name, const std::vector<String>& fields, std::vector<TRow> rows)
        : TTableDataSet(owner, name, fields, [rows] { return rows; }) {}

    /// The current row's value of `field` (case-insensitive); Null for an unknown field or
    /// outside the rows.
    Variant Value(const String& field) const {
        const int column = Fields()->IndexOf(field);
        if (column < 0 || RecNo() < 0 || RecNo() >= int(FState->Rows.size()))
            return Null();
        const TRow& row = FState->Rows[std::size_t(RecNo())];
        return std::size_t(column) < row.size() ? row[std::size_t(column)] : Null();
    }

    TfrxFieldType GetFieldType(const String& field) override {
        for (const auto& [name, type] : Types)
            if (SameText(name, field))
                return type;
        return fftNumeric;
    }
    void Initialize() override { ++Initialized; }
    void Finalize() override { ++Finalized; }

    std::map<String, TfrxFieldType> Types;
    int Initialized = 0, Finalized = 0;

private:
    struct TState {
        TRowSource Source;
        std::vector<TRow> Rows;
    };
    std::shared_ptr<TState> FState;
};

/// The rows of `table` whose column `column` equals `key` (a detail's rows for its master).
inline std::vector<TRow> RowsWhere(const std::vector<TRow>& table, std::size_t column, const Variant& key) {
    std::vector<TRow> rows;
    for (const TRow& row : table)
        if (column < row.size() && row[column] == key)
            rows.push_back(row);
    return rows;
}

} // namespace vgl::test
