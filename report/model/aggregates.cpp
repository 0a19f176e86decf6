/*
 * Computes running report totals (SUM, AVG, MIN, MAX and COUNT) for aggregate calls found in the
 * expressions of report text objects. A scan of a page's bands, or of one aggregate object, parses
 * each bracketed expression, expands report variables, and creates one item per call, bound to a
 * data row and a container band. During a run, the list feeds each row's value to the items bound
 * to that row and resets items by container. Lookups then match an item by its call text or by its
 * function, expression and flags, and read its value for the current column.
 */
#include "report/model/aggregates.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/utilities.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "script/engine/script_values.h"

namespace vgl {

namespace {

// Null, and a value never assigned, are no value.
bool NoValue(const Variant& v) {
    return VarIsNull(v) || VarIsEmpty(v);
}

} // namespace

// ---- Item --------------------------------------------------------------------------------------

void TfrxAggregateItem::Combine(Variant& into, const Variant& value) const {
    // An empty accumulator takes the new value as is, so the first value starts the total. Later
    // empty values are ignored; for example, into 3 and value 5 give 5 for agMax and 8 for any
    // other function.
    if (NoValue(into)) {
        into = value;
        return;
    }
    if (NoValue(value))
        return;
    switch (AggregateFunction) {
    case agMin:
        if (fsValueCompare(value, into) < 0)
            into = value;
        break;
    case agMax:
        if (fsValueCompare(value, into) > 0)
            into = value;
        break;
    default:
        into = fsValueAdd(into, value);
        break;
    }
}

// Rows of a hidden band are skipped unless CountInvisibleBands is set. The current object is set
// before the expression is evaluated.
void TfrxAggregateItem::Calc(const Variant& value) {
    if (DataRow && !DataRow->Visible() && !CountInvisibleBands)
        return;
    if (Report)
        Report->SetCurObject(MemoName);
    Variant v = value;
    // COUNT needs only the tally, so its value is dropped; other functions evaluate their own
    // expression when no value was passed in.
    if (AggregateFunction == agCount)
        v = Null();
    else if (NoValue(v) && Report)
        v = Report->Calc(Expression);
    // A condition counts its true cases.
    if (v.VType() == varBoolean)
        v = Variant(v.AsBoolean() ? 1 : 0);
    // An empty value is left out of an average's count, so 4, empty and 8 give a sum of 12 over a
    // count of 2, which averages to 6.
    const bool counted = !(AggregateFunction == agAvg && NoValue(v));
    // Column numbers of 1 and up keep separate totals per column; while keeping, totals go to the
    // temporary pair; otherwise the previous pair is saved first so DeleteValue can undo this one
    // call.
    if (VColumn >= 1) {
        FColumnsUsed = true;
        TColumnSlot& slot = FColumns[VColumn];
        if (counted)
            ++slot.Count;
        Combine(slot.Value, v);
    } else if (Keeping) {
        if (counted)
            ++TempItemsCount;
        Combine(TempItemsValue, v);
    } else {
        LastCount = ItemsCount;
        LastValue = ItemsValue;
        if (counted)
            ++ItemsCount;
        Combine(ItemsValue, v);
    }
}

// Once any column total exists, the result comes from the slot of the current VColumn, and a
// column with no slot counts as no value.
Variant TfrxAggregateItem::Value() const {
    Variant value = ItemsValue;
    int count = ItemsCount;
    if (FColumnsUsed) {
        const auto slot = FColumns.find(VColumn);
        value = slot != FColumns.end() ? slot->second.Value : Null();
        count = slot != FColumns.end() ? slot->second.Count : 0;
    }
    Variant result;
    switch (AggregateFunction) {
    case agAvg:
        // Dividing by a count of 0 is avoided, and the result is then empty.
        result = NoValue(value) || count == 0 ? Null() : fsValueDivide(value, Variant(count));
        break;
    case agCount:
        result = Variant(count);
        break;
    default:
        result = value;
        break;
    }
    // An empty result is reported as 0, so an aggregate over no rows shows 0 rather than nothing.
    return NoValue(result) ? Variant(0) : result;
}

// With DontReset, a total that already holds values survives a normal reset; only a forced reset
// clears it. Per-column totals are cleared too.
void TfrxAggregateItem::Reset(bool force) {
    if (DontReset && ItemsCount != 0 && !force)
        return;
    ItemsCount = 0;
    ItemsValue = Null();
    FColumnsUsed = false;
    FColumns.clear();
}

// Goes back only one step, to the pair saved by the last Calc outside columns and keeping.
void TfrxAggregateItem::DeleteValue() {
    ItemsCount = LastCount;
    ItemsValue = LastValue;
}

// One saved copy; a second SaveValue overwrites the first.
void TfrxAggregateItem::SaveValue() {
    SavedCount = ItemsCount;
    SavedValue = ItemsValue;
}

void TfrxAggregateItem::RestoreValue() {
    ItemsCount = SavedCount;
    ItemsValue = SavedValue;
}

// Only page-footer items keep, and a second StartKeep does not restart a keep already under way.
void TfrxAggregateItem::StartKeep() {
    if (!IsPageFooter || Keeping)
        return;
    Keeping = true;
    TempItemsCount = 0;
    TempItemsValue = Null();
}

// Merges the kept count and value into the main total the same way Calc combines a single value.
void TfrxAggregateItem::EndKeep() {
    if (!IsPageFooter || !Keeping)
        return;
    Keeping = false;
    ItemsCount += TempItemsCount;
    Combine(ItemsValue, TempItemsValue);
}

// ---- List operations ---------------------------------------------------------------------------

TfrxAggregateItem& TfrxAggregateList::Items(int index) const {
    // Throws EListError rather than reading past the end of the list.
    if (index < 0 || index >= Count())
        throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return *FList[std::size_t(index)];
}

// Forced reset, so DontReset items are cleared as well, and any keep under way is dropped without
// merging.
void TfrxAggregateList::ClearValues() {
    for (auto& item : FList) {
        item->Reset(true);
        item->Keeping = false;
    }
}

// Each item bound to the row evaluates its own expression, because it is passed no value.
void TfrxAggregateList::AddValue(TfrxComponent* dataRow, int vColumn) {
    for (auto& item : FList)
        if (item->DataRow == dataRow) {
            item->VColumn = vColumn;
            item->Calc(Null());
        }
}

// Returns whether any item is bound to the row, so the caller can tell whether its value was used.
bool TfrxAggregateList::AddCalculatedValue(TfrxComponent* dataRow, Variant& value, int vColumn) {
    bool found = false;
    for (auto& item : FList)
        if (item->DataRow == dataRow) {
            item->VColumn = vColumn;
            item->Calc(value);
            found = true;
        }
    return found;
}

void TfrxAggregateList::DeleteValue(TfrxComponent* dataRow) {
    for (auto& item : FList)
        if (item->DataRow == dataRow)
            item->DeleteValue();
}

void TfrxAggregateList::SaveValue(TfrxComponent* dataRow) {
    for (auto& item : FList)
        if (item->DataRow == dataRow)
            item->SaveValue();
}

void TfrxAggregateList::RestoreValue(TfrxComponent* dataRow) {
    for (auto& item : FList)
        if (item->DataRow == dataRow)
            item->RestoreValue();
}

void TfrxAggregateList::EndKeep() {
    for (auto& item : FList)
        item->EndKeep();
}

void TfrxAggregateList::StartKeep() {
    for (auto& item : FList)
        item->StartKeep();
}

// A plain reset, so DontReset items that hold values keep them.
void TfrxAggregateList::Reset(TfrxComponent* parentContainer) {
    for (auto& item : FList)
        if (item->ParentContainer == parentContainer)
            item->Reset();
}

// Matches the call text as written, ignoring case and surrounding blanks. VColumn is set before
// Value so the right column total is read. Returns Null when nothing matches.
Variant TfrxAggregateList::GetValue(TfrxComponent* parentContainer, const String& complexName, int vColumn) {
    const String name = Trim(complexName);
    for (auto& item : FList)
        if (item->ParentContainer == parentContainer && AnsiSameText(item->OriginalName, name)) {
            item->VColumn = vColumn;
            return item->Value();
        }
    return Null();
}

namespace {

// Any name other than SUM, AVG, MIN or MAX is treated as COUNT.
TfrxAggregateFunction FunctionOf(const String& name) {
    const String upper = UpperCase(name);
    if (upper == u"SUM")
        return agSum;
    if (upper == u"AVG")
        return agAvg;
    if (upper == u"MIN")
        return agMin;
    if (upper == u"MAX")
        return agMax;
    return agCount;
}

bool IsAggregateName(const String& word) {
    const String upper = UpperCase(word);
    return upper == u"SUM" || upper == u"MIN" || upper == u"MAX" || upper == u"AVG" || upper == u"COUNT";
}

} // namespace

// An aggregate object supplies its own container in place of the one passed in. Bit 1 of flags
// stands for counting hidden rows and bit 2 for DontReset, and both must match the item's flags. A
// null dataRow matches items on any row.
Variant TfrxAggregateList::GetValue(TfrxComponent* parentContainer, int vColumn, const String& name,
                                    const String& expression, TfrxComponent* dataRow, int flags) {
    if (auto* object = dynamic_cast<IfrxAggregateObject*>(dataRow))
        parentContainer = object->GetAggregateContainer();
    const TfrxAggregateFunction function = FunctionOf(name);
    const String trimmed = Trim(expression);
    const bool countInvisible = (flags & 1) != 0, dontReset = (flags & 2) != 0;
    for (auto& item : FList)
        if (item->ParentContainer == parentContainer && item->AggregateFunction == function &&
            AnsiSameText(item->Expression, trimmed) && (!dataRow || item->DataRow == dataRow) &&
            item->CountInvisibleBands == countInvisible && item->DontReset == dontReset) {
            item->VColumn = vColumn;
            return item->Value();
        }
    return Null();
}

// ---- Finding aggregate calls -------------------------------------------------------------------

void TfrxAggregateList::AddItems(TfrxComponent* page) {
    auto* reportPage = dynamic_cast<TfrxReportPage*>(page);
    if (!reportPage)
        return;
    // Recursive lambda: each band's footer, and the footers of its group's sub-bands, are bound to
    // the band itself, and a vertical band's own texts are bound to it as well.
    const auto walk = [this](auto&& self, const std::vector<TfrxBand*>& bands) -> void {
        for (TfrxBand* band : bands) {
            AddBandItems(band->Footer, band);
            if (band->Group)
                for (TfrxBand* header : band->Group->SubBands)
                    AddBandItems(header->Footer, band);
            if (band->Vertical())
                AddBandItems(band, band);
            self(self, band->SubBands);
        }
    };
    walk(walk, reportPage->SubBands);
    walk(walk, reportPage->VSubBands);
    // Page footer, column footer and report summary totals are bound to the page's first band;
    // only the first child of each class is scanned.
    if (reportPage->SubBands.empty())
        return;
    TfrxBand* first = reportPage->SubBands.front();
    for (const char16_t* className : {u"TfrxPageFooter", u"TfrxColumnFooter", u"TfrxReportSummary"})
        for (TfrxComponent* child : reportPage->Objects().Items())
            if (InheritsFromClassName(child, className)) {
                AddBandItems(child, first);
                break;
            }
}

void TfrxAggregateList::AddBandItems(TfrxComponent* component, TfrxComponent* dataBand) {
    // The band, then its child band and so on; a chain that comes back to a band ends there.
    std::vector<TfrxComponent*> seen;
    // Follows the Child links, so texts in a chained child band count against the same data band.
    for (auto* band = dynamic_cast<TfrxBand*>(component); band; band = band->Child()) {
        if (std::find(seen.begin(), seen.end(), band) != seen.end())
            break;
        seen.push_back(band);
        const std::vector<TfrxComponent*> objects = band->AllObjects();
        for (TfrxComponent* object : objects) {
            auto* memo = dynamic_cast<TfrxCustomMemoView*>(object);
            // Texts that do not allow expressions hold no aggregate calls and are skipped.
            if (!memo || !memo->AllowExpressions())
                continue;
            TSearch search;
            search.Target = &FList;
            search.Memo = memo;
            search.DataBand = dataBand;
            ExamineText(search, memo->Text(), memo->ExpressionDelimiters());
        }
    }
}

// Items go to the given list when one is passed, otherwise to this list, and the container
// defaults to the one the object names.
bool TfrxAggregateList::AddAggregatedItem(IfrxAggregateObject* object, TfrxComponent* container,
                                          TfrxAggregateItems* list) {
    if (!object)
        return false;
    const std::size_t before = FList.size();
    TSearch search;
    search.Target = list ? list : &FList;
    search.Object = object;
    search.Memo = object->GetAggregateComponent();
    search.Container = container ? container : object->GetAggregateContainer();
    ExamineText(search, object->GetAggregateText(), object->GetExpressionDelimiters());
    return FList.size() > before;
}

// Delimiters come as "open,close", for example "[,]". With no comma, or an empty side, nothing is
// scanned.
void TfrxAggregateList::ExamineText(TSearch& search, const String& text, const String& delimiters) {
    const std::size_t comma = delimiters.find(u',');
    const String open = delimiters.substr(0, comma);
    const String close = comma == String::npos ? String() : delimiters.substr(comma + 1);
    if (open.empty() || close.empty())
        return;
    std::size_t from = 0;
    // Each pass finds the next opening delimiter at or after the end of the previous expression.
    for (std::size_t at; (at = text.find(open, from)) != String::npos;) {
        int start = int(at) + 1, end = 0;
        const String expression = ExtractBracketedExpression(text, open, close, start, end);
        if (end == start)
            break; // never closed
        ExamineExpression(search, expression);
        from = std::size_t(end);
    }
}

namespace {

bool IsControlOrBlank(Char c) {
    return c <= u' ';
}

// Characters skipped between the words of an expression.
bool IsSeparator(Char c) {
    // Digits are separators, so numeric literals between words are skipped.
    return IsControlOrBlank(c) || (c >= u'0' && c <= u'9') || String(u"!#$%&*+,-./=[]^|").find(c) != String::npos;
}

// Characters that end a word.
bool IsWordEnd(Char c) {
    // Digits do not end a word, so a name such as Sum1 stays whole; '(' does end it, so a call
    // name stops at its parenthesis.
    return IsControlOrBlank(c) || String(u"!#$%&(*+,-./=[]^|").find(c) != String::npos;
}

// The index of the `close` character matching the `open` character at `at`, nesting counted
// outside quotes of both kinds; npos when it is never closed.
std::size_t MatchingClose(const String& text, std::size_t at, Char open, Char close) {
    // Text inside quotes is skipped; for example, "(a(b)c)" from index 0 reaches depth 2, then
    // returns index 6.
    int depth = 0;
    Char quote = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const Char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0) {
            return i;
        }
    }
    return String::npos;
}

