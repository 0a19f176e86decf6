#include "codes/aztec_high_level_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>

namespace vgl {

// ---------------------------------------------------------------------------------------------
// Escape processing

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// A decimal number of 1..maxDigits digits and nothing else; -1 otherwise.
int ParseNumber(std::string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits)
        return -1;
    int value = 0;
    for (char c : s) {
        if (!IsDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

struct EscapeProcessor {
    std::string_view in;
    bool idMode; // inside a structured-append message ID: FNC1, \p and \s are not allowed
    TAztecEscapeResult result;

    // Parses "\s[index,count(,id)]" at the start; returns the position after "]" or 0 on error.
    std::size_t StructuredAppend() {
        std::size_t pos = 2;
        if (pos >= in.size() || in[pos] != '[')
            return 0;
        ++pos;
        std::vector<std::string> items(1);
        bool closed = false;
        while (pos < in.size()) {
            const char c = in[pos];
            if (c == '\\' && pos + 1 < in.size()) {
                const char next = in[pos + 1];
                if (next == ',' || next == '[' || next == ']') {
                    items.back() += next;
                } else {
                    // Any other escape belongs to the message ID and is processed with it.
                    items.back() += c;
                    items.back() += next;
                }
                pos += 2;
                continue;
            }
            ++pos;
            if (c == ']') {
                closed = true;
                break;
            }
            if (c == ',')
                items.emplace_back();
            else
                items.back() += c;
        }
        if (!closed || items.size() < 2 || items.size() > 3)
            return 0;
        const int index = ParseNumber(TrimBlanks(items[0]), 2);
        const int count = ParseNumber(TrimBlanks(items[1]), 2);
        // An index beyond the count names a part that cannot exist; readers reject such a set.
        if (index < 1 || index > 26 || count < 2 || count > 26 || index > count)
            return 0;
        std::string header = "\\7";
        int idCount = 0;
        if (items.size() == 3) {
            const std::string_view id = TrimBlanks(items[2]);
            if (id.find(' ') != std::string_view::npos)
                return 0;
            if (!id.empty()) {
                EscapeProcessor idProcessor{id, true, {}};
                idProcessor.Run();
                if (idProcessor.result.InvalidIndex != 0)
                    return 0;
                header += ' ';
                header += idProcessor.result.Data;
                header += ' ';
                idCount = idProcessor.result.CharCount;
            }
        }
        header += static_cast<char>('A' + index - 1);
        header += static_cast<char>('A' + count - 1);
        result.Data += header;
        result.CharCount += idCount + 7;
        return pos;
    }

    void Run() {
        std::size_t i = 0;
        while (i < in.size()) {
            const char c = in[i];
            if (c != '\\') {
                result.Data += c;
                ++result.CharCount;
                ++i;
                continue;
            }
            if (i + 1 >= in.size()) {
                result.InvalidIndex = static_cast<int>(i) + 1;
                return;
            }
            const int badPosition = static_cast<int>(i) + 2; // the character after the backslash, 1-based
            switch (in[i + 1]) {
            case '\\':
                result.Data += "\\\\";
                ++result.CharCount;
                i += 2;
                break;
            case 'e': {
                const std::size_t close = in.find(']', i + 2);
                if (i + 2 >= in.size() || in[i + 2] != '[' || close == std::string_view::npos) {
                    result.InvalidIndex = badPosition;
                    return;
                }
                const std::string_view digits = in.substr(i + 3, close - (i + 3));
                if (ParseNumber(digits, 6) < 0) {
                    result.InvalidIndex = badPosition;
                    return;
                }
                result.Data += '\\';
                result.Data += static_cast<char>('0' + digits.size());
                result.Data += digits;
                result.CharCount += static_cast<int>(digits.size()) + 1;
                i = close + 1;
                break;
            }
            case 'f':
                if (idMode) {
                    result.InvalidIndex = badPosition;
                    return;
                }
                result.Data += "\\0";
                ++result.CharCount;
                i += 2;
                break;
            case 'p':
                if (idMode) {
                    result.InvalidIndex = badPosition;
                    return;
                }
                result.ReaderInit = true;
                i += 2;
                break;
            case 's': {
                const std::size_t after = (i == 0 && !idMode) ? StructuredAppend() : 0;
                if (after == 0) {
                    result.InvalidIndex = badPosition;
                    return;
                }
                i = after;
                break;
            }
            default:
                result.InvalidIndex = badPosition;
                return;
            }
        }
    }
};

} // namespace

TAztecEscapeResult AztecProcessEscapes(std::string_view data) {
    EscapeProcessor processor{data, false, {}};
    processor.Run();
    return std::move(processor.result);
}

// ---------------------------------------------------------------------------------------------
// Compaction

namespace {

enum Mode { U, L, M, P, D, B, ModeCount };

constexpr int CodeLength[ModeCount] = {5, 5, 5, 5, 4, 8};
constexpr int Unreachable = std::numeric_limits<int>::max() / 4;
// The longest byte run one header can announce: 31 + the 11-bit extension.
constexpr int MaxRunLength = 31 + 2047;

enum ItemKind : std::uint8_t { CodeItem, ByteItem, RunItem };

struct SearchItem {
    std::uint8_t bits;
    std::uint16_t value;
    ItemKind kind = CodeItem;
};

constexpr SearchItem RunPlaceholder{5, 0, RunItem};

struct Sequence {
    int cost = -1; // -1: no transition
    int count = 0;
    std::array<SearchItem, 4> items{};
};

constexpr Sequence Seq(int cost, std::initializer_list<SearchItem> items) {
    Sequence s;
    s.cost = cost;
    for (const SearchItem& item : items)
        s.items[s.count++] = item;
    return s;
}

constexpr SearchItem C5(int v) {
    return {5, static_cast<std::uint16_t>(v), CodeItem};
}
constexpr SearchItem C4(int v) {
    return {4, static_cast<std::uint16_t>(v), CodeItem};
}

// Latches between the five text modes and into a byte run; the diagonal is "stay".
constexpr Sequence LatchTable[5][ModeCount] = {
    // from Upper
    {Seq(0, {}), Seq(5, {C5(28)}), Seq(5, {C5(29)}), Seq(10, {C5(29), C5(30)}), Seq(5, {C5(30)}),
     Seq(10, {C5(31), RunPlaceholder})},
    // from Lower
    {Seq(9, {C5(30), C4(14)}), Seq(0, {}), Seq(5, {C5(29)}), Seq(10, {C5(29), C5(30)}), Seq(5, {C5(30)}),
     Seq(10, {C5(31), RunPlaceholder})},
    // from Mixed
    {Seq(5, {C5(29)}), Seq(5, {C5(28)}), Seq(0, {}), Seq(5, {C5(30)}), Seq(10, {C5(29), C5(30)}),
     Seq(10, {C5(31), RunPlaceholder})},
    // from Punct
    {Seq(5, {C5(31)}), Seq(10, {C5(31), C5(28)}), Seq(10, {C5(31), C5(29)}), Seq(0, {}), Seq(10, {C5(31), C5(30)}),
     Seq(15, {C5(31), C5(31), RunPlaceholder})},
    // from Digit
    {Seq(4, {C4(14)}), Seq(9, {C4(14), C5(28)}), Seq(9, {C4(14), C5(29)}), Seq(14, {C4(14), C5(29), C5(30)}),
     Seq(0, {}), Seq(14, {C4(14), C5(31), RunPlaceholder})},
};

// One-character shifts [from][to]; cost -1 where none exists.
constexpr Sequence ShiftTable[5][5] = {
    {Seq(-1, {}), Seq(-1, {}), Seq(-1, {}), Seq(5, {C5(0)}), Seq(-1, {})},
    {Seq(5, {C5(28)}), Seq(-1, {}), Seq(-1, {}), Seq(5, {C5(0)}), Seq(-1, {})},
    {Seq(-1, {}), Seq(-1, {}), Seq(-1, {}), Seq(5, {C5(0)}), Seq(-1, {})},
    {Seq(-1, {}), Seq(-1, {}), Seq(-1, {}), Seq(-1, {}), Seq(-1, {})},
    {Seq(4, {C4(15)}), Seq(-1, {}), Seq(-1, {}), Seq(4, {C4(0)}), Seq(-1, {})},
};

// In CharTable::modes: the character may start a step of its own (an escape, a pair).
constexpr std::uint8_t ChecksNext = 0x80;

struct CharTable {
    std::array<std::array<std::int8_t, 256>, ModeCount> value{};
    // Per byte: bit i set when text mode i holds it, and ChecksNext.
    std::array<std::uint8_t, 256> modes{};
    // Per mode, the code of each byte it holds (B: the byte itself).
    std::array<std::array<std::uint16_t, 256>, ModeCount> code{};
    CharTable() {
        for (auto& row : value)
            row.fill(-1);
        value[U][' '] = value[L][' '] = value[M][' '] = value[D][' '] = 1;
        for (int c = 'A'; c <= 'Z'; ++c)
            value[U][c] = static_cast<std::int8_t>(c - 'A' + 2);
        for (int c = 'a'; c <= 'z'; ++c)
            value[L][c] = static_cast<std::int8_t>(c - 'a' + 2);
        for (int c = 1; c <= 13; ++c)
            value[M][c] = static_cast<std::int8_t>(c + 1);
        for (int c = 27; c <= 31; ++c)
            value[M][c] = static_cast<std::int8_t>(c - 12);
        const char mixed[] = {'@', '\\', '^', '_', '`', '|', '~'};
        for (int k = 0; k < 7; ++k)
            value[M][static_cast<unsigned char>(mixed[k])] = static_cast<std::int8_t>(20 + k);
        value[M][127] = 27;
        value[P]['\r'] = 1;
        for (int c = 33; c <= 47; ++c)
            value[P][c] = static_cast<std::int8_t>(c - 27);
        for (int c = 58; c <= 63; ++c)
            value[P][c] = static_cast<std::int8_t>(c - 37);
        value[P]['['] = 27;
        value[P][']'] = 28;
        value[P]['{'] = 29;
        value[P]['}'] = 30;
        for (int c = '0'; c <= '9'; ++c)
            value[D][c] = static_cast<std::int8_t>(c - '0' + 2);
        value[D][','] = 12;
        value[D]['.'] = 13;
        for (int c = 0; c < 256; ++c) {
            for (int i = 0; i < B; ++i)
                modes[std::size_t(c)] |= std::uint8_t((value[std::size_t(i)][std::size_t(c)] >= 0 ? 1 : 0) << i);
            if (c == '\\' || c == '\r' || c == '.' || c == ',' || c == ':')
                modes[std::size_t(c)] |= ChecksNext;
            for (int i = 0; i < B; ++i)
                code[std::size_t(i)][std::size_t(c)] =
                    std::uint16_t(std::max<int>(0, value[std::size_t(i)][std::size_t(c)]));
            code[B][std::size_t(c)] = std::uint16_t(c);
        }
    }
};

const CharTable& Chars() {
    static const CharTable table;
    return table;
}

// The cost of a latch from a text mode (for Byte: the mode the run returns to) to each mode, as
// the search counts it, without and with every byte run returning to Upper.
using LatchCostTable = std::array<std::array<int, ModeCount>, 5>;

constexpr LatchCostTable MakeLatchCosts(bool bytesAlwaysBackToUpper) {
    LatchCostTable costs{};
    for (int row = 0; row < 5; ++row)
        for (int target = 0; target < ModeCount; ++target) {
            // A byte run returns to the mode its shift was given in. When every run is to return
            // to Upper, a run is entered from Lower or Mixed through an Upper latch, so that
            // readers and the search agree on the mode after the run.
            const bool throughUpper = target == B && bytesAlwaysBackToUpper && (row == L || row == M);
            costs[row][target] =
                throughUpper ? LatchTable[row][U].cost + LatchTable[U][B].cost : LatchTable[row][target].cost;
        }
    return costs;
}

constexpr std::array<LatchCostTable, 2> LatchCosts{MakeLatchCosts(false), MakeLatchCosts(true)};

// One item of a search path; paths share their prefixes through the parent links.
struct PathNode {
    int parent;
    SearchItem item;
};

// Above what one step of the search can append: 30 latches of at most 3 items each, then codes of
// one character in up to 5 modes with up to 4 shifted variants of 2 items, bytes with a run split,
// or an ECI of 8 items.
constexpr std::size_t MaxNodesPerStep = 256;

// What one step of the search does for a plain character (one that only its modes' codes and a
// byte may stand for), found once and then done again wherever the same situation comes back: the
// step's choices depend only on the states' costs relative to the cheapest, the mode a byte run
// returns to, the modes holding the character and the byte-run setting (a byte run about to take
// its long header or to be split excepted), so the nodes it appends that the states it leaves lead
// through, those states and the return mode are the same each time, up to the character's own
// code values. (The nodes no state leads through, latches bettered later in the step, are left
// out: nothing reads them.)
struct StepResult {
    std::int16_t Cost; // above the cheapest state before the step; -1: unreachable
    std::int16_t Path; // a node of the step
    // The bytes at the end of the state's path: none (a text mode), one (a byte run latched in
    // this step), or one more than before the step.
    enum : std::uint8_t { NoRun = 0, NewRun = 1, LongerRun = 2 } Run;
};
struct StepProgram {
    // The nodes as they are appended: each parent is Nodes[k].parent + the base Bases[k] names
    // (0..5: that state's path before the step, 6: -1, the empty path, 7: the step's first node);
    // the character's own codes (CharNodes: node and mode, B for its byte) are filled in.
    std::vector<PathNode> Nodes;
    std::vector<std::uint8_t> Bases;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> CharNodes;
    std::array<StepResult, ModeCount> States{};
    std::uint8_t ReturnMode = U;
    // The states' part of the next step's key (see Compactor::StateKey), or StepCache::Empty.
    std::uint64_t NextStates = ~std::uint64_t(0);
    // The cheapest state after the step, above the cheapest before it.
    int NextCheapest = 0;
};

// The programs of the steps met, per thread (the search runs on many threads at once): an open
// table of keys with at most Capacity / 2 programs, after which steps are no longer kept.
class StepCache {
public:
    static constexpr std::size_t Capacity = 1 << 13;
    static constexpr std::uint64_t Empty = ~std::uint64_t(0);

    StepCache() : FKeys(Capacity, Empty), FIndex(Capacity, 0) {}

    const StepProgram* Find(std::uint64_t key) const {
        for (std::size_t slot = Slot(key);; slot = (slot + 1) & (Capacity - 1)) {
            if (FKeys[slot] == key)
                return &FPrograms[FIndex[slot]];
            if (FKeys[slot] == Empty)
                return nullptr;
        }
    }
    bool Full() const { return FPrograms.size() >= Capacity / 2; }
    void Add(std::uint64_t key, StepProgram program) {
        if (Full())
            return;
        std::size_t slot = Slot(key);
        while (FKeys[slot] != Empty && FKeys[slot] != key)
            slot = (slot + 1) & (Capacity - 1);
        if (FKeys[slot] == key)
            return;
        FKeys[slot] = key;
        FIndex[slot] = std::uint32_t(FPrograms.size());
        FPrograms.push_back(std::move(program));
    }

private:
    static std::size_t Slot(std::uint64_t key) {
        return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 51) & (Capacity - 1);
    }
    std::vector<std::uint64_t> FKeys;
    std::vector<std::uint32_t> FIndex;
    std::vector<StepProgram> FPrograms;
};

class Compactor {
public:
    Compactor(bool allowEscape, bool bytesAlwaysBackToUpper, std::vector<PathNode>& storage, StepCache* cache);

    std::vector<TAztecItem> Run(std::string_view data, TAztecMode* endMode);

private:
    struct State {
        int cost = Unreachable;
        int path = -1;    // last node of the item sequence, -1 = empty
        int trailing = 0; // byte items at the end of the sequence
    };
    using States = std::array<State, ModeCount>;

    // The key of a step for plain character `c` from the states reached, or Empty when the step
    // is not one that is kept: a character with a step of its own, a cost too far above the
    // cheapest, a byte run about to change its header. `states`: the states' part of the key
    // when known (from the step before), else Empty.
    std::uint64_t StepKey(unsigned char c, bool hasNext, unsigned char c2, std::uint64_t states) const;
    // The states' part of a key: each state's cost above the cheapest (7 bits, 127 unreachable)
    // and the mode a byte run returns to; Empty when a cost is 127 or more above the cheapest.
    static std::uint64_t StateKey(const int* costs, int returnMode);
    // The step of plain character `c` made from the program; `cheapest`: the cheapest state's
    // cost, or -1 when not known. Returns the cheapest cost after the step.
    int Replay(const StepProgram& program, unsigned char c, State* next, int cheapest);
    // The program of the step just made (nodes from `start` on), from the states before it;
    // `newRun`: the latches opened a new byte run. None when the step cannot be made again so.
    std::optional<StepProgram> Record(std::size_t start, const States& before, bool newRun, const State* next) const;

    // The store has room for a whole step before it starts, so appending checks nothing.
    void ReserveStep() {
        if (FCount + MaxNodesPerStep > FStorage.size()) {
            FStorage.resize(std::max(FStorage.size() * 2, FCount + MaxNodesPerStep));
            FNodes = FStorage.data();
        }
    }
    int Append(int path, const SearchItem* items, int count) {
        for (int k = 0; k < count; ++k) {
            assert(FCount < FStorage.size()); // MaxNodesPerStep bounds a step
            // Field by field: a node built whole on the stack and copied stalls on the store.
            PathNode& node = FNodes[FCount];
            node.parent = path;
            node.item.bits = items[k].bits;
            node.item.value = items[k].value;
            node.item.kind = items[k].kind;
            path = static_cast<int>(FCount++);
        }
        return path;
    }
    int Append(int path, const Sequence& seq) { return Append(path, seq.items.data(), seq.count); }
    int Append(int path, SearchItem item) { return Append(path, &item, 1); }

    static void Offer(State* states, int mode, const State& candidate) {
        if (candidate.cost < states[mode].cost)
            states[mode] = candidate;
    }

    void LatchStep();
    // Byte mode continues with the given bytes; a run that reaches its longest length is closed
    // and a new one opened from the mode the run returns to.
    State AppendBytes(State b, const unsigned char* bytes, int count);
    void Code(State* next, int mode, int extraCost, const SearchItem* items, int count);
    void ThroughShiftInto(State* next, int target, const SearchItem* items, int count);
    std::size_t ItemStep(std::string_view data, std::size_t pos, State* next);

    bool FAllowEscape;
    bool FBytesAlwaysBackToUpper;
    StepCache* FCache;
    // The nodes of the step being made that hold the character's own code, and the mode of it.
    std::array<std::pair<int, int>, 16> FCharNodes{};
    int FCharNodeCount = 0;
    void NoteCharNode(int node, int mode) {
        if (FCharNodeCount < int(FCharNodes.size()))
            FCharNodes[std::size_t(FCharNodeCount)] = {node, mode};
        ++FCharNodeCount;
    }
    // The states of the position reached; they and those of the next position are two arrays
    // that swap roles after each step.
    State* FCost = nullptr;
    int FReturnMode = U; // the mode a byte run returns to
    const LatchCostTable& FLatchCost;
    std::vector<PathNode>& FStorage;
    PathNode* FNodes = nullptr;
    std::size_t FCount = 0;
};

Compactor::Compactor(bool allowEscape, bool bytesAlwaysBackToUpper, std::vector<PathNode>& storage, StepCache* cache)
    : FAllowEscape(allowEscape), FBytesAlwaysBackToUpper(bytesAlwaysBackToUpper), FCache(cache),
      FLatchCost(LatchCosts[bytesAlwaysBackToUpper ? 1 : 0]), FStorage(storage) {}

void Compactor::LatchStep() {
    for (int source = 0; source < ModeCount; ++source) {
        const int sourceCost = FCost[source].cost;
        if (sourceCost >= Unreachable)
            continue;
        const int row = source == B ? FReturnMode : source;
        const auto& latchCost = FLatchCost[row];
        // The targets this source improves, compared all at once: a latch from one source does
        // not change what the same source offers another target.
        unsigned improves = 0;
        for (int target = 0; target < ModeCount; ++target)
            improves |= static_cast<unsigned>(sourceCost + latchCost[target] < FCost[target].cost) << target;
        improves &= ~(1u << source);
        while (improves != 0) {
            const int target = std::countr_zero(improves);
            improves &= improves - 1;
            const State& from = FCost[source];
            const Sequence& latch = LatchTable[row][target];
            const bool throughUpper = target == B && FBytesAlwaysBackToUpper && (row == L || row == M);
            const int path = throughUpper ? Append(Append(from.path, LatchTable[row][U]), LatchTable[U][B])
                                          : Append(from.path, latch);
            FCost[target] = {sourceCost + latchCost[target], path, latch.count == 0 ? from.trailing : 0};
            if (target == B)
                FReturnMode = (FBytesAlwaysBackToUpper || source == P || source == D) ? U : source;
        }
    }
}

Compactor::State Compactor::AppendBytes(State b, const unsigned char* bytes, int count) {
    for (int k = 0; k < count; ++k) {
        if (b.trailing == MaxRunLength) {
            const Sequence& latch = LatchTable[FReturnMode][B];
            b.path = Append(b.path, latch);
            b.cost += latch.cost;
            b.trailing = 0;
        }
        b.path = Append(b.path, SearchItem{8, bytes[k], ByteItem});
        NoteCharNode(b.path, B);
        b.cost += 8;
        // The 32nd byte of a run switches its header to the long, 16-bit form.
        if (++b.trailing == 32)
            b.cost += 11;
    }
    return b;
}

void Compactor::Code(State* next, int mode, int extraCost, const SearchItem* items, int count) {
    const State& from = FCost[mode];
    if (from.cost >= Unreachable)
        return;
    const int candidate = from.cost + extraCost;
    if (candidate < next[mode].cost) {
        next[mode] = {candidate, Append(from.path, items, count), 0};
        NoteCharNode(next[mode].path, mode);
    }
}

void Compactor::ThroughShiftInto(State* next, int target, const SearchItem* items, int count) {
    // Only Upper and Punct can be shifted into for one character.
    if (target != U && target != P)
        return;
    int itemCost = 0;
    for (int k = 0; k < count; ++k)
        itemCost += items[k].bits;
    for (int j = U; j <= D; ++j) {
        if (j == target || FCost[j].cost >= Unreachable)
            continue;
        const Sequence& shift = ShiftTable[j][target];
        if (shift.cost < 0)
            continue;
        const int candidate = FCost[j].cost + shift.cost + itemCost;
        if (candidate < next[j].cost) {
            const int path = Append(FCost[j].path, shift);
            next[j] = {candidate, Append(path, items, count), 0};
            NoteCharNode(next[j].path, target);
        }
    }
}

// Consumes the item at pos and offers every way to code it; returns the characters consumed.
std::size_t Compactor::ItemStep(std::string_view data, std::size_t pos, State* next) {
    const auto c = static_cast<unsigned char>(data[pos]);
    const bool hasNext = pos + 1 < data.size();
    const unsigned char c2 = hasNext ? static_cast<unsigned char>(data[pos + 1]) : 0;

    if (FAllowEscape && c == '\\' && hasNext) {
        if (c2 == '0') {
            const SearchItem fnc1[] = {C5(0), SearchItem{3, 0}};
            Code(next, P, 8, fnc1, 2);
            return 2;
        }
        if (c2 >= '1' && c2 <= '6') {
            const std::size_t digits = c2 - '0';
            bool wellFormed = pos + 2 + digits <= data.size();
            for (std::size_t k = 0; wellFormed && k < digits; ++k)
                wellFormed = IsDigit(data[pos + 2 + k]);
            if (wellFormed) {
                const State& from = FCost[P];
                if (from.cost < Unreachable) {
                    int path = Append(from.path, C5(0));
                    path = Append(path, SearchItem{3, static_cast<std::uint16_t>(digits)});
                    for (std::size_t k = 0; k < digits; ++k)
                        path = Append(path, C4(data[pos + 2 + k] - '0' + 2));
                    Offer(next, P, {from.cost + 8 + 4 * static_cast<int>(digits), path, 0});
                }
                return 2 + digits;
            }
        } else if (c2 == '7') {
            const SearchItem structuredAppend[] = {C5(29), C5(29)};
            Code(next, U, 10, structuredAppend, 2);
            return 2;
        }
        // "\\\\" is a literal backslash: coded as the ordinary character below, both bytes consumed.
    }

    const bool literalBackslash = FAllowEscape && c == '\\' && c2 == '\\' && hasNext;
    if (!literalBackslash) {
        const unsigned char pair[] = {c, c2};
        if (c == '\r' && c2 == '\n' && hasNext) {
            const SearchItem punct = C5(2);
            const SearchItem mixed[] = {C5(14), C5(11)};
            Code(next, P, 5, &punct, 1);
            ThroughShiftInto(next, P, &punct, 1);
            Code(next, M, 10, mixed, 2);
            if (FCost[B].cost < Unreachable)
                Offer(next, B, AppendBytes(FCost[B], pair, 2));
            return 2;
        }
        if ((c == '.' || c == ',' || c == ':') && c2 == ' ' && hasNext) {
            const SearchItem punct = C5(c == '.' ? 3 : c == ',' ? 4 : 5);
            Code(next, P, 5, &punct, 1);
            ThroughShiftInto(next, P, &punct, 1);
            if (c != ':') {
                const SearchItem digit[] = {C4(c == '.' ? 13 : 12), C4(1)};
                Code(next, D, 8, digit, 2);
            }
            if (FCost[B].cost < Unreachable)
                Offer(next, B, AppendBytes(FCost[B], pair, 2));
            return 2;
        }
    }

    const CharTable& chars = Chars();
    for (int i = 0; i < B; ++i) {
        const int value = chars.value[i][c];
        if (value < 0)
            continue;
        const SearchItem item{static_cast<std::uint8_t>(CodeLength[i]), static_cast<std::uint16_t>(value)};
        Code(next, i, CodeLength[i], &item, 1);
        ThroughShiftInto(next, i, &item, 1);
    }
    if (FCost[B].cost < Unreachable)
        Offer(next, B, AppendBytes(FCost[B], &c, 1));
    return literalBackslash ? 2 : 1;
}

std::uint64_t Compactor::StateKey(const int* costs, int returnMode) {
    int cheapest = Unreachable;
    for (int mode = 0; mode < ModeCount; ++mode)
        cheapest = std::min(cheapest, costs[mode]);
    if (cheapest >= Unreachable)
        return StepCache::Empty;
    std::uint64_t key = 0;
    for (int mode = 0; mode < ModeCount; ++mode) {
        const int cost = costs[mode];
        std::uint64_t field = 127; // unreachable
        if (cost < Unreachable) {
            if (cost - cheapest >= 127)
                return StepCache::Empty;
            field = std::uint64_t(cost - cheapest);
        }
        key = key << 7 | field;
    }
    return key << 3 | std::uint64_t(returnMode);
}

std::uint64_t Compactor::StepKey(unsigned char c, bool hasNext, unsigned char c2, std::uint64_t states) const {
    // Characters with steps of their own: escapes, a backslash, the pairs one code stands for.
    const std::uint8_t modes = Chars().modes[c];
    if ((modes & ChecksNext) != 0 && (c == '\\' || (c == '\r' && hasNext && c2 == '\n') ||
                                      ((c == '.' || c == ',' || c == ':') && hasNext && c2 == ' ')))
        return StepCache::Empty;
    // A byte run that takes its long header or is split at this byte costs more than a byte.
    if (FCost[B].cost < Unreachable && (FCost[B].trailing == 31 || FCost[B].trailing == MaxRunLength))
        return StepCache::Empty;
    if (states == StepCache::Empty) {
        int costs[ModeCount];
        for (int mode = 0; mode < ModeCount; ++mode)
            costs[mode] = FCost[mode].cost;
        states = StateKey(costs, FReturnMode);
        if (states == StepCache::Empty)
            return states;
    }
    return (states << 5 | (modes & 31u)) << 1 | (FBytesAlwaysBackToUpper ? 1 : 0);
}

std::optional<StepProgram> Compactor::Record(std::size_t start, const States& before, bool newRun,
                                             const State* next) const {
    StepProgram program;
    if (FCharNodeCount > int(FCharNodes.size()))
        return std::nullopt;
    int cheapest = Unreachable;
    for (const State& state : before)
        cheapest = std::min(cheapest, state.cost);
    // Only the nodes the states reached lead through are kept (the others, latches a later one
    // bettered, are never read): `kept[n]` is the new place of node start + n, -1 when dropped.
    bool ok = FCount - start < 256;
    if (!ok)
        return std::nullopt;
    std::array<std::int16_t, 256> kept;
    kept.fill(-1);
    for (int mode = 0; mode < ModeCount; ++mode)
        if (next[mode].cost < Unreachable)
            for (int n = next[mode].path; n >= int(start) && kept[std::size_t(n - int(start))] < 0;
                 n = FNodes[n].parent)
                kept[std::size_t(n - int(start))] = 0;
    std::int16_t places = 0;
    for (std::size_t n = 0; n < FCount - start; ++n)
        if (kept[n] == 0)
            kept[n] = places++;
    // The base and offset of a parent: a node of the step, one state's path before the step (two
    // states on one path could not be told apart), or else the empty path. A state's path comes
    // first: at the start the Upper state's path is the empty one, and a step made again later
    // must hang from that state's path then.
    const auto parentOf = [&](int parent, std::uint8_t& base, int& offset) {
        offset = 0;
        if (parent >= int(start)) {
            base = 7;
            offset = kept[std::size_t(parent - int(start))];
            return true;
        }
        int found = -1;
        for (int mode = 0; mode < ModeCount; ++mode)
            if (before[std::size_t(mode)].cost < Unreachable && before[std::size_t(mode)].path == parent) {
                if (found >= 0)
                    return false;
                found = mode;
            }
        if (found < 0 && parent < 0) {
            base = 6;
            return true;
        }
        base = std::uint8_t(found);
        return found >= 0;
    };
    for (std::size_t n = start; n < FCount && ok; ++n) {
        if (kept[n - start] < 0)
            continue;
        const PathNode& node = FNodes[n];
        std::uint8_t base = 0;
        int offset = 0;
        ok = parentOf(node.parent, base, offset);
        const std::uint8_t place = std::uint8_t(kept[n - start]);
        program.Nodes.push_back({offset, node.item});
        program.Bases.push_back(base);
        for (int k = 0; k < FCharNodeCount; ++k)
            if (FCharNodes[std::size_t(k)].first == int(n))
                program.CharNodes.emplace_back(place, std::uint8_t(FCharNodes[std::size_t(k)].second));
    }
    for (int mode = 0; mode < ModeCount && ok; ++mode) {
        const State& state = next[mode];
        StepResult& result = program.States[std::size_t(mode)];
        if (state.cost >= Unreachable) {
            result = {-1, -1, StepResult::NoRun};
            continue;
        }
        // Every state the step reaches ends in a node of its own: the character's code or byte.
        ok = state.path >= int(start) && state.cost - cheapest < 0x7FFF;
        if (!ok)
            break;
        result = {std::int16_t(state.cost - cheapest), kept[std::size_t(state.path - int(start))], StepResult::NoRun};
        if (mode == B) {
            result.Run = newRun ? StepResult::NewRun : StepResult::LongerRun;
            ok = ok && state.trailing == (newRun ? 1 : before[B].trailing + 1);
        } else {
            ok = ok && state.trailing == 0;
        }
    }
    program.ReturnMode = std::uint8_t(FReturnMode);
    if (!ok)
        return std::nullopt;
    int costs[ModeCount];
    for (int mode = 0; mode < ModeCount; ++mode)
        costs[mode] = next[mode].cost;
    program.NextStates = StateKey(costs, FReturnMode);
    program.NextCheapest = Unreachable;
    for (const StepResult& result : program.States)
        if (result.Cost >= 0)
            program.NextCheapest = std::min<int>(program.NextCheapest, result.Cost);
    return program;
}

int Compactor::Replay(const StepProgram& program, unsigned char c, State* next, int cheapest) {
    if (cheapest < 0) {
        cheapest = Unreachable;
        for (int mode = 0; mode < ModeCount; ++mode)
            cheapest = std::min(cheapest, FCost[mode].cost);
    }
    const int start = static_cast<int>(FCount);
    int bases[8];
    for (int mode = 0; mode < ModeCount; ++mode)
        bases[mode] = FCost[mode].path;
    bases[6] = -1;
    bases[7] = start;
    PathNode* const out = FNodes + FCount;
    const std::size_t count = program.Nodes.size();
    std::memcpy(out, program.Nodes.data(), count * sizeof(PathNode));
    const std::uint8_t* base = program.Bases.data();
    for (std::size_t k = 0; k < count; ++k)
        out[k].parent += bases[base[k]];
    // The nodes keep the recorded character's code lengths, which are the mode's.
    const auto& code = Chars().code;
    for (const auto& [node, mode] : program.CharNodes)
        out[node].item.value = code[mode][c];
    FCount += count;
    const int trailing = FCost[B].trailing;
    for (int mode = 0; mode < ModeCount; ++mode) {
        const StepResult& result = program.States[std::size_t(mode)];
        if (result.Cost < 0) {
            next[mode] = State{};
            continue;
        }
        next[mode] = {cheapest + result.Cost, start + result.Path,
                      result.Run == StepResult::LongerRun ? trailing + 1 : int(result.Run)};
    }
    FReturnMode = program.ReturnMode;
    return program.NextCheapest >= Unreachable ? -1 : cheapest + program.NextCheapest;
}

std::vector<TAztecItem> Compactor::Run(std::string_view data, TAztecMode* endMode) {
    States current, following;
    FCost = current.data();
    State* next = following.data();
    FCost[U].cost = 0;
    FReturnMode = U;
    FCount = 0;
    FNodes = FStorage.data();

    std::size_t pos = 0;
    std::uint64_t states = StepCache::Empty; // the states' part of the next key, when known
    int cheapest = -1;                       // the cheapest state's cost, when known
    while (pos < data.size()) {
        ReserveStep();
        const auto c = static_cast<unsigned char>(data[pos]);
        const bool hasNext = pos + 1 < data.size();
        const std::uint64_t key =
            FCache ? StepKey(c, hasNext, hasNext ? static_cast<unsigned char>(data[pos + 1]) : 0, states)
                   : StepCache::Empty;
        const StepProgram* program = key != StepCache::Empty ? FCache->Find(key) : nullptr;
        states = StepCache::Empty;
        if (program) {
            cheapest = Replay(*program, c, next, cheapest);
            states = program->NextStates;
            ++pos;
        } else {
            cheapest = -1;
            States before;
            std::copy(FCost, FCost + ModeCount, before.begin());
            const std::size_t start = FCount;
            FCharNodeCount = 0;
            LatchStep();
            const bool newRun = FCost[B].cost < Unreachable && FCost[B].path != before[B].path;
            for (int mode = 0; mode < ModeCount; ++mode)
                next[mode] = State{};
            pos += ItemStep(data, pos, next);
            if (key != StepCache::Empty && !FCache->Full())
                if (std::optional<StepProgram> made = Record(start, before, newRun, next))
                    FCache->Add(key, std::move(*made));
        }
        std::swap(FCost, next);
    }

    int best = U;
    for (int mode = 1; mode < ModeCount; ++mode)
        if (FCost[mode].cost < FCost[best].cost)
            best = mode;
    if (endMode)
        *endMode = static_cast<TAztecMode>(best == B ? FReturnMode : best);

    thread_local std::vector<SearchItem> items; // reused from one symbol to the next
    items.clear();
    for (int node = FCost[best].path; node >= 0; node = FNodes[node].parent)
        items.push_back(FNodes[node].item);
    std::reverse(items.begin(), items.end());

    // Each run placeholder becomes the length of the byte items that follow it.
    std::vector<TAztecItem> result;
    result.reserve(items.size() + 8);
    for (std::size_t k = 0; k < items.size(); ++k) {
        const SearchItem& item = items[k];
        if (item.kind != RunItem) {
            result.push_back({item.bits, item.value});
            continue;
        }
        int count = 0;
        for (std::size_t j = k + 1; j < items.size() && items[j].kind == ByteItem; ++j)
            ++count;
        if (count < 32) {
            result.push_back({5, static_cast<std::uint16_t>(count)});
        } else {
            const int extra = count - 31;
            result.push_back({5, 0});
            result.push_back({6, static_cast<std::uint16_t>(extra >> 5)});
            result.push_back({5, static_cast<std::uint16_t>(extra & 31)});
        }
    }
    return result;
}

} // namespace

std::vector<TAztecItem> AztecCompact(std::string_view data, bool allowEscape, bool bytesAlwaysBackToUpper,
                                     TAztecMode* endMode) {
    // The node store is kept per thread: its memory is reused from one symbol to the next; so
    // are the steps met.
    thread_local std::vector<PathNode> nodes;
    thread_local StepCache steps;
    Compactor compactor(allowEscape, bytesAlwaysBackToUpper, nodes, &steps);
    std::vector<TAztecItem> items = compactor.Run(data, endMode);
    if (nodes.size() > (std::size_t{1} << 20)) // do not hold on to the memory of a huge input
        std::vector<PathNode>().swap(nodes);
    return items;
}

TAztecBitStream AztecItemsToBitStream(const std::vector<TAztecItem>& items) {
    std::size_t total = 0;
    for (const TAztecItem& item : items)
        total += item.Bits;
    TAztecBitStream bits;
    bits.Reserve(total);
    for (const TAztecItem& item : items)
        bits.Append(item.Value, item.Bits);
    return bits;
}

std::vector<std::uint8_t> AztecItemsToBits(const std::vector<TAztecItem>& items) {
    std::vector<std::uint8_t> bits;
    for (const TAztecItem& item : items)
        for (int b = item.Bits - 1; b >= 0; --b)
            bits.push_back(static_cast<std::uint8_t>((item.Value >> b) & 1));
    return bits;
}

} // namespace vgl
