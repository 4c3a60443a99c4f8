/*
 * Turns kPanelRows into the three tables the host's panel toolkit reads. These are the control
 * list, the data description and a flat list of hint words. The first two are built at compile
 * time, and each ends with a {0, nullptr, nullptr} entry. The hints hold text and function
 * addresses, so they are filled when the module loads. Only the pointers to each table's first
 * entry are exported.
 */
#include "panel/panel_tables.h"

#include "module/names.h"
#include "panel/panel_callbacks.h"

#include <array>

namespace {

constexpr size_t CountControls() {
    size_t count = 0;
    // Only rows marked as controls count; with the current rows that is 3 (FOV, horizontal and
    // vertical shift), so each table has 4 entries.
    for (const PanelRow &row : kPanelRows) {
        count += row.control ? 1 : 0;
    }
    return count;
}
constexpr size_t kControlCount = CountControls();

template <typename Record> constexpr std::array<Record, kControlCount + 1> MakeControlTable() {
    // The extra entry holds the end marker written after the loop.
    std::array<Record, kControlCount + 1> table{};
    size_t at = 0;
    for (const PanelRow &row : kPanelRows) {
        if (row.control) {
            table[at++] = {row.id, row.label, row.controlClass};
        }
    }
    table[at] = {0, nullptr, nullptr};
    return table;
}

constexpr std::array<host::PanelControl, kControlCount + 1> kControls =
    MakeControlTable<host::PanelControl>();

constexpr std::array<host::PanelDataDesc, kControlCount + 1> MakeDataTable() {
    std::array<host::PanelDataDesc, kControlCount + 1> table{};
    size_t at = 0;
    for (const PanelRow &row : kPanelRows) {
        if (row.control) {
            // Each control's data entry has an empty text, and uses its control class as its data
            // type.
            table[at++] = {row.id, "", row.controlClass};
        }
    }
    table[at] = {0, nullptr, nullptr};
    return table;
}
constexpr std::array<host::PanelDataDesc, kControlCount + 1> kData = MakeDataTable();

host::HintWord Text(const char *text) {
    // The pointer is carried as a hint word; because of this cast, the hint list cannot be built
    // at compile time.
    return reinterpret_cast<host::HintWord>(text);
}
host::HintWord Function(void(HOST_CALL *function)(void *)) {
    return reinterpret_cast<host::HintWord>(function);
}

// Words the hint list takes: each group with its members and end word, the title, the two
// callbacks, three words a limit, and the end word.
constexpr size_t CountHintWords() {
    // The 4 title words, the 5 callback words and the end word.
    size_t words = 4 + 5 + 1;
    for (size_t i = 0; i < sizeof kPanelRows / sizeof kPanelRows[0]; ++i) {
        const PanelRow &row = kPanelRows[i];
        bool groupOpened = false;
        for (size_t j = 0; j < i; ++j) {
            // A group's 3 words (tag, id and closing 0) are counted only at its first row.
            groupOpened = groupOpened || kPanelRows[j].group == row.group;
        }
        // Every row, control or not, adds one member word. With the current rows: FOV 4+6, spare
        // 1, horizontal shift 4+6, vertical shift 1+6, plus 10, giving 38.
        words += (groupOpened ? 0 : 3) + 1;
        words += 3 * ((row.minimum.given ? 1 : 0) + (row.maximum.given ? 1 : 0) +
                      (row.step.given ? 1 : 0));
    }
    return words;
}

// Texts and functions are words of the list too, so it is filled when the module is loaded.
std::array<host::HintWord, CountHintWords()> MakeHints() {
    std::array<host::HintWord, CountHintWords()> words{};
    size_t at = 0;
    // put does not check bounds, so CountHintWords must count every word put below, in the same
    // cases.
    auto put = [&](host::HintWord word) { words[at++] = word; };
    for (const PanelRow &row : kPanelRows) {
        bool listed = false;
        // A group is listed once, at its first row, with its members in row order. For example,
        // ID_FOV_GROUP lists ID_FOV and then ID_FOV_GROUP_SPARE.
        for (const PanelRow *before = kPanelRows; before != &row; ++before) {
            listed = listed || before->group == row.group;
        }
        if (listed) {
            continue;
        }
        put(host::kHintGroup);
        put(row.group);
        for (const PanelRow &member : kPanelRows) {
            if (member.group == row.group) {
                put(member.id);
            }
        }
        put(0);
    }
    put(host::kHintLabel);
    put(host::kPanelSelf);
    put(Text(kProductName));
    put(0);
    put(host::kHintCallback);
    put(Function(PanelNoOp));
    put(host::kHintCallbackWithData);
    put(Function(PanelNoOp));
    put(0);
    for (const PanelRow &row : kPanelRows) {
        const std::pair<host::HintWord, PanelLimit> limits[] = {
            {host::kHintMinimum, row.minimum},
            {host::kHintMaximum, row.maximum},
            {host::kHintStep, row.step},
        };
        // Each limit that is given adds its tag, the control's id and the value; limits that are
        // not given add nothing.
        for (const auto &[tag, limit] : limits) {
            if (limit.given) {
                put(tag);
                put(row.id);
                put(limit.value);
            }
        }
    }
    put(host::kHintEnd);
    return words;
}

// This is filled during dynamic initialization, so kPanelHints is only usable once the module is
// loaded.
const std::array<host::HintWord, CountHintWords()> kHints = MakeHints();

} // namespace

const host::PanelControl *const kPanelControls = kControls.data();
const host::PanelDataDesc *const kPanelData = kData.data();
const host::HintWord *const kPanelHints = kHints.data();