// The arguments between the parentheses: split at the commas outside nested parentheses and
// quotes, each trimmed; the first three.
std::vector<String> SplitArguments(const String& inside) {
    // Parentheses and quotes are tracked, so "f(a,b), D" splits into "f(a,b)" and "D".
    std::vector<String> arguments;
    int depth = 0;
    Char quote = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const Char c = inside[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u',' && depth == 0) {
            arguments.push_back(Trim(StringView(inside).substr(begin, i - begin)));
            begin = i + 1;
        }
    }
    // The text after the last comma is always added, so an empty argument list yields one empty
    // argument.
    arguments.push_back(Trim(StringView(inside).substr(begin)));
    if (arguments.size() > 3)
        arguments.resize(3);
    return arguments;
}

} // namespace

// Throws once nesting reaches MaxNesting, which stops runaway recursion through deep brackets or
// variables.
void TfrxAggregateList::ExamineExpression(TSearch& search, const String& expression) {
    if (search.Depth >= MaxNesting)
        throw EInvalidOperation(u"Aggregate functions of \"" + (search.Memo ? search.Memo->Name() : String()) +
                                u"\": the expression nests deeper than " + IntToStr(MaxNesting) + u" levels");
    ++search.Depth;
    // The depth is restored on every exit, including when a nested call throws.
    const TScopeExit leave([&] { --search.Depth; });
    // An expression that is just a variable or a data field holds no call, beyond what the
    // variable itself expands to.
    if (CheckName(search, Trim(expression)))
        return;
    const std::size_t n = expression.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && IsSeparator(expression[i]))
            ++i;
        if (i >= n)
            break;
        const Char c = expression[i];
        // A quoted literal is skipped whole; an unclosed quote ends the scan.
        if (c == u'"' || c == u'\'') {
            const std::size_t next = expression.find(c, i + 1);
            i = next == String::npos ? n : next + 1;
        } else if (c == u'(' || c == u'<') {
            const std::size_t close = MatchingClose(expression, i, c, c == u'(' ? u')' : u'>');
            const std::size_t end = close == String::npos ? n : close;
            ExamineExpression(search, expression.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            std::size_t j = i;
            while (j < n && !IsWordEnd(expression[j]))
                ++j;
            const String word = expression.substr(i, j - i);
            // Only an aggregate name followed directly by '(' is a call; its whole text, up to the
            // matching ')', becomes the item's OriginalName.
            if (IsAggregateName(word) && j + 1 < n && expression[j] == u'(') {
                const std::size_t close = MatchingClose(expression, j, u'(', u')');
                const std::size_t end = close == String::npos ? n : close;
                const String inside = expression.substr(j + 1, end - j - 1);
                AddItem(search, word, SplitArguments(inside), expression.substr(i, std::min(end + 1, n) - i));
                i = end + 1;
            } else {
                CheckName(search, word);
                i = j;
            }
        }
    }
}

