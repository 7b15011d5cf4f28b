// An ordered list of texts, each with an associated value: the shape of the
// inventories, window lists, protected names and description lists. Never
// sorted; a search scans from the first entry and takes the first text that
// equals, ignoring case under the user's locale.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Whether two texts are equal, ignoring case under the user's default locale
// (CompareString with NORM_IGNORECASE, in UTF-16 on the NT family).
bool SameText(std::string_view a, std::string_view b);

template <class TValue> class TStringListOf {
public:
    struct TEntry {
        std::string Text;
        TValue Value{};
    };

    int Count() const { return static_cast<int>(FEntries.size()); }
    bool Empty() const { return FEntries.empty(); }
    const std::string& operator[](int index) const { return FEntries[index].Text; }
    TEntry& Entry(int index) { return FEntries[index]; }
    const TEntry& Entry(int index) const { return FEntries[index]; }
    TValue& Value(int index) { return FEntries[index].Value; }
    const TValue& Value(int index) const { return FEntries[index].Value; }

    int Add(std::string text, TValue value = TValue{}) {
        FEntries.push_back(TEntry{std::move(text), std::move(value)});
        return Count() - 1;
    }
    void Delete(int index) { FEntries.erase(FEntries.begin() + index); }
    void Clear() { FEntries.clear(); }

    // Index of the first entry whose text equals the given one, ignoring
    // case; -1 when there is none.
    int IndexOf(std::string_view text) const {
        for (int i = 0; i < Count(); ++i)
            if (SameText(FEntries[i].Text, text)) return i;
        return -1;
    }

    // Every entry followed by a carriage return and line feed.
    std::string Text() const {
        std::string all;
        for (const TEntry& e : FEntries) all += e.Text + "\r\n";
        return all;
    }

    auto begin() { return FEntries.begin(); }
    auto end() { return FEntries.end(); }
    auto begin() const { return FEntries.begin(); }
    auto end() const { return FEntries.end(); }

private:
    std::vector<TEntry> FEntries;
};

// A plain list of texts.
using TStringList = TStringListOf<std::nullptr_t>;