// Returns true when the name is a variable or a data field. Variables are expanded into their
// stored expression.
bool TfrxAggregateList::CheckName(TSearch& search, const String& name) {
    if (name.empty() || !FReport)
        return false;
    TfrxVariables& variables = FReport->Variables();
    if (variables.IndexOf(name) >= 0) {
        // A variable's value is searched once per text: a variable naming itself, directly or
        // through others, or many times over, is not searched again.
        if (search.Variables.insert(UpperCase(name)).second)
            ExamineExpression(search, VarToStr(variables.GetVariable(name)));
        return true;
    }
    // Otherwise the name counts only when it resolves to both a data set and a field.
    TfrxDataSet* dataSet = nullptr;
    String field;
    FReport->GetDatasetAndField(name, dataSet, field);
    return dataSet && !field.empty();
}

// An explicit container wins; otherwise the nearest enclosing band of the text is used.
TfrxComponent* TfrxAggregateList::ItemContainer(const TSearch& search) const {
    if (search.Container)
        return search.Container;
    TfrxComponent* band = nullptr;
    // Walks up through parents, so a text nested inside other objects still finds its band.
    for (TfrxComponent* parent = search.Memo ? search.Memo->Parent() : nullptr; parent; parent = parent->Parent())
        if (dynamic_cast<TfrxBand*>(parent)) {
            band = parent;
            break;
        }
    // A text moved into a vertical band from a footer of its own belongs to that footer.
    if (auto* vertical = dynamic_cast<TfrxBand*>(band); vertical && vertical->Vertical() && search.Memo) {
        TfrxComponent* original = search.Memo->OriginalBand();
        if (original &&
            (InheritsFromClassName(original, u"TfrxReportSummary") ||
             InheritsFromClassName(original, u"TfrxPageFooter") || InheritsFromClassName(original, u"TfrxFooter") ||
             InheritsFromClassName(original, u"TfrxGroupFooter")))
            band = original;
    }
    return band;
}

// Builds one item from a parsed call and appends it to the search's target list.
void TfrxAggregateList::AddItem(TSearch& search, const String& function, const std::vector<String>& arguments,
                                const String& callText) {
    const auto argument = [&](std::size_t i) { return i < arguments.size() ? arguments[i] : String(); };
    const auto component = [this](const String& name) -> TfrxComponent* {
        if (name.empty() || !FReport)
            return nullptr;
        return dynamic_cast<TfrxComponent*>(FReport->FindObject(StringView(name)));
    };
    // An empty flags argument means 0.
    const auto flagsOf = [](const String& text) { return text.empty() ? 0 : StrToInt(text); };
    auto item = std::make_unique<TfrxAggregateItem>(FReport);
    item->AggregateFunction = FunctionOf(function);
    int flags = 0;
    // COUNT(band, flags) puts the row first. So does a lone-argument call from an aggregate
    // object. Otherwise the form is SUM(expr, band, flags); for example, SUM(x, MasterData1, 3)
    // gives expression x, row MasterData1, and both flags set.
    if (item->AggregateFunction == agCount || (search.Object && argument(1).empty() && argument(2).empty())) {
        item->DataRow = component(argument(0));
        flags = flagsOf(argument(1));
    } else {
        item->Expression = argument(0);
        item->DataRow = component(argument(1));
        flags = flagsOf(argument(2));
    }
    item->CountInvisibleBands = (flags & 1) != 0;
    item->DontReset = (flags & 2) != 0;
    // A missing or unknown band name falls back to the data band the scan was started for.
    if (!item->DataRow)
        item->DataRow = search.DataBand;
    item->ParentContainer = ItemContainer(search);
    // Only page-footer items take part in StartKeep and EndKeep.
    item->IsPageFooter = InheritsFromClassName(item->ParentContainer, u"TfrxPageFooter");
    item->OriginalName = Trim(callText);
    item->MemoName = search.Memo ? search.Memo->Name() : String();
    // A plain reset that sets the count to 0 and empties the value before the first row.
    item->Reset();
    search.Target->push_back(std::move(item));
}

} // namespace vgl
